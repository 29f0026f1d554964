#pragma once
// An account's mailbox: a Maildir (new/, cur/, tmp/) that mutt, Evolution,
// notmuch or a Dovecot can read too. Messages are delivered by the Maildir
// rules: written under a unique name in tmp/, synced, renamed into new/, and
// the directory synced, so that a delivered message survives a crash and a
// half-written one is never seen. Folders are 0700, files 0600.
//
// Message bytes are the caller's: a whole message as the server sent it,
// dot-stuffing undone, lines ended by LF (see line_ends.h).
//
// Deliveries are written and synced on a thread of the Maildir's own, so that
// the caller goes on with its work meanwhile; its waits for them go through
// the wait it sets (SetWait), which lets a window keep turning.

#include "mailbox/message_summary.h"
#include "platform/worker_thread.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mailbox {

class TMaildir;

// Gives a message's bytes, in order, to the sink it is called with. It runs
// on the Maildir's thread: what it reads must stay as it is, and alive,
// until the write has been waited for.
using TPieceSink = std::function<void(std::string_view)>;
using TMessageProducer = std::function<void(const TPieceSink&)>;
// Waits until the descriptor is readable (or returns earlier).
using TFdWait = std::function<void(int)>;

// A message written whole and synced in tmp/, not yet delivered: removed
// from tmp/ unless TMaildir::MoveIntoNew took it. Lets a caller make the
// bytes durable early and deliver them later (or never).
class TTmpMessage {
public:
    TTmpMessage() = default;
    ~TTmpMessage() { Remove(); }
    TTmpMessage(TTmpMessage&& other) noexcept;
    TTmpMessage& operator=(TTmpMessage&& other) noexcept;
    TTmpMessage(const TTmpMessage&) = delete;
    TTmpMessage& operator=(const TTmpMessage&) = delete;

    bool Pending() const { return !path_.empty(); }
    // Its unique name, which it keeps in new/; empty once delivered or removed.
    const std::string& Name() const { return name_; }

private:
    friend class TMaildir;
    TTmpMessage(std::string Path, std::string Name, TWorkerThread::TTicket Writing)
        : path_(std::move(Path)), name_(std::move(Name)), writing_(std::move(Writing))
    {
    }
    void Remove();
    std::string path_;  // tmp/<name>; empty once delivered or removed
    std::string name_;
    TWorkerThread::TTicket writing_;  // the write under way, or ended
};

struct TStoredMessage {
    std::string id;     // the unique part of the file name; stays when flags change
    std::string path;   // the file as it is now
    std::string flags;  // Maildir flag letters, sorted ("S": read)
    TMessageSummary summary;

    bool Read() const { return flags.find('S') != std::string::npos; }
};

// Makes the Maildir at Root and its three folders when missing, the
// parents too, all 0700. EFileError when they cannot be made.
void MakeMaildirFolders(std::string Root);

class TMaildir {
public:
    // Opens the Maildir at Root, making it and its three folders when missing,
    // and removes the files of ours that a killed delivery left in tmp/.
    // EFileError when the folders cannot be made.
    explicit TMaildir(std::string Root);

    const std::string& Root() const { return root_; }
    // How waits for the Maildir's thread are made; by default they block.
    void SetWait(TFdWait Wait) { wait_ = std::move(Wait); }

    // Delivers one message into new/; returns its id. EFileError when it
    // could not be made durable; nothing is then left in tmp/ or new/.
    std::string Deliver(std::string_view Message);

    // Delivers several with one directory sync at the end: each returned id
    // is durable once the call returns. On a failure, those delivered before
    // it are synced and kept, and EFileError names the failure.
    std::vector<std::string> DeliverAll(const std::vector<std::string_view>& Messages);

    // Delivery in steps, for a caller that groups the folder syncs: the
    // message written and synced in tmp/, begun now and ended on the
    // Maildir's thread ...
    TTmpMessage WriteTmp(std::string_view Message);
    // The same with the bytes given piece by piece, so that a large message
    // is never held twice in memory.
    TTmpMessage WriteTmp(TMessageProducer Produce);
    // ... waited for: EFileError when it could not be written (nothing is
    // then left in tmp/) ...
    void AwaitWritten(TTmpMessage& Written);
    // ... tmp/'s entries made durable, so that the written ones survive a
    // crash there (EFileError when they cannot be) ...
    void SyncTmp();
    // ... the message moved into new/ once written; returns its id. Durable
    // only once SyncNew has returned. EFileError when it could not be
    // written or renamed; the file is then removed.
    std::string MoveIntoNew(TTmpMessage& Written);
    void SyncNew();
    // Other file work of the caller's that must be durable with the
    // deliveries (an attachment folder's sync), run on the Maildir's thread
    // after the writes before it, and waited for. Its failure is thrown.
    void RunBeside(std::function<void()> Job);

    // The stored messages of new/ and cur/, in no particular order. Summaries
    // come from a cache beside the folders when the file's name, size and
    // modification time match, else from the file's header; a Maildir that
    // another program changed is read as it is now.
    std::vector<TStoredMessage> List() const;

    // The stored message with this id, as it is now; nothing when gone.
    std::optional<TStoredMessage> Find(std::string_view Id) const;

    // Marks the message read: flag S, moved to cur/. Returns its new path;
    // nothing when it is gone. EFileError when the rename fails.
    std::optional<std::string> MarkRead(std::string_view Id);

private:
    TWorkerThread& Worker();
    void Await(TWorkerThread::TTicket& Ticket);

    std::string root_;
    TFdWait wait_;
    std::unique_ptr<TWorkerThread> worker_;  // started at the first write
};

// The unique names of the messages in new/ and cur/ of the Maildir at Root,
// those folders synced after they were read, so that every name returned
// survives a crash. EFileError when a folder cannot be synced.
std::set<std::string> DurableUniqueNames(const std::string& Root);

// Files in the Maildir's root that are ours, not messages.
inline constexpr char kSummaryCacheName[] = "tovik-summaries";

}  // namespace mailbox
