// Two runs on one mailbox at once: a session that may retrieve or delete
// holds the lock file of the account's Maildir from before its password is
// asked for to after QUIT. A second tovik-cli waits a few seconds, then ends
// with status 6 naming the holder; one that gets the lock in time goes on; a
// holder that is killed leaves the mailbox free. Runs in two processes that
// save attachments of one name into one folder never overwrite each other.
// A server that locks the mailbox itself (Dovecot's pop3_lock_session)
// refuses a second session, and tovik-cli says so in plain words.
//
// The first run is held at its password: its password_command waits for a
// gate file, and says the run's pid (its parent) when it starts.

#include "cli_process.h"
#include "ini_file.h"
#include "support/delivered_mail.h"
#include "support/dovecot_mailbox.h"
#include "support/plain_client.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Lines = std::vector<std::string>;

Lines ThreeMessages()
{
    return {"Subject: one\r\n\r\nfirst\r\n", "Subject: two\r\n\r\nsecond\r\n", "Subject: three\r\n\r\nthird\r\n"};
}

std::string Lf(std::string text)
{
    std::erase(text, '\r');
    return text;
}

Lines LfSorted(Lines messages)
{
    for (std::string& message : messages)
        message = Lf(message);
    std::sort(messages.begin(), messages.end());
    return messages;
}

std::string AccountSection(const std::string& user, const std::string& host, const std::string& maildir,
                           const std::string& secretLine)
{
    return "[SetInfo]\r\ncount=1\r\nhost1=box\r\n\r\n[box]\r\nhost_pop=" + host + "\r\nid=" + user +
           "\r\nport=" + std::to_string(DovecotPort()) + "\r\nmaildir=" + maildir + "\r\n" + secretLine + "\r\n";
}

std::string WriteSettings(const std::string& path, const std::string& text)
{
    WriteFileBytes(path, text);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path;
}

// One Dovecot user and its Maildir, with two settings files for it: one whose
// run waits at its password until Open(), one that logs in at once.
struct HeldAccount {
    TempDir dir;
    std::string user;
    std::string maildir;
    std::string heldIni;
    std::string plainIni;

    explicit HeldAccount(const Lines& messages, const std::string& host = "127.0.0.1")
        : user(NewMailbox(messages)), maildir(dir.Path() + "mail")
    {
        const std::string script = dir.Path() + "held-password.sh";
        // Bounded: the gate opens within a minute or the password is wrong.
        WriteFileBytes(script, "#!/bin/sh\necho $PPID > '" + dir.Path() + "started.tmp'\nmv '" + dir.Path() +
                                   "started.tmp' '" + dir.Path() + "started'\nn=0\nwhile [ ! -e '" + dir.Path() +
                                   "gate' ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done\necho " +
                                   kDovecotPassword + "\n");
        ::chmod(script.c_str(), 0700);
        heldIni = WriteSettings(dir.Path() + "held.ini",
                                AccountSection(user, host, maildir, "password_command=" + script));
        plainIni = WriteSettings(dir.Path() + "plain.ini",
                                 AccountSection(user, host, maildir, std::string("passwd=") + kDovecotPassword));
    }

    Lines Fetch(const std::string& ini) const
    {
        return {"fetch", "--ini", ini, "--dir", dir.Path("att"), "--delete", "--timeout", "30000"};
    }

    // The held run, in the background.
    std::future<CliRun> StartHeld() const
    {
        return std::async(std::launch::async, [args = Fetch(heldIni)] { return RunCli(args); });
    }

    // The pid of the held run once it waits at its password; 0 when it never got there.
    pid_t WaitUntilHeld() const
    {
        const std::string started = dir.Path() + "started";
        for (int tries = 0; tries < 600 && !fs::exists(started); ++tries)
            std::this_thread::sleep_for(50ms);
        return fs::exists(started) ? static_cast<pid_t>(std::stol(ReadFileBytes(started))) : 0;
    }

    void Open() const { WriteFileBytes(dir.Path() + "gate", ""); }
};

TEST(CliMailboxLock, ASecondRunWaitsThenNamesTheHolder)
{
    TOVIK_REQUIRE_DOVECOT();
    const HeldAccount account(ThreeMessages());
    std::future<CliRun> first = account.StartHeld();
    const pid_t holder = account.WaitUntilHeld();
    ASSERT_GT(holder, 0);
    EXPECT_EQ(ReadFileBytes(account.maildir + "/tovik-lock"), "tovik-cli " + std::to_string(holder) + "\n");

    const auto began = std::chrono::steady_clock::now();
    const CliRun second = RunCli(account.Fetch(account.plainIni));
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(second.status, 6);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "tovik-cli: the mailbox is in use by tovik-cli (pid " + std::to_string(holder) + ")\n");
    EXPECT_GE(waited, 4s) << "the second run gave up without waiting";

    account.Open();
    const CliRun run = first.get();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(DeliveredMessages(account.maildir), LfSorted(ThreeMessages()));
    EXPECT_TRUE(MailboxMessages(account.user).empty());
}

TEST(CliMailboxLock, ASecondRunGoesOnOnceTheFirstLetsGo)
{
    TOVIK_REQUIRE_DOVECOT();
    const HeldAccount account(ThreeMessages());
    std::future<CliRun> first = account.StartHeld();
    ASSERT_GT(account.WaitUntilHeld(), 0);
    std::future<CliRun> second =
        std::async(std::launch::async, [args = account.Fetch(account.plainIni)] { return RunCli(args); });
    std::this_thread::sleep_for(1s);
    account.Open();

    const CliRun firstRun = first.get();
    const CliRun secondRun = second.get();
    EXPECT_EQ(firstRun.status, 0) << firstRun.err;
    EXPECT_EQ(secondRun.status, 0) << secondRun.err;
    // One after the other: the first took and deleted all, the second found none.
    EXPECT_EQ(firstRun.err, "3 retrieved, 0 failed of 3\n");
    EXPECT_EQ(secondRun.out, "");
    EXPECT_EQ(DeliveredMessages(account.maildir), LfSorted(ThreeMessages())) << "each message once";
    EXPECT_TRUE(MailboxMessages(account.user).empty());
}

TEST(CliMailboxLock, AKilledHolderLeavesTheMailboxFree)
{
    TOVIK_REQUIRE_DOVECOT();
    const HeldAccount account(ThreeMessages());
    std::future<CliRun> first = account.StartHeld();
    const pid_t holder = account.WaitUntilHeld();
    ASSERT_GT(holder, 0);
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    EXPECT_EQ(first.get().status, 128 + SIGKILL);

    const auto began = std::chrono::steady_clock::now();
    const CliRun second = RunCli(account.Fetch(account.plainIni));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_LT(std::chrono::steady_clock::now() - began, 4s) << "the lock of a killed run was waited for";
    EXPECT_EQ(DeliveredMessages(account.maildir), LfSorted(ThreeMessages()));
    EXPECT_TRUE(MailboxMessages(account.user).empty());
}

// Two accounts, two mailboxes, one attachment folder: every part of both
// runs is there under a name of its own, none overwritten by the other.
TEST(CliMailboxLock, RunsInTwoProcessesNeverOverwriteEachOthersAttachments)
{
    TOVIK_REQUIRE_DOVECOT();
    constexpr int kPerAccount = 25;
    const TempDir dir;
    std::map<std::string, int> sent;  // attachment text -> how many were sent
    std::vector<std::future<CliRun>> runs;
    for (const std::string name : {"a", "b"}) {
        Lines messages;
        for (int n = 0; n < kPerAccount; ++n) {
            const std::string text = name + " attachment " + std::to_string(n) + "\r\n";
            ++sent[Lf(text)];
            messages.push_back("Subject: " + name + std::to_string(n) +
                               "\r\nContent-Type: multipart/mixed; boundary=\"sep\"\r\n\r\n--sep\r\n\r\nsee it\r\n"
                               "--sep\r\nContent-Type: text/plain; name=\"report.txt\"\r\n\r\n" +
                               text + "--sep--\r\n");
        }
        const std::string user = NewMailbox(messages);
        const std::string ini = WriteSettings(
            dir.Path(name) + "tovik.ini",
            AccountSection(user, "127.0.0.1", dir.Path(name) + "mail", std::string("passwd=") + kDovecotPassword));
        runs.push_back(std::async(std::launch::async, [ini, att = dir.Path("att")] {
            return RunCli({"fetch", "--ini", ini, "--dir", att, "--timeout", "30000"});
        }));
    }
    for (std::future<CliRun>& run : runs) {
        const CliRun done = run.get();
        EXPECT_EQ(done.status, 0) << done.err;
    }
    std::map<std::string, int> saved;
    for (const std::string& name : dir.Names("att")) {
        ASSERT_TRUE(name.starts_with("report") && name.ends_with(".txt")) << name;
        ++saved[Lf(ReadFileBytes(dir.Path("att") + name))];
    }
    EXPECT_EQ(saved, sent);
}

// Dovecot with pop3_lock_session holds the mailbox for a session of another
// client: the server refuses tovik's login after its own wait, and tovik-cli
// says so plainly, as something to try again later.
TEST(CliMailboxLock, AServerThatLocksTheMailboxRefusesPlainly)
{
    TOVIK_REQUIRE_DOVECOT();
    if (DovecotLockedHost().empty())
        GTEST_SKIP() << "the test Dovecot has no session-locking address";
    const HeldAccount account(ThreeMessages(), DovecotLockedHost());
    PlainClient other(DovecotPort(), DovecotLockedHost().c_str());
    ASSERT_TRUE(other.Connected());
    other.ReadLine();
    other.Command("USER " + account.user);
    ASSERT_EQ(other.Command(std::string("PASS ") + kDovecotPassword).rfind("+OK", 0), 0U);

    const CliRun run = RunCli(account.Fetch(account.plainIni));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tovik-cli: " + DovecotLockedHost() + ":" + std::to_string(DovecotPort()) +
                           ": The server refused the login because another session is using the mailbox ([IN-USE]); "
                           "try again later\n");
    other.Command("QUIT");
    EXPECT_EQ(MailboxMessages(account.user).size(), 3U);
    EXPECT_TRUE(DeliveredMessages(account.maildir).empty());
}

}  // namespace
