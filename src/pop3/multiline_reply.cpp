#include "pop3/multiline_reply.h"

#include "pop3/pop3_reply.h"

void ReadMultilineBody(TPop3Client& client, const std::function<void(const std::string&)>& onLine)
{
    std::string raw;
    for (;;) {
        client.ReadLn(raw);  // untrusted server text
        if (raw.empty())
            RaiseReply(raw);
        std::size_t length = raw.size();
        if (raw[length - 1] == '\n')
            --length;
        if (length > 0 && raw[length - 1] == '\r')
            --length;
        if (length == 1 && raw[0] == '.')
            return;
        const std::size_t start = raw[0] == '.' ? 1 : 0;
        onLine(raw.substr(start, length - start));
    }
}
