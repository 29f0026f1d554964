// Where an account's password comes from: passwd=, password_command=, the
// keyring, in this order; and what happens when none can answer.

#include "accounts/account_password.h"
#include "accounts/host_data.h"
#include "accounts/settings.h"
#include "support/temp_dir.h"
#include "support/deaf_listener.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using Words = std::vector<std::string>;

// Spaces and tabs separate words and quotes group them, joining adjacent text: a"b c"d is one
// word. An empty quoted pair is a word, an unclosed quote runs to the end, and shell signs stay
// plain words.
TEST(PasswordCommandWords, SplitAtBlanksWithQuotesAndNothingElse)
{
    struct Case {
        std::string line;
        Words words;
    };
    const std::vector<Case> cases = {
        {"pass show mail/work", {"pass", "show", "mail/work"}},
        {"  gpg\t-q  --decrypt  ~/pw.gpg ", {"gpg", "-q", "--decrypt", "~/pw.gpg"}},
        {R"(cat "/home/taro/my pw.txt")", {"cat", "/home/taro/my pw.txt"}},
        {R"(echo 'a "b"' "c'd")", {"echo", R"(a "b")", "c'd"}},
        {R"(echo "" x)", {"echo", "", "x"}},
        {R"(a"b c"d)", {"ab cd"}},
        // No shell: these stay literal.
        {"echo $HOME; rm -rf x | y", {"echo", "$HOME;", "rm", "-rf", "x", "|", "y"}},
        {R"(echo "unclosed quote)", {"echo", "unclosed quote"}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCommandWords(c.line), c.words);
    }
}

// A minimal account with server and user set; tests that must reach the command or the keyring set
// passwordInFile to false themselves.
Thostrec Account()
{
    Thostrec host;
    host.hostName = "box";
    host.popServer = "127.0.0.1";
    host.userId = "joe";
    return host;
}

TEST(AccountPassword, TheFileWinsThenTheCommandsFirstLine)
{
    Thostrec host = Account();
    host.password = "from-file";
    host.passwordCommand = "printf never";
    EXPECT_EQ(AccountPassword(host), "from-file");

    // A passwd line without a value is still the file's word.
    host.password.clear();
    EXPECT_EQ(AccountPassword(host), "");

    // The command runs only when the file gives no password. The first line of its output is taken
    // with its CR LF removed, and output without a line end is taken whole.
    host.passwordInFile = false;
    host.passwordCommand = R"(printf "s3cret pw\r\nsecond line\n")";
    EXPECT_EQ(AccountPassword(host), "s3cret pw");
    host.passwordCommand = "printf no-newline";
    EXPECT_EQ(AccountPassword(host), "no-newline");
}

TEST(AccountPassword, ACommandThatFailsSaysHow)
{
    struct Case {
        std::string command;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"sh -c 'exit 2'", "password_command failed with exit status 2"},
        {"tovik-no-such-helper --x", "password_command could not be run: tovik-no-such-helper"},
        {"sleep 30", "password_command did not finish within 300 ms"},
        {"  ", "password_command is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Thostrec host = Account();
        host.passwordInFile = false;
        host.passwordCommand = c.command;
        const auto start = Clock::now();
        try {
            // The 300 is the limit the timeout message quotes, so "sleep 30" must be cut off after
            // 300 ms rather than run to its end.
            AccountPassword(host, 2000, 300);
            ADD_FAILURE() << "no error";
        } catch (const EPasswordError& e) {
            EXPECT_EQ(e.WhatKind(), EPasswordError::Kind::CommandFailed);
            EXPECT_EQ(e.Message(), c.message);
        }
        // Five seconds bounds every case, so a hanging command or a slow failure shows up as a
        // failure instead of a stalled run.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    }
}

TEST(AccountPassword, NoServerOrUserLeavesThePasswordEmptyWithoutAsking)
{
    // Nothing is asked of a bus that cannot answer: the login fails as before.
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovik-bus");
    Thostrec host = Account();
    host.passwordInFile = false;
    host.userId.clear();
    // The bus address points at nothing, and asking such a bus is an error (see
    // NoBusIsAClearErrorAtOnce), so an empty password here shows the keyring was never asked.
    EXPECT_EQ(AccountPassword(host), "");
    host = Account();
    host.passwordInFile = false;
    host.popServer.clear();
    EXPECT_EQ(AccountPassword(host), "");
}

// Asks the keyring for an account with no file password and returns how that failed. A password
// found instead throws, failing the caller's test.
EPasswordError::Kind KeyringFailure(int limitMs)
{
    Thostrec host = Account();
    host.passwordInFile = false;
    try {
        AccountPassword(host, limitMs);
    } catch (const EPasswordError& e) {
        return e.WhatKind();
    }
    throw std::runtime_error("the keyring gave a password");
}

TEST(AccountPassword, NoBusIsAClearErrorAtOnce)
{
    // Both a bus address that points at nothing and no address at all must give KeyringUnavailable
    // well inside the 5000 ms limit, with DISPLAY unset in both rounds.
    for (const std::optional<std::string>& address :
         {std::optional<std::string>("unix:path=/nonexistent/tovik-bus"), std::optional<std::string>()}) {
        const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
        const ScopedEnv display("DISPLAY", std::nullopt);
        const auto start = Clock::now();
        EXPECT_EQ(KeyringFailure(5000), EPasswordError::Kind::KeyringUnavailable);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    }
}

TEST(AccountPassword, ABusThatNeverAnswersTimesOutAtTheLimit)
{
    // The bus address is a TCP port on DeafListener, so the lookup can end only by its 400 ms
    // limit, which is reported as KeyringTimedOut.
    const DeafListener deaf;
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "tcp:host=127.0.0.1,port=" + std::to_string(deaf.Port()));
    const auto start = Clock::now();
    EXPECT_EQ(KeyringFailure(400), EPasswordError::Kind::KeyringTimedOut);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST(AccountPassword, SettingsTellAMissingPasswdKeyFromAnEmptyOne)
{
    const TempDir dir;
    const std::string path = dir.Path() + "tovik.ini";
    WriteFileBytes(path,
                   "[SetInfo]\r\ncount=3\r\nhost1=a\r\nhost2=b\r\nhost3=c\r\n"
                   "[a]\r\nhost_pop=s\r\nid=u\r\npasswd=\r\n"
                   "[b]\r\nhost_pop=s\r\nid=u\r\npassword_command=pass show \"mail/b\"\r\n"
                   "[c]\r\nhost_pop=s\r\nid=u\r\n");
    Thostdata hosts;
    Tinidata names;
    // LoadSettings fills the objects the globals HostData and IniData point at, so they point at
    // locals here and are reset to null at the end.
    HostData = &hosts;
    IniData = &names;
    ASSERT_TRUE(LoadSettings(path));
    // hosts[1] to hosts[3] follow host1=a, host2=b, host3=c. An empty passwd= still counts as a
    // password in the file, while b and c have no passwd key and so do not.
    EXPECT_TRUE(hosts.hosts[1].passwordInFile);
    EXPECT_FALSE(hosts.hosts[2].passwordInFile);
    EXPECT_EQ(hosts.hosts[2].passwordCommand, "pass show \"mail/b\"");
    EXPECT_FALSE(hosts.hosts[3].passwordInFile);
    EXPECT_EQ(hosts.hosts[3].passwordCommand, "");
    HostData = nullptr;
    IniData = nullptr;
}

}  // namespace
