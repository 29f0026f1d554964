#pragma once
// What the capture ahead keeps of a message until its turn (read_ahead.cpp):
// the message, the part state the header scan left, the events its dispatch
// raised, the files it made and its delivery written ahead.

#include "pop3/mail_message.h"
#include "mailbox/maildir.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TPop3Client;

// One message's part state in the client, as its header scan and dispatch
// leave it: taken out whole while another message is captured, and put back.
struct TPartState {
    std::string transferEncoding;
    std::string partFileName;
    int partMode = 0;
    std::int64_t lineCursor = 0;
    std::int64_t bytesRecvd = 0;
};
TPartState TakePartState(TPop3Client& Client);
void PutPartState(TPop3Client& Client, TPartState State);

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
    // Its failure found at capture (over the limit, a size far from the
    // announced one), raised at its turn.
    std::exception_ptr captureFailure;
    TMailMessage message;
    TPartState part;
    // When deleting, its body is dispatched ahead too: its part files are on
    // disk before its DELE leaves, and what the dispatch raised waits here.
    bool dispatched = false;
    std::vector<TDeferredEvent> events;
    std::exception_ptr failure;  // the dispatch's, raised at its turn
    TFilesAhead files;
    // Its delivery, written and synced in the mailbox's tmp/ ahead of its
    // turn so that its DELE may leave; moved into new/ at its turn. Its
    // write reads the message above in place.
    mailbox::TTmpMessage delivery;
};
