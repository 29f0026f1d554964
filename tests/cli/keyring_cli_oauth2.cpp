// tovik-cli against the Dovecot that takes OAuth2 only: one sign-in with
// `auth` (a browser of the tests follows the URL), then check and fetch log in
// without anything typed, also once the access token has expired; a revoked
// sign-in, a forged redirect and a provider that quotes secrets fail with a
// clear line, and no token or code is ever in the output or a file.

#include "cli_process.h"
#include "ini_file.h"
#include "support/dovecot_mailbox.h"
#include "support/oauth2_provider.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

class CliOAuth2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("TOVIK_TEST_KEYRING") == nullptr)
            GTEST_SKIP() << "runs inside tests/support/with_keyring.sh";
        TOVIK_REQUIRE_DOVECOT();
        if (OAuth2ServerUrl().empty())
            GTEST_SKIP() << "the Dovecot of this run is not the OAuth2 one";
        user_ = NewMailbox({"Subject: first\r\n\r\none\r\n", "Subject: second\r\n\r\ntwo\r\n"});
        ini_ = dir_.Path() + "tovik.ini";
        WriteFileBytes(ini_, "[SetInfo]\r\ncount=1\r\nhost1=box\r\n\r\n[box]\r\n" + OAuth2AccountKeys(user_));
        std::filesystem::permissions(ini_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // Everything tovik-cli writes lands in the test's directory.
        config_.emplace("XDG_CONFIG_HOME", dir_.Path("config"));
        data_.emplace("XDG_DATA_HOME", dir_.Path("data"));
        path_.emplace("PATH", TestBrowserDirectory() + ":" + std::getenv("PATH"));
        ca_.emplace("TOVIK_TEST_BROWSER_CA", OAuth2ServerCaFile());
        browserLog_.emplace("TOVIK_TEST_BROWSER_LOG", dir_.Path() + "browser.log");
    }

    CliRun Cli(std::vector<std::string> args, const CliSetup& setup = {})
    {
        args.insert(args.end(), {"--ini", ini_});
        CliRun run = RunCli(args, setup);
        seen_ += run.out + run.err;
        return run;
    }

    // No token or code the server ever issued is in what tovik-cli printed
    // or in any file under the test's directory (settings, mailbox, state).
    void ExpectNoSecretLeft()
    {
        std::string files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path()))
            if (entry.is_regular_file() && entry.path().filename() != "browser.log")
                files += ReadFileBytes(entry.path().string());
        const std::vector<std::string> secrets = IssuedSecrets();
        ASSERT_FALSE(secrets.empty());
        for (const std::string& secret : secrets) {
            EXPECT_EQ(seen_.find(secret), std::string::npos) << "printed: " << secret;
            EXPECT_EQ(files.find(secret), std::string::npos) << "in a file: " << secret;
        }
    }

    TempDir dir_;
    std::string user_;
    std::string ini_;
    std::string seen_;
    std::optional<ScopedEnv> config_, data_, path_, ca_, browserLog_;
};

TEST_F(CliOAuth2, OneSignInThenLoginsWithoutTypingAlsoAfterTheTokenExpired)
{
    SetAccessTokenLifetime(user_, 2);
    const CliRun auth = Cli({"auth", "--timeout", "30000"});
    ASSERT_EQ(auth.status, 0) << auth.err;
    EXPECT_NE(auth.err.find("is signed in"), std::string::npos) << auth.err;
    EXPECT_EQ(OAuth2Requests("exchange user=" + user_), 1);

    const CliRun check = Cli({"check"});
    ASSERT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "2\n");

    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // every token issued so far has expired
    const CliRun fetch = Cli({"fetch", "--dir", dir_.Path("files")});
    ASSERT_EQ(fetch.status, 0) << fetch.err;
    EXPECT_EQ(fetch.out, "first\nsecond\n");
    EXPECT_EQ(OAuth2Requests("exchange user=" + user_), 1);  // no second sign-in
    EXPECT_EQ(OAuth2Requests("refresh user=" + user_), 2);   // one per run
    ExpectNoSecretLeft();
}

TEST_F(CliOAuth2, WithoutBrowserTheAddressIsPrintedAndTheRedirectAwaited)
{
    std::thread browser;
    bool followed = false;
    CliSetup setup;
    setup.onError = [&](const std::string& err) {
        const std::size_t at = err.find("https://");
        const std::size_t end = err.find('\n', at);
        if (followed || at == std::string::npos || end == std::string::npos)
            return;
        followed = true;
        const std::string url = err.substr(at, end - at);
        browser = std::thread([url] { FollowInBrowser(url); });
    };
    const CliRun auth = Cli({"auth", "--no-browser", "--timeout", "30000"}, setup);
    if (browser.joinable())
        browser.join();
    ASSERT_EQ(auth.status, 0) << auth.err;
    EXPECT_NE(auth.err.find("Open this address in a browser"), std::string::npos) << auth.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() + "browser.log"));  // xdg-open was never run
    EXPECT_EQ(Cli({"check"}).status, 0);
}

TEST_F(CliOAuth2, FailuresAreOneClearLineWithTheirStatusAndNoSecret)
{
    // Not signed in yet: authentication, before anything is sent.
    CliRun run = Cli({"check"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("not signed in with OAuth2"), std::string::npos) << run.err;

    // A redirect with a state of someone else's: refused, the code unused.
    {
        const ScopedEnv forged("TOVIK_TEST_BROWSER_ARGS", "--state forged");
        run = Cli({"auth", "--timeout", "30000"});
    }
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("tovik-cli: account box: the browser came back with another state"), std::string::npos)
        << run.err;
    EXPECT_EQ(OAuth2Requests("exchange user=" + user_), 0);

    // No browser comes back: the wait ends at its limit.
    {
        const ScopedEnv nowhere("PATH", "/nonexistent");
        const auto start = std::chrono::steady_clock::now();
        run = RunCli({"auth", "--ini", ini_, "--no-browser", "--timeout", "1000"});
        seen_ += run.out + run.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("did not come back within 1 s"), std::string::npos) << run.err;

    // Signed in, then revoked at the provider: sign in again, says check.
    ASSERT_EQ(Cli({"auth", "--timeout", "30000"}).status, 0);
    RevokeRefreshTokens(user_);
    run = Cli({"check"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("revoked or has expired (invalid_grant): sign in again"), std::string::npos) << run.err;
    EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;

    // A provider that quotes the request in its error: the secrets are cut out.
    EchoSecretsInErrors(user_);
    run = Cli({"auth", "--timeout", "30000"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("the OAuth2 token endpoint refused the request (invalid_grant: bad request"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\"code_verifier\": \"...\""), std::string::npos) << run.err;
    ExpectNoSecretLeft();
}

}  // namespace
