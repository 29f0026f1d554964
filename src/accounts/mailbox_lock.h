#pragma once
// One session at a time per mailbox: a session that may retrieve or delete
// (the window from its connect to its disconnect, tovik-cli fetch) holds the
// lock file "tovik-lock" in the account's Maildir from before its login to
// after its QUIT. A second one, in this process or another, waits a few
// seconds and then gives up, naming the holder; two runs never deliver the
// same message side by side, nor delete under each other's feet. The lock is
// the kernel's (flock): a run that is killed leaves no lock behind.

#include "platform/exception.h"
#include "platform/file_lock.h"
#include "platform/wait_pump.h"

#include <string>

inline constexpr char kMailboxLockName[] = "tovik-lock";
inline constexpr int kMailboxLockWaitMs = 5000;

// Who holds a mailbox, as its lock file says: "tovik-cli 1234".
struct TMailboxHolder {
    std::string program;  // "tovik", "tovik-cli"; empty when the file says nothing readable
    long pid = 0;         // 0 when not known
};

// The holder's line as a lock file keeps it, and back; only a bounded run of
// plain characters is taken from the file.
std::string HolderLine(const TMailboxHolder& Holder);
TMailboxHolder ParseHolderLine(const std::string& Line);

// The mailbox stayed in use by another session. Message():
// "the mailbox is in use by tovik-cli (pid 1234)".
class EMailboxBusy : public Exception {
public:
    explicit EMailboxBusy(TMailboxHolder Holder);
    const TMailboxHolder& Holder() const { return holder_; }

private:
    TMailboxHolder holder_;
};

// Held for a whole session; released when it goes (or the process ends).
class TMailboxLock {
public:
    explicit TMailboxLock(TFileLock Lock) : lock_(std::move(Lock)) {}

private:
    TFileLock lock_;
};

// Takes the lock of the Maildir at Root (the folder made when missing) for
// Program, this process. While another session holds it, tries again every
// 100 ms for up to WaitMs, the waits in Pump so that a window stays live; a
// wait that is woken (an Abort) or stopped (quitting) gives up at once.
// EMailboxBusy when it did not come free; EFileError when the folder or the
// lock file cannot be made.
TMailboxLock LockMailbox(const std::string& Root, const std::string& Program, WaitPump& Pump,
                         int WaitMs = kMailboxLockWaitMs);
