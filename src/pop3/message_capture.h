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
#include <utility>
#include <vector>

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

// What the body holds goes where it belongs: the parts of a multipart
// message to files, a base64 body to its file, else the text to Body.
void DispatchBody(TPop3Client& Client);

// An event of a body dispatched ahead of its turn, raised at the turn.
struct TDeferredEvent {
    enum class Kind { Status, Packets, DecodeStart } kind;
    std::string text;        // the status text, or the part's file name
    std::size_t count = 0;   // Packets: how many in a row
};

// The files a body dispatched ahead of its turn made, in the order it made
// them. Removed unless kept: a turn that never comes (the connection lost)
// leaves no file behind that a run one message at a time would not have made.
class TFilesAhead {
public:
    TFilesAhead() = default;
    ~TFilesAhead() { RemoveFrom(0); }
    TFilesAhead(TFilesAhead&& other) noexcept : paths_(std::exchange(other.paths_, {})) {}
    TFilesAhead& operator=(TFilesAhead&& other) noexcept
    {
        RemoveFrom(0);
        paths_ = std::exchange(other.paths_, {});
        return *this;
    }
    TFilesAhead(const TFilesAhead&) = delete;
    TFilesAhead& operator=(const TFilesAhead&) = delete;

    void Add(const std::string& Path) { paths_.push_back(Path); }
    // Removes Path and every file made after it; the ones before are kept.
    void RemoveFromPath(const std::string& Path);
    void Keep() { paths_.clear(); }

private:
    void RemoveFrom(std::size_t First);
    std::vector<std::string> paths_;
};

// A message captured ahead of its turn, with all the header scan found.
struct TCapturedMessage {
    int number = 0;
    std::string reply;  // the RETR reply's first line
    bool overLimit = false;
    TMailMessage message;
    std::string transferEncoding;
    std::string partFileName;
    int partMode = 0;
    // When deleting, its body is dispatched ahead too: its part files are on
    // disk before its DELE leaves, and what the dispatch raised waits here.
    bool dispatched = false;
    std::vector<TDeferredEvent> events;
    std::exception_ptr failure;  // the dispatch's, raised at its turn
    int bytesRecvd = 0;
    std::uint64_t bytesRead = 0;  // what its capture took from the connection
    TFilesAhead files;
    // Its copy, synced under a scratch name, once its DELE has been sent.
    std::optional<TMessageCopy> copy;
};
