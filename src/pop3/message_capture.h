#pragma once
// Reading one RETR response, whose first line has been read and found +OK,
// into the client's MailMessage: the header scan and the body lines.

#include "pop3/mail_message.h"
#include "pop3/retrieval_state.h"

#include <cstdint>
#include <string>

class TPop3Client;

inline constexpr char kConnectionClosedInMessage[] = "Connection closed during retrieval";

// Bytes one message may hold under max_message_mb.
std::uint64_t MessageLimitBytes(int MaxMessageMb);

// Before every retrieval: the part state of the last message goes.
void ResetPartState(TPop3Client& Client);
// Once the RETR reply is +OK: the last message's text goes.
void ClearMessage(TPop3Client& Client);

// What the capture of one response found.
struct TCaptureResult {
    // It went over the limit: it was read to its end, and nothing of it is kept.
    bool overLimit = false;
    // Its first line is a POP3 status line: it is not a message but the
    // reply to another command.
    bool startsWithReply = false;
    // Its text as stored, CR LF line ends (header and body).
    std::uint64_t bytes = 0;
};

// Captures the response, reserving room for ExpectedBytes, the size the
// server named (0: not known), up to the limit.
// Raises when the server hangs up inside it; errors of the socket pass on.
TCaptureResult CaptureResponse(TPop3Client& Client, std::uint64_t ExpectedBytes);

// What the body holds goes where it belongs: the parts of a multipart
// message to files, a base64 body to its file, else the text to Body.
void DispatchBody(TPop3Client& Client);
