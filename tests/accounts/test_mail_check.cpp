// The new-mail check of one account: what it reports, what it remembers, and
// that it leaves the mailbox as it found it.

#include "accounts/mail_check.h"
#include "support/temp_dir.h"
#include "support/dovecot_mailbox.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The raw Subjects of the headers a check read, newest first.
std::vector<std::string> Subjects(const TMailCheckResult& result)
{
    // The Subjects are copied in the result's own order, so tests compare against the order the
    // check produced.
    std::vector<std::string> subjects;
    for (const TMailMessage& header : result.headers)
        subjects.push_back(header.Subject);
    return subjects;
}

std::string Mail(const std::string& subject)
{
    // A small message with CR LF line ends. Its body names the subject, so no two test messages
    // are alike.
    return "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nbody of " + subject + "\r\n";
}

Thostrec DovecotAccount(const std::string& user)
{
    Thostrec account;
    account.hostName = "dovecot";
    account.popServer = "127.0.0.1";
    account.port = DovecotPort();
    account.userId = user;
    account.password = kDovecotPassword;
    return account;
}

Thostrec ScriptedAccount(int port)
{
    Thostrec account;
    account.hostName = "scripted";
    account.popServer = "127.0.0.1";
    account.port = port;
    account.userId = "joe";
    account.password = "secret";
    return account;
}

// Script steps: "S:" is what the scripted server sends and "C:" is what it expects from the
// client. This is the USER/PASS login that most scripted tests begin with.
const std::vector<std::string> kLogin = {"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS secret", "S: +OK"};

// Takes steps by value so kLogin stays unchanged, and returns the login followed by the further
// steps.
std::vector<std::string> Then(std::vector<std::string> steps, const std::vector<std::string>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Each test gets its own temporary directory, with the seen-id store in its state subdirectory, so
// nothing carries over between tests.
class MailCheck : public ::testing::Test {
protected:
    TempDir dir;
    TSeenIdStore store{dir.Path("state")};
    TMailCheckOptions options;
};

}  // namespace

// --- against Dovecot ------------------------------------------------------------

TEST_F(MailCheck, DovecotReportsMailDeliveredBetweenChecksOnceNewestFirst)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({Mail("old one"), Mail("old two")});
    const Thostrec account = DovecotAccount(user);

    const TMailCheckResult first = CheckForNewMail(account, store, options);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(first.firstCheck);
    EXPECT_EQ(first.newCount, 2);  // the count only ...
    EXPECT_TRUE(first.headers.empty());  // ... and no flood of Subjects
    EXPECT_EQ(first.total, 2);

    DeliverMessages(user, {Mail("=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?="), Mail("latest")});
    // A restart: a store of its own on the same directory.
    const TSeenIdStore restarted(dir.Path("state"));
    // The new store must read what the first check saved in that directory, so only the two
    // delivered messages are new.
    const TMailCheckResult second = CheckForNewMail(account, restarted, options);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_FALSE(second.firstCheck);
    EXPECT_FALSE(second.countOnly);
    EXPECT_EQ(second.newCount, 2);
    EXPECT_EQ(second.total, 4);
    // The last delivered comes first, each Subject keeps the blank after the colon, and the
    // encoded word is left undecoded.
    EXPECT_EQ(Subjects(second), (std::vector<std::string>{" latest", " =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?="}));

    // The first store object sees the ids saved through the restarted one, so nothing is new the
    // third time.
    const TMailCheckResult third = CheckForNewMail(account, store, options);
    ASSERT_TRUE(third.ok) << third.error;
    EXPECT_EQ(third.newCount, 0);
    EXPECT_TRUE(third.headers.empty());

    // Headers only: TOP for the two new ones, never RETR or DELE.
    EXPECT_EQ(MailboxMessages(user).size(), 4u);
    // Dovecot's logout lines give each session's top, retr and del counts. No session may fetch a
    // body or delete, and only the second may use TOP, twice.
    const std::vector<std::string> sessions = DovecotLogoutLines(user, 3);
    ASSERT_EQ(sessions.size(), 3u);
    for (const std::string& line : sessions) {
        EXPECT_NE(line.find("retr=0/0"), std::string::npos) << line;
        EXPECT_NE(line.find("del=0/"), std::string::npos) << line;
    }
    EXPECT_NE(sessions[0].find("top=0/"), std::string::npos) << sessions[0];
    EXPECT_NE(sessions[1].find("top=2/"), std::string::npos) << sessions[1];
    EXPECT_NE(sessions[2].find("top=0/"), std::string::npos) << sessions[2];
}

TEST_F(MailCheck, DovecotForgetsMessagesThatLeftTheServer)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({Mail("one"), Mail("two"), Mail("three")});
    const Thostrec account = DovecotAccount(user);
    ASSERT_TRUE(CheckForNewMail(account, store, options).ok);
    EXPECT_EQ(store.Load(account).ids.size(), 3u);

    // With message 1 gone, two remain. None of them is new, and the gone id is dropped from the
    // store, which keeps only what the server still holds.
    RemoveMailboxMessage(user, 1);
    const TMailCheckResult after = CheckForNewMail(account, store, options);
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.newCount, 0);
    EXPECT_EQ(after.total, 2);
    EXPECT_EQ(store.Load(account).ids.size(), 2u);
}

TEST_F(MailCheck, DovecotPeekLeavesTheSeenIdsAlone)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({Mail("one")});
    const Thostrec account = DovecotAccount(user);
    ASSERT_TRUE(CheckForNewMail(account, store, options).ok);
    DeliverMessages(user, {Mail("two")});

    // With peek set, the new message is reported in both rounds, and the store still holds only
    // the one id it had before.
    options.peek = true;
    for (int round = 0; round < 2; ++round) {
        const TMailCheckResult peeked = CheckForNewMail(account, store, options);
        ASSERT_TRUE(peeked.ok) << peeked.error;
        EXPECT_EQ(peeked.newCount, 1) << "round " << round;
        EXPECT_EQ(Subjects(peeked), std::vector<std::string>{" two"});
    }
    EXPECT_EQ(store.Load(account).ids.size(), 1u);
}

TEST_F(MailCheck, DovecotReadsAtMostTheLimitOfHeadersNewestFirst)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({});
    const Thostrec account = DovecotAccount(user);
    ASSERT_TRUE(CheckForNewMail(account, store, options).ok);
    DeliverMessages(user, {Mail("a"), Mail("b"), Mail("c")});

    // Three new messages against a limit of two: only the two newest get their headers read, yet
    // all three count as new.
    options.maxHeaders = 2;
    const TMailCheckResult found = CheckForNewMail(account, store, options);
    ASSERT_TRUE(found.ok) << found.error;
    EXPECT_EQ(found.newCount, 3);
    EXPECT_EQ(Subjects(found), (std::vector<std::string>{" c", " b"}));
    // All three are seen now, the one without a header read too.
    EXPECT_EQ(CheckForNewMail(account, store, options).newCount, 0);
}

TEST_F(MailCheck, DovecotOverTlsWithTheAccountsSettings)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({Mail("secret")});
    Thostrec account = DovecotAccount(user);
    // POP3S on Dovecot's TLS port, trusting the CA file the test setup provides.
    account.popServer = "localhost";
    account.port = DovecotPop3sPort();
    account.security = TAccountSecurity::Pop3s;
    account.caFile = DovecotCaFile();
    const TMailCheckResult found = CheckForNewMail(account, store, options);
    EXPECT_TRUE(found.ok) << found.error;
    EXPECT_EQ(found.total, 1);

    account.caFile.clear();  // the private CA is not in the system's store
    const TMailCheckResult refused = CheckForNewMail(account, store, options);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.empty());
}

// --- faults of a scripted server ---------------------------------------------------

TEST_F(MailCheck, WithoutUidlComparesTheCountWithTheLastCheck)
{
    {
        // UIDL is refused, so the check falls back to comparing STAT's message count with the
        // count it remembers. The block ends this server before the second one starts.
        ScriptedServer server(Then(kLogin, {"C: STAT", "S: +OK 2 300", "C: UIDL", "S: -ERR no UIDL here",
                                            "C: QUIT", "S: +OK"}));
        const TMailCheckResult first = CheckForNewMail(ScriptedAccount(server.Port()), store, options);
        ASSERT_TRUE(first.ok) << first.error;
        EXPECT_TRUE(first.countOnly);
        EXPECT_TRUE(first.firstCheck);
        EXPECT_EQ(first.newCount, 2);
        EXPECT_TRUE(first.headers.empty());
        ASSERT_TRUE(server.WaitFinished());
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    }
    // One more message: the one past the old count is new, its header read.
    ScriptedServer server(Then(kLogin, {"C: STAT", "S: +OK 3 450", "C: UIDL", "S: -ERR no UIDL here",
                                        "C: TOP 3 0", "S: +OK", "S: Subject: third", "S: ", "S: .",
                                        "C: QUIT", "S: +OK"}));
    // A count of 3 after a remembered 2 makes only message 3 new, so exactly "TOP 3 0" is
    // expected, and its header ends at the blank line.
    const Thostrec account = ScriptedAccount(server.Port());
    const TMailCheckResult second = CheckForNewMail(account, store, options);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_TRUE(second.countOnly);
    EXPECT_FALSE(second.firstCheck);
    EXPECT_EQ(second.newCount, 1);
    EXPECT_EQ(Subjects(second), std::vector<std::string>{" third"});
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    // The new count is saved as the baseline for the next count-only check.
    EXPECT_EQ(store.Load(account).lastCount, 3);
}

TEST_F(MailCheck, ReadsOddListingsAndHeadersSafely)
{
    // Dot-stuffed lines, junk in the listing, a body line after the header,
    // a refused TOP for a message another session deleted meanwhile.
    ScriptedServer server(Then(kLogin, {"C: STAT", "S: +OK 3 450", "C: UIDL", "S: +OK", "S: 1 aaa", "S: 2 bbb",
                                        "S: 3 ccc", "S: .", "C: QUIT", "S: +OK"}));
    // The first check records aaa, bbb and ccc as seen and reads no headers, because it is the
    // first.
    const TMailCheckResult first = CheckForNewMail(ScriptedAccount(server.Port()), store, options);
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(server.WaitFinished());

    // Of this listing, "junk" and the bare "6" are skipped, "4   ..dotted" finds its id past
    // several blanks, and "5 eee extra" keeps only "eee". Messages 4 and 5 are new and are asked
    // newest first. The refused TOP 5 is passed over. In TOP 4 the unstuffed ".Subject:" line is
    // not a Subject while "SUBJECT:" is, and the line after the blank is ignored.
    ScriptedServer again(Then(kLogin, {"C: STAT", "S: +OK 5 450", "C: UIDL", "S: +OK", "S: 1 aaa", "S: junk",
                                       "S: 2 bbb", "S: 4   ..dotted", "S: 5 eee extra", "S: 6", "S: .",
                                       "C: TOP 5 0", "S: -ERR no such message",
                                       "C: TOP 4 0", "S: +OK", "S: X-Note: x", "S: ..Subject: not a subject",
                                       "S: SUBJECT:  shouted", "S: ", "S: Subject: in the body", "S: .",
                                       "C: QUIT", "S: +OK"}));
    const Thostrec account = ScriptedAccount(again.Port());
    const TMailCheckResult second = CheckForNewMail(account, store, options);
    ASSERT_TRUE(second.ok) << second.error;
    // Two are new even though one header could not be read.
    EXPECT_EQ(second.newCount, 2);
    EXPECT_EQ(Subjects(second), std::vector<std::string>{"  shouted"});
    ASSERT_TRUE(again.WaitFinished());
    EXPECT_TRUE(again.Mismatches().empty()) << again.Mismatches().front();
    // "ccc" left the server; the dotted id kept its dot (only stuffing is undone
    // at the line's start).
    EXPECT_EQ(store.Load(account).ids, (std::set<std::string>{"aaa", "bbb", "..dotted", "eee"}));
}

TEST_F(MailCheck, FailuresAreReportedAndRememberNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> transcript;
        std::string error;
    };
    // A login refusal is reported with a fixed text, a STAT refusal with the server's own reply
    // line, and a hang-up during the listing as a closed connection.
    const std::vector<Case> cases = {
        {"login refused", {"S: +OK ready", "C: USER joe", "S: -ERR who?", "C: QUIT", "S: +OK"},
         "Authentication failed"},
        {"server hangs up in the listing", Then(kLogin, {"C: STAT", "S: +OK 1 10", "C: UIDL", "S: +OK", "S: 1 a", "CLOSE"}),
         "Connection closed by the server"},
        {"STAT refused", Then(kLogin, {"C: STAT", "S: -ERR mailbox locked", "C: QUIT", "S: +OK"}),
         "-ERR mailbox locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.transcript);
        const Thostrec account = ScriptedAccount(server.Port());
        const TMailCheckResult result = CheckForNewMail(account, store, options);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.stopped);
        EXPECT_EQ(result.error, c.error);
        // known stays false: a failed check writes nothing to the store, not even on a first
        // check.
        EXPECT_FALSE(store.Load(account).known);
    }
}

TEST_F(MailCheck, UnreachableServerIsAnErrorNotAnException)
{
    // A refused connection comes back in the result with a fixed message rather than as a thrown
    // exception.
    Thostrec account = ScriptedAccount(1);  // nothing listens on port 1
    const TMailCheckResult result = CheckForNewMail(account, store, options);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Connection Failed");
}

TEST_F(MailCheck, StopEndsAWaitingCheckAtOnce)
{
    // SILENT leaves the client waiting for the PASS reply, with no timeout to end the wait.
    ScriptedServer server({"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS secret", "SILENT"});
    CheckStop stop;
    options.timeoutMs = 0;  // only the stop can end the wait
    // A second thread calls Stop after 200 ms while the check blocks; the five-second bound shows
    // the wait ended at that point.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.Stop();
    });
    const auto started = std::chrono::steady_clock::now();
    const TMailCheckResult result = CheckForNewMail(ScriptedAccount(server.Port()), store, options, &stop);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.ok);

    // A stop set before the check begins ends it before any login.
    const TMailCheckResult again = CheckForNewMail(ScriptedAccount(server.Port()), store, options, &stop);
    // The same CheckStop is reused and never reset, so this call starts with the stop already set.
    EXPECT_TRUE(again.stopped);
}
