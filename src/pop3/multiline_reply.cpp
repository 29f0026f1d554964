/*
 * Reads the body of a multi-line POP3 reply from the client one line at a time: the line end (LF,
 * then CR) is stripped, the lone "." ends the reply, dot-stuffing is undone and each line goes to
 * OnLine. A line past LineLimit, or more than MaxLines lines, aborts the connection and throws.
 */
#include "pop3/multiline_reply.h"

#include "platform/exception.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"

void ReadMultiline(TPop3Client& Client, std::size_t LineLimit, std::int64_t MaxLines,
                   const std::function<void(std::string_view)>& OnLine)
{
    std::string raw;
    for (std::int64_t lines = 0;; ++lines) {
        Client.ReadLn(raw);  // untrusted server text
        if (raw.empty())
            RaiseReply(raw);
        std::string_view line = raw;
        if (line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line == ".")
            return;
        // lines counts the lines already passed on, so MaxLines 1000 admits exactly 1000. The
        // terminator is tested first, so it is accepted even when the count is already reached.
        if (lines >= MaxLines || line.size() > LineLimit) {
            Client.Abort();
            throw Exception(kReplyTooLongText);
        }
        if (line.front() == '.')
            line.remove_prefix(1);
        OnLine(line);
    }
}
