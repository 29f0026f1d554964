// The mailbox lock's policy: the holder's line written and read back (only a
// short plain word and a number taken from the file), a busy mailbox waited
// for a bounded time and then named, a wait that is woken given up at once,
// and the Maildir made when missing.

#include "accounts/mailbox_lock.h"
#include "platform/poll_pump.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

// ParseHolderLine keeps a program name only when it is a short word without control bytes, and a
// pid only when everything after the space is digits that fit. A name that fails, or a line
// without a space, yields nothing at all, while a bad number still keeps the name.
TEST(MailboxLock, HolderLines)
{
    // Each case gives the expected result: an empty program means no name was taken, and a pid of
    // 0 means no number was taken.
    struct Case {
        const char* line;
        const char* program;
        long pid;
    };
    const Case cases[] = {
        {"tovik-cli 1234\n", "tovik-cli", 1234},
        {"tovik 7", "tovik", 7},
        {"tovik-cli 12x\n", "tovik-cli", 0},
        {"tovik-cli \n", "tovik-cli", 0},
        {"", "", 0},
        {"tovik-cli", "", 0},
        {"\x1b[31mevil 1\n", "", 0},
        {"evil\x1b[31m 1\n", "", 0},
        {"a-very-long-program-name-beyond-any-of-ours 1\n", "", 0},
        {"tovik-cli 123456789012345\n", "tovik-cli", 0},
    };
    for (const Case& c : cases) {
        // The cases share one loop, so the trace labels each failure with the line that caused it.
        SCOPED_TRACE(c.line);
        const TMailboxHolder holder = ParseHolderLine(c.line);
        EXPECT_EQ(holder.program, c.program);
        EXPECT_EQ(holder.pid, c.pid);
    }
    // HolderLine writes "name pid\n", the same form the lock file is expected to hold in the tests
    // below; the next line checks that the parser reads it back.
    EXPECT_EQ(HolderLine({"tovik-cli", 99}), "tovik-cli 99\n");
    EXPECT_EQ(ParseHolderLine(HolderLine({"tovik", 5})).pid, 5);
    // The message gets shorter as the holder's line gets shorter: with pid 0 the "(pid …)" part is
    // left out, and with no name the holder becomes "another program".
    EXPECT_EQ(EMailboxBusy({"tovik-cli", 1234}).Message(), "the mailbox is in use by tovik-cli (pid 1234)");
    EXPECT_EQ(EMailboxBusy({"tovik", 0}).Message(), "the mailbox is in use by tovik");
    EXPECT_EQ(EMailboxBusy({}).Message(), "the mailbox is in use by another program");
}

TEST(MailboxLock, MakesTheMaildirAndSaysWhoHoldsIt)
{
    const TempDir dir;
    // "mail" does not exist yet, so LockMailbox has to make the missing parent as well as the
    // Maildir.
    const std::string root = dir.Path() + "mail/box";
    PollPump pump;
    // Kept in a const local so the lock stays held while the lock file is read below; a wait of 0
    // means the call does not wait.
    const TMailboxLock lock = LockMailbox(root, "tovik-cli", pump, 0);
    for (const char* sub : {"/new", "/cur", "/tmp"})
        EXPECT_TRUE(std::filesystem::is_directory(root + sub)) << sub;
    EXPECT_EQ(ReadFileBytes(root + "/tovik-lock"), "tovik-cli " + std::to_string(::getpid()) + "\n");
}

TEST(MailboxLock, ABusyMailboxIsWaitedForThenNamed)
{
    const TempDir dir;
    const std::string root = dir.Path() + "mail";
    PollPump pump;
    // This lock is taken in the same process, so the second call below shows that a holder in
    // one's own process still counts as busy.
    const TMailboxLock held = LockMailbox(root, "tovik", pump, 0);
    const auto began = std::chrono::steady_clock::now();
    try {
        // The limit is 300 ms. The check at 81 asks only for 200 ms, which leaves slack for coarse
        // timers.
        LockMailbox(root, "tovik-cli", pump, 300);
        FAIL() << "the lock was taken twice";
    } catch (const EMailboxBusy& busy) {
        // The exception carries the holder read from the lock file, so the pid is this test
        // process's own.
        EXPECT_EQ(busy.Holder().program, "tovik");
        EXPECT_EQ(busy.Holder().pid, ::getpid());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - began, 200ms) << "it gave up without waiting";
    EXPECT_EQ(ReadFileBytes(root + "/tovik-lock"), "tovik " + std::to_string(::getpid()) + "\n")
        << "the waiting run wrote over the holder's line";
}

TEST(MailboxLock, AMailboxLetGoDuringTheWaitIsTaken)
{
    const TempDir dir;
    const std::string root = dir.Path() + "mail";
    PollPump pump;
    // Wrapped in optional so the other thread can let the lock go by resetting it, which destroys
    // the lock.
    std::optional<TMailboxLock> held = LockMailbox(root, "tovik", pump, 0);
    std::thread release([&held] {
        std::this_thread::sleep_for(200ms);
        held.reset();
    });
    // The 5000 ms limit is far beyond the 200 ms release, so the call must take the lock once it
    // is freed and must not throw EMailboxBusy.
    EXPECT_NO_THROW(LockMailbox(root, "tovik-cli", pump, 5000));
    release.join();
}

TEST(MailboxLock, AWokenWaitGivesUpAtOnce)
{
    const TempDir dir;
    const std::string root = dir.Path() + "mail";
    PollPump pump;
    const TMailboxLock held = LockMailbox(root, "tovik", pump, 0);
    std::thread waker([&pump] {
        std::this_thread::sleep_for(200ms);
        pump.Wake();
    });
    const auto began = std::chrono::steady_clock::now();
    // The 20 s limit against the 10 s bound shows that Wake on the pump ends the wait early with
    // EMailboxBusy instead of running out the limit.
    EXPECT_THROW(LockMailbox(root, "tovik-cli", pump, 20000), EMailboxBusy);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    waker.join();
}

TEST(MailboxLock, AMaildirThatCannotBeMadeIsAFileError)
{
    const TempDir dir;
    // A regular file sits where a directory must go, so making the Maildir fails; this is reported
    // as EFileError, not as a busy mailbox.
    WriteFileBytes(dir.Path() + "file", "a regular file");
    PollPump pump;
    EXPECT_THROW(LockMailbox(dir.Path() + "file/mail", "tovik-cli", pump, 0), EFileError);
}

}  // namespace
