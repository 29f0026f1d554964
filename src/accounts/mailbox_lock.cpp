/*
 * Takes the lock of an account's Maildir for one session, and writes and reads the lock file's
 * line that names the holder. LockMailbox tries TFileLock::TryLock again and again until one
 * deadline. Between tries it waits in the caller's pump on an idle pipe, so a window keeps running
 * while it waits. When the lock is taken it writes "program pid" into the file. When it gives up
 * it reads that line back through ParseHolderLine, so that EMailboxBusy can name the holder.
 */
#include "accounts/mailbox_lock.h"

#include "mailbox/maildir.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kRetryMs = 100;
constexpr std::size_t kMaxProgramName = 32;

// A pipe nobody writes to: a pump waits on it for its time-out, or until woken.
class TIdleFd {
public:
    // If pipe2 fails, both ends keep their default TFd and Valid() is false, which ends
    // LockMailbox's waiting. The write end is kept open so that the read end never reports
    // end-of-file: it stays unreadable and each wait lasts its full time-out.
    TIdleFd()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_ = TFd(fds[0]);
            write_ = TFd(fds[1]);
        }
    }
    int Get() const { return read_.Get(); }
    bool Valid() const { return read_.Valid(); }

private:
    TFd read_;
    TFd write_;
};

}  // namespace

std::string HolderLine(const TMailboxHolder& Holder)
{
    return Holder.program + " " + std::to_string(Holder.pid) + "\n";
}

TMailboxHolder ParseHolderLine(const std::string& Line)
{
    // The file is ours, but anyone who may write the Maildir may write it:
    // the name is taken only as a short word of letters, digits and '-'.
    TMailboxHolder holder;
    std::size_t at = 0;
    while (at < Line.size() && at < kMaxProgramName &&
           (std::isalnum(static_cast<unsigned char>(Line[at])) != 0 || Line[at] == '-' || Line[at] == '_'))
        ++at;
    // The name must be followed directly by a space. For "tovik-cli 1234\n" the loop stops at 9,
    // where Line[9] is ' '. A name of 32 or more plain characters stops at 32 and is refused
    // unless a space follows there.
    if (at == 0 || at >= Line.size() || Line[at] != ' ')
        return {};
    holder.program = Line.substr(0, at);
    long pid = 0;
    std::size_t digits = 0;
    // At most 10 digits are read. The pid is kept only when the digits end the line or are
    // followed by a newline. "tovik 12a" gives program "tovik" with pid 0.
    for (++at; at < Line.size() && std::isdigit(static_cast<unsigned char>(Line[at])) != 0 && digits < 10; ++at, ++digits)
        pid = pid * 10 + (Line[at] - '0');
    if (digits > 0 && (at == Line.size() || Line[at] == '\n'))
        holder.pid = pid;
    return holder;
}

EMailboxBusy::EMailboxBusy(TMailboxHolder Holder)
    : Exception("the mailbox is in use by " +
                (Holder.program.empty() ? std::string("another program")
                                        : Holder.program + (Holder.pid > 0 ? " (pid " + std::to_string(Holder.pid) + ")"
                                                                           : std::string()))),
      holder_(std::move(Holder))
{
}

TMailboxLock LockMailbox(const std::string& Root, const std::string& Program, WaitPump& Pump, int WaitMs)
{
    mailbox::MakeMaildirFolders(Root);
    const std::string path = Root + "/" + kMailboxLockName;
    // The deadline is fixed once, so all retries together take no longer than about WaitMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    std::optional<TIdleFd> idle;
    for (;;) {
        if (std::optional<TFileLock> lock = TFileLock::TryLock(path)) {
            lock->SetText(HolderLine({Program, static_cast<long>(::getpid())}));
            return TMailboxLock(std::move(*lock));
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        // The pipe is made only after the first failed try, so a free lock costs no pipe.
        if (!idle)
            idle.emplace();
        if (!idle->Valid())
            break;
        const WaitResult waited =
            Pump.Wait(idle->Get(), WaitFor::Readable, static_cast<int>(std::min<long long>(left, kRetryMs)));
        if (waited == WaitResult::Woken || waited == WaitResult::Stopped)
            break;
    }
    // This line is reached on time-out, on a pipe that could not be made, or on a woken or stopped
    // wait. An unreadable file gives an empty holder, shown as "another program".
    throw EMailboxBusy(ParseHolderLine(TFileLock::ReadText(path)));
}
