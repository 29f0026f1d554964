// tovik-cli new: one row per account, the new Subjects below it, and an exit
// status that tells a script whether there is news.

#include "cli_process.h"
#include "ini_file.h"
#include "support/dovecot_mailbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Lines = std::vector<std::string>;

// CRLF line ends for delivery into Dovecot; only the Subject changes between messages, and it is
// what new prints under an account's row.
std::string Mail(const std::string& subject)
{
    return "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
}

// Each test keeps its seen ids in a state directory of its own.
class CliNew : public ::testing::Test {
protected:
    TempDir dir;
    // Set with overwrite before each test, and removed in TearDown so that no later suite finds it
    // still set.
    void SetUp() override { setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1); }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }
};

}  // namespace

TEST_F(CliNew, DovecotRowsForNewMailNoneAndPeek)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string full = NewMailbox({Mail("old")});
    const std::string empty = NewMailbox({});
    // "受信箱" (inbox) in Shift-JIS: names are shown as UTF-8.
    const std::string ini = WriteIni(dir, {{.name = "\x8e\xf3\x90\x4d\x94\xa0", .id = full, .password = kDovecotPassword, .port = DovecotPort()},
                                           {.name = "empty", .id = empty, .password = kDovecotPassword, .port = DovecotPort()}});

    // First check: what is there counts, without Subjects.
    CliRun run = RunCli({"new", "--ini", ini});
    EXPECT_EQ(run.status, 0) << run.err;
    // A row is name, new count and total count; on a first check the one stored message counts as
    // new.
    EXPECT_EQ(SplitLines(run.out), (Lines{"受信箱\t1\t1", "empty\t0\t0"}));

    // Nothing new is no failure; --status tells it apart for scripts.
    run = RunCli({"new", "--ini", ini, "--peek"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The check above recorded that message as seen, so it is 0 new of 1.
    EXPECT_EQ(SplitLines(run.out), (Lines{"受信箱\t0\t1", "empty\t0\t0"}));
    run = RunCli({"new", "--ini", ini, "--status"});
    // --status alone changes the exit code to 1 when no account has news; stdout is the same.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(SplitLines(run.out), (Lines{"受信箱\t0\t1", "empty\t0\t0"}));

    DeliverMessages(full, {Mail("=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?="), Mail("second")});
    // Two peeks in a row give the same answer, so --peek records nothing as seen.
    for (int round = 0; round < 2; ++round) {
        run = RunCli({"new", "--ini", ini, "--account", "1", "--peek"});
        EXPECT_EQ(run.status, 0) << run.err;
        // Subjects are indented by two spaces, in reverse order of delivery, with the encoded word
        // decoded.
        EXPECT_EQ(SplitLines(run.out), (Lines{"受信箱\t2\t3", "  second", "  日本語"})) << "peek " << round;
    }
    // Selected by its name as shown in UTF-8; this run, without --peek, records both new messages
    // as seen.
    run = RunCli({"new", "--ini", ini, "--account", "受信箱"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SplitLines(run.out), (Lines{"受信箱\t2\t3", "  second", "  日本語"}));
    run = RunCli({"new", "--ini", ini, "--account", "1", "--status"});
    EXPECT_EQ(run.status, 1) << run.err;
    // Both were recorded by the run above, so 0 are new, and no Subjects are listed.
    EXPECT_EQ(SplitLines(run.out), (Lines{"受信箱\t0\t3"}));
    // --status with news: 0, as without it.
    DeliverMessages(full, {Mail("third")});
    run = RunCli({"new", "--ini", ini, "--account", "1", "--status"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SplitLines(run.out), (Lines{"受信箱\t1\t4", "  third"}));
    // new never deletes anything on the server: all four messages remain.
    EXPECT_EQ(MailboxMessages(full).size(), 4u);
}

TEST_F(CliNew, DovecotUnreachableAccountIsAnErrorButTheOthersAreChecked)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({Mail("one")});
    // gone has no id and points at port 1 on the local host, where the connection fails.
    const std::string ini = WriteIni(dir, {{.name = "gone", .port = 1},
                                           {.name = "here", .id = user, .password = kDovecotPassword, .port = DovecotPort()}});
    const CliRun run = RunCli({"new", "--ini", ini});
    // Status 2 for the failed connection, yet the reachable account still prints its row, and gone
    // prints none.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(SplitLines(run.out), (Lines{"here\t1\t1"}));
    EXPECT_EQ(SplitLines(run.err), (Lines{"tovik-cli: gone: 127.0.0.1:1: Connection Failed"}));
}

TEST_F(CliNew, UsageOfTheNewOptions)
{
    const std::string ini = WriteIni(dir, {{.name = "a"}});
    struct Case {
        Lines args;
        std::string complaint;
        int status;
    };
    // Options are checked per command: --peek and --status belong to new only, flags take no
    // value, and an account number beyond the count gives status 4.
    for (const Case& c : {Case{{"new", "--delete"}, "tovik-cli: new has no option '--delete'", 5},
                          Case{{"check", "--peek"}, "tovik-cli: check has no option '--peek'", 5},
                          Case{{"fetch", "--status"}, "tovik-cli: fetch has no option '--status'", 5},
                          Case{{"new", "--status=1"}, "tovik-cli: --status takes no value", 5},
                          Case{{"new", "--ini", ini, "--account", "7"}, "tovik-cli: no account 7 (1 account)", 4}}) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status);
        ASSERT_FALSE(SplitLines(run.err).empty());
        EXPECT_EQ(SplitLines(run.err).front(), c.complaint);
    }
    const CliRun help = RunCli({"new", "--help"});
    EXPECT_EQ(help.status, 0);
    // --help succeeds with status 0 and writes its usage to stdout.
    EXPECT_TRUE(help.out.starts_with("Usage: tovik-cli new")) << help.out;
}
