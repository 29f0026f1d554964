// OAuth2 against the authorization server of ours (tests/support/
// oauth2_server.py, over TLS with a private CA) and a real keyring
// (with_keyring.sh): the sign-in with a browser that follows the URL, the
// refresh token beside the password, refreshes, revocation, and the checks
// on either side (PKCE on the server's, state and certificate on ours).

#include "accounts/keyring.h"
#include "accounts/oauth2_access_token.h"
#include "accounts/oauth2_pkce.h"
#include "accounts/oauth2_redirect.h"
#include "accounts/oauth2_sign_in.h"
#include "accounts/oauth2_tokens.h"
#include "support/dovecot_mailbox.h"
#include "support/oauth2_provider.h"
#include "platform/poll_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

class OAuth2Provider : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("TOVIK_TEST_KEYRING") == nullptr)
            GTEST_SKIP() << "runs inside tests/support/with_keyring.sh";
        TOVIK_REQUIRE_DOVECOT();
        if (OAuth2ServerUrl().empty())
            GTEST_SKIP() << "the Dovecot of this run is not the OAuth2 one";
        static std::atomic<int> serial{0};
        host_.popServer = "pop.oauth2.test";
        host_.userId = "user" + std::to_string(::getpid()) + "x" + std::to_string(serial++);
        host_.oauth2.provider = TOAuth2Provider::Other;
        host_.oauth2.clientId = "tovik-test";
        host_.oauth2.authUrl = OAuth2ServerUrl() + "/authorize";
        host_.oauth2.tokenUrl = OAuth2ServerUrl() + "/token";
        host_.oauth2.caFile = OAuth2ServerCaFile();
        ForgetAccessTokens();
    }
    void TearDown() override
    {
        KeyringClear(TKeyringEntry::OAuth2RefreshToken, host_.popServer, host_.userId);
        KeyringClear(host_.popServer, host_.userId);
    }

    // Signs in with a browser that follows the URL (forging the state when
    // given); the browser's output goes to browserSaid.
    void SignInWithBrowser(const std::string& forgedState = {})
    {
        std::thread browser;
        TSignInHooks hooks;
        hooks.timeoutMs = 30000;
        hooks.openBrowser = [&](const std::string& url) {
            browser = std::thread([this, url, forgedState] { browserSaid_ = FollowInBrowser(url, forgedState); });
            return true;
        };
        try {
            SignIn(host_, hooks);
        } catch (...) {
            if (browser.joinable())
                browser.join();
            throw;
        }
        browser.join();
    }

    Thostrec host_;
    std::string browserSaid_;
};

TEST_F(OAuth2Provider, SignInKeepsTheRefreshTokenBesideThePasswordAndRefreshesFromIt)
{
    ASSERT_EQ(KeyringStore(host_.popServer, host_.userId, "the password").status, TKeyringStatus::Ok);
    ASSERT_NO_THROW(SignInWithBrowser());
    EXPECT_NE(browserSaid_.find("listener answered 200"), std::string::npos) << browserSaid_;
    EXPECT_EQ(OAuth2Requests("exchange user=" + host_.userId), 1);

    // Two entries, told apart by kind: the password is still the password.
    const TKeyringResult password = KeyringLookup(host_.popServer, host_.userId);
    const TKeyringResult refresh = KeyringLookup(TKeyringEntry::OAuth2RefreshToken, host_.popServer, host_.userId);
    ASSERT_EQ(password.status, TKeyringStatus::Ok);
    ASSERT_EQ(refresh.status, TKeyringStatus::Ok);
    EXPECT_EQ(password.secret, "the password");
    EXPECT_TRUE(refresh.secret.starts_with("rt-"));

    // The token of the sign-in is used while fresh; forceRefresh asks anew.
    const std::string first = OAuth2AccessToken(host_, false);
    EXPECT_EQ(OAuth2AccessToken(host_, false), first);
    EXPECT_EQ(OAuth2Requests("refresh user=" + host_.userId), 0);
    const std::string second = OAuth2AccessToken(host_, true);
    EXPECT_NE(second, first);
    EXPECT_EQ(OAuth2Requests("refresh user=" + host_.userId), 1);

    // Clearing the password leaves the sign-in, and the other way round.
    EXPECT_EQ(KeyringClear(host_.popServer, host_.userId).status, TKeyringStatus::Ok);
    EXPECT_EQ(KeyringLookup(TKeyringEntry::OAuth2RefreshToken, host_.popServer, host_.userId).secret, refresh.secret);
    ASSERT_EQ(KeyringStore(host_.popServer, host_.userId, "again").status, TKeyringStatus::Ok);
    EXPECT_EQ(KeyringClear(TKeyringEntry::OAuth2RefreshToken, host_.popServer, host_.userId).status,
              TKeyringStatus::Ok);
    EXPECT_EQ(KeyringLookup(host_.popServer, host_.userId).secret, "again");
}

TEST_F(OAuth2Provider, AnExpiringTokenIsRefreshedBeforeItExpires)
{
    SetAccessTokenLifetime(host_.userId, 2);
    ASSERT_NO_THROW(SignInWithBrowser());
    const std::string first = OAuth2AccessToken(host_, false);
    EXPECT_EQ(OAuth2Requests("refresh user=" + host_.userId), 0);
    // Half of a short life is the margin: after 1 s the token counts as stale.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_NE(OAuth2AccessToken(host_, false), first);
    EXPECT_EQ(OAuth2Requests("refresh user=" + host_.userId), 1);
}

TEST_F(OAuth2Provider, ARevokedRefreshTokenSaysSignInAgain)
{
    ASSERT_NO_THROW(SignInWithBrowser());
    RevokeRefreshTokens(host_.userId);
    try {
        OAuth2AccessToken(host_, true);
        FAIL() << "a revoked refresh token gave an access token";
    } catch (const EOAuth2Error& e) {
        EXPECT_EQ(e.WhatKind(), EOAuth2Error::Kind::Revoked);
        EXPECT_NE(e.Message().find("sign in again"), std::string::npos) << e.Message();
    }
    // Nothing cached survives the refusal.
    EXPECT_THROW(OAuth2AccessToken(host_, false), EOAuth2Error);
}

TEST_F(OAuth2Provider, WithoutSignInThereIsNoToken)
{
    try {
        OAuth2AccessToken(host_, false);
        FAIL() << "a token without a sign-in";
    } catch (const EOAuth2Error& e) {
        EXPECT_EQ(e.WhatKind(), EOAuth2Error::Kind::NotSignedIn);
    }
}

TEST_F(OAuth2Provider, ARedirectWithAnotherStateIsRefusedAndNothingKept)
{
    try {
        SignInWithBrowser("forged-state");
        FAIL() << "a forged state was taken";
    } catch (const EOAuth2Error& e) {
        EXPECT_EQ(e.WhatKind(), EOAuth2Error::Kind::StateMismatch);
    }
    EXPECT_EQ(OAuth2Requests("exchange user=" + host_.userId), 0);  // the code was never used
    EXPECT_EQ(KeyringLookup(TKeyringEntry::OAuth2RefreshToken, host_.popServer, host_.userId).status,
              TKeyringStatus::NotFound);
}

// A code from the browser, got at a listener of the test's own.
std::string CodeFor(const TOAuth2Settings& settings, const std::string& user, const std::string& challenge,
                    TRedirectListener& listener)
{
    const std::string url = AuthorizationUrl(settings, listener.RedirectUri(), "s", challenge, user);
    std::thread browser([url] { FollowInBrowser(url); });
    PollPump pump;
    const TRedirectListener::TResult result = listener.Wait(pump, 30000);
    browser.join();
    for (const auto& [name, value] : result.query)
        if (name == "code")
            return value;
    return {};
}

TEST_F(OAuth2Provider, TheServerChecksTheVerifierAgainstTheChallenge)
{
    const TPkce pkce = MakePkce();
    {
        // What a thief of the code, without the verifier, would try.
        TRedirectListener listener;
        const std::string code = CodeFor(host_.oauth2, host_.userId, pkce.challenge, listener);
        ASSERT_FALSE(code.empty());
        try {
            ExchangeCode(host_.oauth2, code, MakePkce().verifier, listener.RedirectUri());
            FAIL() << "the server took a verifier that does not match the challenge";
        } catch (const EOAuth2Error& e) {
            EXPECT_EQ(e.WhatKind(), EOAuth2Error::Kind::Refused);
            EXPECT_NE(e.Message().find("invalid_grant: PKCE verification failed"), std::string::npos) << e.Message();
            EXPECT_EQ(e.Message().find(code), std::string::npos);
        }
    }
    TRedirectListener listener;
    const std::string code = CodeFor(host_.oauth2, host_.userId, pkce.challenge, listener);
    const TTokenGrant grant = ExchangeCode(host_.oauth2, code, pkce.verifier, listener.RedirectUri());
    EXPECT_FALSE(grant.accessToken.empty());
    EXPECT_FALSE(grant.refreshToken.empty());
    EXPECT_EQ(grant.expiresIn, std::chrono::seconds(3600));
}

TEST_F(OAuth2Provider, TheProvidersCertificateIsCheckedAgainstTheTrustedCa)
{
    ASSERT_NO_THROW(SignInWithBrowser());
    Thostrec untrusted = host_;
    untrusted.oauth2.caFile.clear();  // the system's store: our private CA is not in it
    ForgetAccessTokens();
    try {
        OAuth2AccessToken(untrusted, false);
        FAIL() << "a certificate of an unknown CA was taken";
    } catch (const EOAuth2Error& e) {
        EXPECT_EQ(e.WhatKind(), EOAuth2Error::Kind::Unreachable);
        EXPECT_NE(e.Message().find("Certificate verification failed"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(OAuth2Requests("refresh user=" + host_.userId), 0);
}

}  // namespace
