// The exit status tells a script what went wrong: 2 the connection, 3 the
// login, 4 the settings, 5 the command line; through the real program, with
// a real Dovecot for the login and a refused port for the connection.

#include "cli_process.h"
#include "ini_file.h"
#include "support/dovecot_mailbox.h"
#include "tovik_version.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Args = std::vector<std::string>;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Each test gets its own TempDir, and SetUp points XDG_STATE_HOME into it before any command runs.
class CliExitStatus : public ::testing::Test {
protected:
    TempDir dir;
    // tovik-cli new keeps its seen ids here, not in the user's home.
    void SetUp() override { setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1); }
    // The variable is unset so that later tests in the same process do not inherit a path under
    // this test's directory.
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }
};

}  // namespace

TEST_F(CliExitStatus, DovecotEachKindOfFailureHasItsOwnStatus)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n"});
    const int refused = ClosedPort();
    // The accounts nopw and badssl point at the refused port. If either got as far as connecting,
    // its error would be "Connection Failed", so their own messages show the refusal comes first.
    const std::string ini = WriteIni(
        dir, {{.name = "good", .id = user, .password = kDovecotPassword, .port = DovecotPort()},
              {.name = "wrongpw", .id = user, .password = "not-the-password", .port = DovecotPort()},
              {.name = "refused", .id = user, .password = kDovecotPassword, .port = refused},
              // No password: refused before a connection is tried.
              {.name = "nopw", .id = user, .password = "", .port = refused},
              {.name = "badssl", .id = user, .password = kDovecotPassword, .port = refused, .extraKeys = "ssl=tls\r\n"}});
    struct Case {
        Args args;
        int status;
        std::string errPart;  // "": nothing on standard error
    };
    // Every command exits 0, 2 for a connection failure, 3 for a failed login, 4 for the settings
    // (including an unknown account name), or 5 for a bad command line such as a port that is not
    // a number.
    const std::vector<Case> cases = {
        {{"check", "--account", "good"}, 0, ""},
        {{"check", "--account", "refused"}, 2, ": Connection Failed"},
        {{"fetch", "--account", "refused"}, 2, ": Connection Failed"},
        {{"new", "--account", "refused"}, 2, ": Connection Failed"},
        {{"check", "--account", "wrongpw"}, 3, ": Authentication failed"},
        {{"fetch", "--account", "wrongpw"}, 3, ": Authentication failed"},
        {{"new", "--account", "wrongpw"}, 3, ": Authentication failed"},
        {{"check", "--account", "nopw"}, 3, ": Authentication failed"},
        {{"check", "--account", "badssl"}, 4, "Unknown ssl setting 'tls'"},
        {{"new", "--account", "badssl"}, 4, "Unknown ssl setting 'tls'"},
        {{"check", "--account", "absent"}, 4, "no account named 'absent'"},
        {{"check", "--account", "good", "--port", "none"}, 5, "--port needs a number"},
    };
    for (const Case& c : cases) {
        // The command comes first, then --ini, then for fetch a --dir, then the rest of the case.
        // For example, {"fetch", "--account", "refused"} becomes {"fetch", "--ini", ini, "--dir",
        // dir, "--account", "refused"}.
        Args args = {c.args.front(), "--ini", ini};
        if (args.front() == "fetch")
            args.insert(args.end(), {"--dir", dir.Path()});
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // An empty errPart means standard error must be exactly empty, not merely free of some
        // text.
        if (c.errPart.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_TRUE(Contains(run.err, c.errPart)) << run.err;
        }
    }
}

TEST_F(CliExitStatus, DovecotNewReportsTheGravestOfSeveralFailures)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n"});
    const IniAccount good{.name = "good", .id = user, .password = kDovecotPassword, .port = DovecotPort()};
    const IniAccount refused{.name = "refused", .port = ClosedPort()};
    const IniAccount wrongPassword{.name = "wrongpw", .id = user, .password = "nope", .port = DovecotPort()};
    // An empty server name makes this account a settings failure, in contrast to the refused port,
    // which is a connection failure.
    const IniAccount noServer{.name = "noserver", .server = ""};
    struct Case {
        const char* what;
        std::vector<IniAccount> accounts;
        int status;
    };
    // Each case expects the largest status among its failing accounts, whatever their order. A
    // wrong password (3) beats refused (2), no server (4) beats refused, and refused alone gives
    // 2.
    const std::vector<Case> cases = {
        {"refused, then a wrong password", {refused, good, wrongPassword}, 3},
        {"a wrong password, then refused", {wrongPassword, refused, good}, 3},
        {"no server and refused", {refused, noServer, good}, 4},
        {"refused only", {good, refused}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir here;
        const CliRun run = RunCli({"new", "--ini", WriteIni(here, c.accounts)});
        EXPECT_EQ(run.status, c.status) << run.err;
        // The good account is checked and reported all the same.
        EXPECT_TRUE(Contains(run.out, "good\t")) << run.out;
        // Every case has exactly one good account, and each failing account adds one line to
        // standard error, so the count is the number of accounts minus one.
        EXPECT_EQ(SplitLines(run.err).size(), c.accounts.size() - 1) << run.err;
    }
}

TEST(CliVersion, VersionIsTheProjectsAndOnlyAFirstArgument)
{
    const CliRun run = RunCli({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("tovik-cli ") + kTovikVersion + "\n");
    EXPECT_EQ(run.err, "");

    // --version counts only as the first argument; after a command it is an unknown option and
    // exits 5.
    const CliRun misplaced = RunCli({"check", "--version"});
    EXPECT_EQ(misplaced.status, 5);
    EXPECT_EQ(SplitLines(misplaced.err).front(), "tovik-cli: check has no option '--version'");
}
