// tovik-cli password without a keyring to talk to: a clear line and status
// by its kind (6 local, 3 no password for a login, 4 settings, 5 usage),
// at once.

#include "cli_process.h"
#include "ini_file.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The session bus is pointed at a socket path under /nonexistent, so no keyring can be reached.
// Each case must then end within five seconds with its own status and a single stderr line that
// starts with the expected text.
TEST(CliPassword, NoKeyringIsOneClearLineForEveryUse)
{
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovik-bus");
    const TempDir dir;
    // No passwd key: the password would come from the keyring.
    const std::string ini = WriteIni(dir, {{.name = "box", .port = 1}});
    // The file from WriteIni is overwritten with CRLF text that gives host_pop, id and port but no
    // passwd key. The account still has a server and a user, so set and clear get past the
    // settings check that the next test trips.
    WriteFileBytes(ini, "[SetInfo]\r\ncount=1\r\nhost1=box\r\n[box]\r\nhost_pop=127.0.0.1\r\nid=joe\r\nport=1\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string prefix;
        int status;
    };
    // Only set reads stdin, taking "pw\n" as the password. The two keyring commands expect status
    // 6; check expects 3 because it has no password to sign in with.
    const std::vector<Case> cases = {
        {{"password", "set", "--ini", ini}, "pw\n", "tovik-cli: cannot store the password: no keyring is available", 6},
        {{"password", "clear", "--ini", ini}, "", "tovik-cli: cannot remove the password: no keyring is available", 6},
        {{"check", "--ini", ini}, "", "tovik-cli: account box: no password: no keyring is available", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto start = std::chrono::steady_clock::now();
        const CliRun run = RunCli(c.args, {.input = c.input});
        // The time bound fails a run that hangs on the unreachable bus instead of giving up at
        // once.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.starts_with(c.prefix)) << run.err;
        // Exactly one line means the expected message is all of stderr, with nothing printed after
        // it.
        EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    }
}

TEST(CliPassword, AnAccountWithoutServerOrUserHasNoEntry)
{
    const TempDir dir;
    // The id is empty, so the account has no entry to store a password under: status 4, and the
    // message is the whole of stderr.
    const std::string ini = WriteIni(dir, {{.name = "box", .id = ""}});
    const CliRun run = RunCli({"password", "set", "--ini", ini}, {.input = "pw\n"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "tovik-cli: account box needs host_pop and id first\n");
}

TEST(CliPassword, AnEmptyPasswordIsRefused)
{
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovik-bus");
    const TempDir dir;
    const std::string ini = WriteIni(dir, {{.name = "box"}});
    // Empty input, a bare LF and a CRLF all count as no password, so a trailing line ending is
    // dropped before the emptiness check, and the result is the usage status 5.
    for (const std::string input : {"", "\n", "\r\n"}) {
        const CliRun run = RunCli({"password", "set", "--ini", ini}, {.input = input});
        EXPECT_EQ(run.status, 5);
        EXPECT_EQ(run.err, "tovik-cli: no password given\n");
    }
}

}  // namespace
