#pragma once
// Access tokens of OAuth2 accounts: kept in memory only, with their expiry,
// for the life of the process, and refreshed with the keyring's refresh
// token shortly before they expire. Safe to call from any thread.

#include "accounts/host_data.h"
#include "accounts/oauth2_tokens.h"
#include "platform/wait_pump.h"

#include <string>

// The access token for host. forceRefresh: the server refused the one
// cached, so a new one is asked for whatever its expiry says. EOAuth2Error:
// NotSignedIn, Revoked (the provider refused the refresh token: sign in
// again), Unreachable, Refused, Keyring, Settings.
std::string OAuth2AccessToken(const Thostrec& host, bool forceRefresh, WaitPump* pump = nullptr);

// Keeps a token just granted (by a sign-in) for host.
void RememberAccessToken(const Thostrec& host, const TTokenGrant& grant);

// Forgets every cached token (tests; a new sign-in replaces one by itself).
void ForgetAccessTokens();
