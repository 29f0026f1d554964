#pragma once
// Hands an account's settings to the POP3 client: the one place where the
// windows and the command line turn a record of tovik.ini into a connection.

#include "accounts/account_password.h"
#include "accounts/host_data.h"
#include "accounts/oauth2_token.h"
#include "accounts/session_failure.h"
#include "pop3/pop3_client.h"

// Sets server, user ID, password or access token, the way to sign in, port
// and the TLS settings. The password may come from a command or the keyring
// (account_password.h), the access token from oauth2_token.h: EPasswordError
// when it cannot be had. An "ssl" or "auth" value that is not understood fails
// here, before anything is sent: guessing would risk sending the password in
// the clear.
inline void ApplyAccount(const Thostrec& host, TPop3Client& client)
{
    if (host.security == TAccountSecurity::Unknown)
        throw ESettingsError("Unknown ssl setting '" + host.securityText + "' (use none, pop3s or starttls)");
    if (!host.auth)
        throw ESettingsError("Unknown auth setting '" + host.authText +
                             "' (use user, auto, plain, scram-sha-256, scram-sha-1, apop, xoauth2, oauthbearer or "
                             "oauth2)");
    client.Host = host.popServer;
    client.UserID = host.userId;
    client.Auth = *host.auth;
    if (UsesAccessToken(*host.auth)) {
        const std::optional<std::string> token = AccessTokenFor(host);
        if (!token)
            throw EPasswordError(EPasswordError::Kind::NoAccessToken,
                                 "no access token: no oauth2_token_command, and the account is not signed in");
        client.Password.clear();
        client.AccessToken = *token;
        client.RefreshAccessToken = [host] { return AccessTokenFor(host, true); };
    } else {
        client.Password = AccountPassword(host);
        client.AccessToken.clear();
        client.RefreshAccessToken = nullptr;
    }
    client.Port = host.port;
    client.Security = host.security == TAccountSecurity::Pop3s      ? TPop3Security::Pop3s
                      : host.security == TAccountSecurity::StartTls ? TPop3Security::StartTls
                                                                    : TPop3Security::None;
    client.VerifyPeer = host.verify;
    client.CaFile = host.caFile;
}
