// Command lines that make no sense, help, and settings that cannot be used:
// each ends with one clear line before any connection, with the usage (5)
// or the settings status (4).

#include "cli_process.h"
#include "ini_file.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Args = std::vector<std::string>;

// Returns the text up to its first LF; when there is none, find gives npos and substr keeps the
// whole text, so a complaint without a line end still compares, and empty text gives an empty
// line.
std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// One malformed command line and the exact complaint expected as the first line of standard error.
struct UsageCase {
    Args args;
    std::string complaint;  // the first line of standard error
};

// Every case must exit with 5, print nothing to standard output and give exactly two lines on
// standard error. The ranges are checked at both ends (port 0 and 65536, timeout -1), and a
// non-digit inside a number ('11O') is refused like an out-of-range one. The two orders of --new
// and --all give the same complaint, so the order on the command line does not matter.
TEST(CliUsage, MalformedCommandLinesExitWithOneLineAndAHint)
{
    const std::vector<UsageCase> cases = {
        {{}, "tovik-cli: no command given"},
        {{"frobnicate"}, "tovik-cli: unknown command 'frobnicate'"},
        {{"--ini", "x.ini"}, "tovik-cli: no command before option '--ini'"},
        {{"check", "--frob"}, "tovik-cli: check has no option '--frob'"},
        {{"accounts", "--account", "1"}, "tovik-cli: accounts has no option '--account'"},
        {{"decode-header", "--ini", "x"}, "tovik-cli: decode-header has no option '--ini'"},
        {{"check", "extra"}, "tovik-cli: check takes no argument 'extra'"},
        {{"check", "--port", "0"}, "tovik-cli: --port needs a number from 1 to 65535, not '0'"},
        {{"check", "--port=65536"}, "tovik-cli: --port needs a number from 1 to 65535, not '65536'"},
        {{"fetch", "--port", "11O"}, "tovik-cli: --port needs a number from 1 to 65535, not '11O'"},
        {{"fetch", "--timeout", "-1"}, "tovik-cli: --timeout needs a number from 0 to 2147483647, not '-1'"},
        {{"fetch", "--dir"}, "tovik-cli: --dir needs a value"},
        {{"fetch", "--ini="}, "tovik-cli: --ini needs a value"},
        {{"fetch", "--keep=yes"}, "tovik-cli: --keep takes no value"},
        {{"fetch", "--delete", "--keep"}, "tovik-cli: --delete and --keep exclude each other"},
        {{"fetch", "--new", "--all"}, "tovik-cli: --new and --all exclude each other"},
        {{"fetch", "--all", "--new"}, "tovik-cli: --new and --all exclude each other"},
        {{"check", "--new"}, "tovik-cli: check has no option '--new'"},
        {{"password"}, "tovik-cli: password needs 'set' or 'clear'"},
        {{"password", "show"}, "tovik-cli: password needs 'set' or 'clear', not 'show'"},
        {{"password", "set", "clear"}, "tovik-cli: password takes no argument 'clear'"},
        {{"password", "set", "--port", "1"}, "tovik-cli: password has no option '--port'"},
    };
    // The cases need no settings file and no server, because each is refused while the command
    // line is read.
    for (const UsageCase& c : cases) {
        const CliRun run = RunCli(c.args);
        // Without the trace, a failure inside the loop would not show which argument list caused
        // it.
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(run.status, 5);
        EXPECT_EQ(run.out, "");
        // This is checked on its own so that a wrong complaint is reported by itself, even when
        // the full comparison below fails as well.
        EXPECT_EQ(FirstLine(run.err), c.complaint);
        // The exact two-element list also rules out any extra line after the hint.
        EXPECT_EQ(SplitLines(run.err), (Args{c.complaint, "Try 'tovik-cli --help'."}));
    }
}

// Help must exit with 0, write to standard output and leave standard error empty. The fetch case
// shows that --help is still honoured after other options such as --account.
TEST(CliUsage, HelpGoesToStandardOutputForTheProgramAndEachCommand)
{
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"--help"}, "Usage: tovik-cli COMMAND"},
        {{"-h"}, "Usage: tovik-cli COMMAND"},
        {{"help"}, "Usage: tovik-cli COMMAND"},
        {{"help", "fetch"}, "Usage: tovik-cli fetch"},
        {{"accounts", "--help"}, "Usage: tovik-cli accounts"},
        {{"check", "-h"}, "Usage: tovik-cli check"},
        {{"fetch", "--account", "9", "--help"}, "Usage: tovik-cli fetch"},
        {{"decode-header", "--help"}, "Usage: tovik-cli decode-header"},
        {{"password", "--help"}, "Usage: tovik-cli password"},
    };
    for (const auto& [args, start] : cases) {
        const CliRun run = RunCli(args);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(run.status, 0);
        // Only the start of the text is pinned; the rest of the help text may change without
        // breaking this test, and the whole output is printed on failure.
        EXPECT_TRUE(run.out.starts_with(start)) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// The three commands that read settings are each pointed at a file that was never written in the
// fresh directory, and each must exit with 4 and name the path. Path() is joined directly to a
// file name, so it ends in a separator.
TEST(CliSettings, MissingSettingsFileIsNamed)
{
    const TempDir dir;
    const std::string path = dir.Path() + "absent.ini";
    for (const char* command : {"accounts", "check", "fetch"}) {
        const CliRun run = RunCli({command, "--ini", path});
        SCOPED_TRACE(command);
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tovik-cli: no settings file at " + path + "\n");
    }
}

// The third argument of WriteIni puts 'abc' where a number is expected, and the complaint must
// carry both the file path and the rejected text.
TEST(CliSettings, CountThatIsNoNumberGivesTheConversionError)
{
    const TempDir dir;
    const std::string ini = WriteIni(dir, {{.name = "home"}}, "abc");
    for (const char* command : {"accounts", "check"}) {
        const CliRun run = RunCli({command, "--ini", ini});
        SCOPED_TRACE(command);
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(run.err, "tovik-cli: " + ini + ": 'abc' is not a valid integer value\n");
    }
}

// Accounts are chosen by number or by name. With two accounts, both 0 and 7 are refused, and every
// message reports the count. Account 2 exists but has no server, so choosing it fails with status
// 4 instead of a connection.
TEST(CliSettings, UnknownAccountsAreRefusedWithTheNumberThereIs)
{
    const TempDir dir;
    // 会社 in Shift-JIS; its server is empty, so choosing it fails without a connection.
    const std::string kaisha = "\x89\xEF\x8E\xD0";
    const std::string ini = WriteIni(dir, {{.name = "home"}, {.name = kaisha, .server = ""}});
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"--account", "7"}, "tovik-cli: no account 7 (2 accounts)"},
        {{"--account", "0"}, "tovik-cli: no account 0 (2 accounts)"},
        {{"--account", "nosuch"}, "tovik-cli: no account named 'nosuch' (2 accounts)"},
        // A name typed in UTF-8 finds the Shift-JIS account, and the message shows it in UTF-8.
        {{"--account", "会社"}, "tovik-cli: account 2 (会社) has no server: host_pop is empty"},
        {{"--account", "2"}, "tovik-cli: account 2 (会社) has no server: host_pop is empty"},
    };
    // Each extra argument list is appended after the command and --ini, so check and fetch must
    // refuse it with the same single line.
    for (const auto& [extra, complaint] : cases) {
        for (const char* command : {"check", "fetch"}) {
            Args args = {command, "--ini", ini};
            args.insert(args.end(), extra.begin(), extra.end());
            const CliRun run = RunCli(args);
            SCOPED_TRACE(testing::PrintToString(args));
            EXPECT_EQ(run.status, 4);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, complaint + "\n");
        }
    }
}

// With a count of 6 but only two written entries, no account is loaded at all. check, given no
// --account, falls back to account 1 and refuses it, while accounts succeeds and prints nothing.
TEST(CliSettings, NoAccountLoadedLeavesNothingToChoose)
{
    const TempDir dir;
    const std::string ini = WriteIni(dir, {{.name = "a"}, {.name = "b"}}, "6");
    const CliRun check = RunCli({"check", "--ini", ini});
    EXPECT_EQ(check.status, 4);
    EXPECT_EQ(check.err, "tovik-cli: no account 1 (0 accounts)\n");

    const CliRun list = RunCli({"accounts", "--ini", ini});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "");
}

// The program is copied into a directory of its own, and both the working directory and
// XDG_CONFIG_HOME point elsewhere. The default file is therefore looked up beside the copy first
// and then under the config directory, and the complaint names both paths in that order.
TEST(CliSettings, DefaultSettingsFileLiesBesideTheProgram)
{
    const TempDir programDir;
    const TempDir elsewhere;
    const std::string copy = programDir.Path() + "tovik-cli";
    std::filesystem::copy_file(CliPath(), copy);
    // Gives the owner read, write and execute permission, so the copy can be started.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);

    // A tovik.ini in the working directory is not the one.
    WriteIni(elsewhere, {{.name = "wrong", .server = "wrong.example"}});
    // elsewhere.Path("config") ends in a separator, since "tovik/tovik.ini" is appended to it
    // directly in the expected message.
    const ScopedEnv config("XDG_CONFIG_HOME", elsewhere.Path("config"));
    const CliRun missing = RunCli({"accounts"}, {.workDir = elsewhere.Path(), .program = copy});
    EXPECT_EQ(missing.status, 4);
    EXPECT_EQ(missing.err, "tovik-cli: no settings file at " + programDir.Path() + "tovik.ini or " +
                               elsewhere.Path("config") + "tovik/tovik.ini\n");

    WriteIni(programDir, {{.name = "right", .server = "right.example"}});
    const CliRun found = RunCli({"accounts"}, {.workDir = elsewhere.Path(), .program = copy});
    EXPECT_EQ(found.status, 0);
    // Each listed account is one line: number, name, server and user, separated by tabs.
    EXPECT_EQ(found.out, "1\tright\tright.example\tjoe\n");
}

}  // namespace
