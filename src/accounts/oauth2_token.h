#pragma once
// The OAuth2 access token an account signs in with (auth=xoauth2,
// oauthbearer or oauth2), in place of a password:
//   1. oauth2_token_command=: a program run without a shell, whose first
//      output line is the access token (for scripts and servers that keep
//      their tokens elsewhere);
//   2. a provider's sign-in (oauth2_provider= and the other oauth2_* keys,
//      oauth2_sign_in.h): the access token kept in memory while fresh, else
//      one refreshed with the refresh token in the keyring;
//   3. otherwise nothing: the account has no way to a token.
// The window, the background check and tovik-cli all go through here.

#include "accounts/account_password.h"
#include "accounts/host_data.h"

#include <optional>
#include <string>

inline constexpr int kTokenCommandLimitMs = kPasswordCommandLimitMs;

// The access token for host; nothing when the account has no source of
// tokens. forceRefresh: the server has just refused the token handed out
// before, so a kept token must not be given again (a command is simply run
// again). EPasswordError when the command gives no token; EOAuth2Error
// (oauth2_error.h) when the sign-in gives none: not signed in, revoked, the
// provider out of reach.
std::optional<std::string> AccessTokenFor(const Thostrec& host, bool forceRefresh = false,
                                          int commandLimitMs = kTokenCommandLimitMs);
