// The access token of an OAuth2 account: taken from oauth2_token_command, asked for again after a refusal, and handed to the
// client in place of the password.

#include "accounts/account_connection.h"
#include "accounts/oauth2_token.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

Thostrec TokenAccount(const std::string& command)
{
    Thostrec host;
    host.popServer = "127.0.0.1";
    host.userId = "joe";
    host.passwordInFile = false;
    host.auth = TAuthMethod::OAuth2;
    host.oauth2TokenCommand = command;
    return host;
}

TEST(AccessToken, TheCommandsFirstLineAndAFreshRunWhenRefused)
{
    EXPECT_EQ(AccessTokenFor(TokenAccount("")), std::nullopt);
    EXPECT_EQ(AccessTokenFor(TokenAccount(R"(printf "ya29.tok\r\nrest\n")")), "ya29.tok");

    // Each run counts itself, so a forced refresh shows as a second run.
    const TempDir dir;
    const Thostrec host = TokenAccount("sh -c 'echo run >> \"$0\"; wc -l < \"$0\"' " + dir.Path() + "runs");
    EXPECT_EQ(AccessTokenFor(host), "1");
    EXPECT_EQ(AccessTokenFor(host, true), "2");
}

TEST(AccessToken, ACommandWithoutATokenSaysWhy)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"false", "oauth2_token_command failed with exit status 1"},
        {"printf ''", "oauth2_token_command printed no token"},
        {"sleep 30", "oauth2_token_command did not finish within 300 ms"},
    };
    for (const auto& [command, message] : cases) {
        try {
            AccessTokenFor(TokenAccount(command), false, 300);
            ADD_FAILURE() << command << ": no error";
        } catch (const EPasswordError& e) {
            EXPECT_EQ(e.WhatKind(), EPasswordError::Kind::NoAccessToken) << command;
            EXPECT_EQ(e.Message(), message);
        }
    }
}

TEST(AccessToken, TheClientGetsTheTokenInsteadOfThePasswordAndAWayToRenewIt)
{
    const TempDir dir;
    Thostrec host = TokenAccount("sh -c 'echo run >> \"$0\"; echo tok-$(wc -l < \"$0\")' " + dir.Path() + "runs");
    host.passwordCommand = "false";  // never asked: a token account needs no password
    TPop3Client client;
    client.Password = "left over";
    ApplyAccount(host, client);
    EXPECT_EQ(client.Auth, TAuthMethod::OAuth2);
    EXPECT_EQ(client.AccessToken, "tok-1");
    EXPECT_EQ(client.Password, "");
    ASSERT_TRUE(client.RefreshAccessToken);
    EXPECT_EQ(client.RefreshAccessToken(), "tok-2");

    // Back to a password: the token and its hook go.
    host.auth = TAuthMethod::ScramSha256;
    host.passwordInFile = true;
    host.password = "pw";
    ApplyAccount(host, client);
    EXPECT_EQ(client.Password, "pw");
    EXPECT_EQ(client.AccessToken, "");
    EXPECT_FALSE(client.RefreshAccessToken);

    // No source of tokens: said before anything is sent.
    try {
        ApplyAccount(TokenAccount(""), client);
        ADD_FAILURE() << "no error";
    } catch (const EPasswordError& e) {
        EXPECT_EQ(e.WhatKind(), EPasswordError::Kind::NoAccessToken);
    }
    // A value not understood is not guessed at.
    host.auth = std::nullopt;
    host.authText = "kerberos";
    try {
        ApplyAccount(host, client);
        ADD_FAILURE() << "no error";
    } catch (const ESettingsError& e) {
        EXPECT_EQ(e.Message(), "Unknown auth setting 'kerberos' (use user, auto, plain, scram-sha-256, scram-sha-1, "
                               "apop, xoauth2, oauthbearer or oauth2)");
    }
}

}  // namespace
