#pragma once
// Reading one RETR response, whose first line has been read and found +OK,
// into the client's MailMessage: the header scan and the body lines.

#include "pop3/mail_message.h"
#include "pop3/message_copy.h"
#include "pop3/retrieval_state.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

class TPop3Client;

inline constexpr char kConnectionClosedInMessage[] = "Connection closed during retrieval";

// Bytes one message may hold under max_message_mb.
std::uint64_t MessageLimitBytes(int MaxMessageMb);

// Before every retrieval: the part state of the last message goes.
void ResetPartState(TPop3Client& Client);
// Once the RETR reply is +OK: the last message's text goes.
void ClearMessage(TPop3Client& Client);

// Captures the response. Returns true when it went over the limit: it was
// read to its end, and nothing of it is kept. Raises when the server hangs up
// inside it; errors of the socket pass on.
bool CaptureResponse(TPop3Client& Client, int MessageNumber);

// A message captured ahead of its turn, with all the header scan found.
struct TCapturedMessage {
    int number = 0;
    std::string reply;  // the RETR reply's first line
    bool overLimit = false;
    TMailMessage message;
    std::string transferEncoding;
    std::string partFileName;
    int partMode = 0;
    // Its copy, synced under a scratch name, once its DELE has been sent.
    std::optional<TMessageCopy> copy;
};
