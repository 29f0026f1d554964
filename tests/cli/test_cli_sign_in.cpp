// auth= through tovik-cli: every method signs in to the real Dovecot, a
// refusal or a method the server lacks ends with status 3, a setting that is
// not understood with 4, and neither the password nor the token shows up in
// what the program prints or leaves behind.

#include "cli_process.h"
#include "ini_file.h"
#include "support/dovecot_mailbox.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Args = std::vector<std::string>;

// These marker strings are searched for in the output and in every file a run leaves; neither may
// appear.
constexpr char kWrongPassword[] = "wrong-Secret-4711";
constexpr char kToken[] = "tok-Secret-0815";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Every file under root but the settings file, which holds the password.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& secret)
{
    // The walk covers root recursively and reads each regular file whole, in binary. It returns
    // the paths whose bytes contain secret. Any file named tovik.ini is skipped, at any depth.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().filename() == "tovik.ini")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (Contains(text.str(), secret))
            found.push_back(entry.path().string());
    }
    return found;
}

class CliSignIn : public ::testing::Test {
protected:
    TempDir dir;
    // setenv with overwrite 1 puts the program's state directory inside dir, so FilesHolding scans
    // it too. TearDown removes the variable again.
    void SetUp() override { setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1); }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    CliRun Run(const std::string& command, const std::string& ini, const std::string& account)
    {
        Args args = {command, "--ini", ini};
        // Only fetch takes --dir; pointing it into dir keeps saved attachments inside the scanned
        // tree.
        if (command == "fetch")
            args.insert(args.end(), {"--dir", dir.Path("mail")});
        args.insert(args.end(), {"--account", account, "--timeout", "20000"});
        return RunCli(args);
    }
    // Neither secret in the output nor in a file the run left.
    void ExpectNoSecrets(const CliRun& run)
    {
        for (const std::string secret : {kWrongPassword, kToken}) {
            EXPECT_FALSE(Contains(run.out, secret)) << run.out;
            EXPECT_FALSE(Contains(run.err, secret)) << run.err;
            // dir holds the settings file, the state directory and the fetched files, so a secret
            // written anywhere the run can reach is found.
            EXPECT_EQ(FilesHolding(dir.Path(), secret), std::vector<std::string>{}) << secret;
        }
    }
};

}  // namespace

TEST_F(CliSignIn, DovecotEveryMethodSignsInAndAWrongPasswordEndsWithStatus3)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n"});
    std::vector<IniAccount> accounts;
    // Each of the five methods gets two accounts, one with the real password and one with
    // kWrongPassword, which makes ten accounts in all.
    for (const char* auth : {"scram-sha-256", "scram-sha-1", "plain", "apop", "auto"}) {
        accounts.push_back({.name = std::string("good-") + auth, .id = user, .password = kDovecotPassword,
                            .port = DovecotPort(), .extraKeys = std::string("auth=") + auth + "\r\n"});
        accounts.push_back({.name = std::string("wrong-") + auth, .id = user, .password = kWrongPassword,
                            .port = DovecotPort(), .extraKeys = std::string("auth=") + auth + "\r\n"});
    }
    // Five accounts a file: two files.
    for (std::size_t from = 0; from < accounts.size(); from += 5) {
        // The slice is [from, min(from + 5, size)); with ten accounts that gives [0, 5) and [5,
        // 10).
        const std::vector<IniAccount> some(accounts.begin() + static_cast<std::ptrdiff_t>(from),
                                           accounts.begin() + static_cast<std::ptrdiff_t>(std::min(from + 5, accounts.size())));
        const std::string ini = WriteIni(dir, some);
        for (const IniAccount& account : some) {
            SCOPED_TRACE(account.name);
            const bool good = account.password == kDovecotPassword;
            for (const char* command : {"check", "fetch"}) {
                const CliRun run = Run(command, ini, account.name);
                // Both commands must sign in or fail alike, so the method is tried on both paths.
                EXPECT_EQ(run.status, good ? 0 : 3) << command << ": " << run.err;
                if (!good) {
                    EXPECT_TRUE(Contains(run.err, ": Authentication failed")) << run.err;
                }
                ExpectNoSecrets(run);
            }
        }
    }
}

TEST_F(CliSignIn, DovecotAMethodTheServerLacksIsNamedWithWhatItOffers)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n"});
    // printf writes kToken to stdout with no trailing newline, so the command's whole output is
    // the token.
    const std::string tokenCommand = std::string("oauth2_token_command=printf ") + kToken + "\r\n";
    const std::string ini = WriteIni(
        dir, {{.name = "xoauth2", .id = user, .password = "", .port = DovecotPort(),
               .extraKeys = "auth=xoauth2\r\n" + tokenCommand},
              {.name = "notoken", .id = user, .password = "", .port = DovecotPort(), .extraKeys = "auth=oauth2\r\n"},
              {.name = "badcommand", .id = user, .port = DovecotPort(),
               .extraKeys = "auth=oauth2\r\noauth2_token_command=false\r\n"},
              {.name = "kerberos", .id = user, .port = DovecotPort(), .extraKeys = "auth=kerberos\r\n"}});
    struct Case {
        const char* account;
        int status;
        std::vector<std::string> errParts;
    };
    // Three sign-in failures end with status 3: a missing mechanism, named along with what the
    // server offers; an empty password with no token command; and a command exiting 1. An auth
    // value that is not understood is a settings error, status 4.
    const std::vector<Case> cases = {
        {"xoauth2", 3, {"The server does not offer XOAUTH2 (it offers ", "SCRAM-SHA-256", "PLAIN"}},
        {"notoken", 3, {"no access token"}},
        {"badcommand", 3, {"oauth2_token_command failed with exit status 1"}},
        {"kerberos", 4, {"Unknown auth setting 'kerberos'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        const CliRun run = Run("check", ini, c.account);
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const std::string& part : c.errParts)
            EXPECT_TRUE(Contains(run.err, part)) << run.err;
        ExpectNoSecrets(run);
    }
}

TEST_F(CliSignIn, ARefusedTokenIsShownAsTheServersErrorNeverAsTheToken)
{
    // XOAUTH2 for "joe" with kToken, refused with Gmail's kind of challenge;
    // the same token from the command again is not tried twice.
    ScriptedServer server({"S: +OK ready", "C: CAPA", "S: +OK", "S: SASL XOAUTH2", "S: .",
                           "C: AUTH XOAUTH2 dXNlcj1qb2UBYXV0aD1CZWFyZXIgdG9rLVNlY3JldC0wODE1AQE=",
                           "S: + eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJodHRwczovL21haWwuZ29vZ2xlLmNvbS8ifQ==",
                           "C: ", "S: -ERR [AUTH] Invalid credentials", "C: QUIT", "S: +OK"});
    const std::string ini = WriteIni(
        dir, {{.name = "gmail", .password = "", .port = server.Port(),
               .extraKeys = std::string("auth=xoauth2\r\noauth2_token_command=printf ") + kToken + "\r\n"}});
    const CliRun run = Run("check", ini, "gmail");
    EXPECT_EQ(run.status, 3) << run.err;
    // The expected text pairs the server's -ERR text with details taken from its challenge, never
    // with the token itself.
    EXPECT_TRUE(Contains(run.err, "Authentication failed ([AUTH] Invalid credentials; the token was refused: status "
                                  "401, scope https://mail.google.com/, schemes bearer)"))
        << run.err;
    ExpectNoSecrets(run);
    ASSERT_TRUE(server.WaitFinished());
    // An empty Mismatches list means the client sent exactly the scripted lines, so a second AUTH
    // attempt with the same token would show up here.
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}
