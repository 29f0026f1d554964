/*
 * Reads one message's header through "TOP n 0" and raises a refused reply. Otherwise it collects
 * the multi-line answer up to the first empty line, keeping at most kMaxTopHeaderLines lines. Each
 * kept line is checked for a Subject, and the last match wins.
 */
#include "pop3/top_header.h"

#include "platform/nth_word.h"
#include "pop3/header_text.h"
#include "pop3/multiline_reply.h"
#include "pop3/pop3_reply.h"

bool SubjectFromHeaderLine(const std::string& line, std::string& subject)
{
    // The first blank-separated word must be "Subject:" in any letter case; as the tests show,
    // "SUBJECT:  shouted" gives "  shouted" and a dot-prefixed ".Subject:" gives nothing.
    if (AsciiUpper(NthWord(line, ' ', 1)) != "SUBJECT:")
        return false;
    subject = FieldFrom(line, 9);  // keeps the blank after the colon
    return true;
}

TTopHeader ReadTopHeader(TPop3Client& client, int messageNumber)
{
    std::string reply;
    client.Transaction("TOP " + std::to_string(messageNumber) + " 0", reply);
    if (!IsOkReply(reply))
        RaiseReply(reply);
    return ReadTopLines(client);
}

TTopHeader ReadTopLines(TPop3Client& client)
{
    TTopHeader header;
    bool inHeader = true;
    ReadMultiline(client, kHeaderLineLimit, kMaxTopLines, [&](std::string_view line) {
        // Some servers send the blank line and a body line or two anyway.
        if (!inHeader || line.empty()) {
            // Once the blank line is seen, inHeader stays false, so every later line is dropped,
            // even non-empty body lines.
            inHeader = false;
            return;
        }
        if (header.lines.size() >= kMaxTopHeaderLines)
            return;
        header.lines.emplace_back(line);
        SubjectFromHeaderLine(header.lines.back(), header.subject);
    });
    return header;
}
