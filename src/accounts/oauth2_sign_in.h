#pragma once
// The browser sign-in of an OAuth2 account (RFC 6749 authorization code with
// PKCE S256, RFC 7636, and a loopback redirect, RFC 8252): the authorization
// URL goes to the desktop browser, the browser comes back to a listener on
// 127.0.0.1, the state is checked, and the code is exchanged over HTTPS. The
// refresh token goes to the keyring, the access token to the memory cache.

#include "accounts/host_data.h"
#include "platform/wait_pump.h"

#include <functional>
#include <string>

inline constexpr int kSignInLimitMs = 5 * 60 * 1000;

struct TSignInHooks {
    // Opens url in the desktop browser; false when no browser could be
    // started. Unset: none is tried.
    std::function<bool(const std::string& url)> openBrowser;
    // Shows url for the user to open elsewhere; called when no browser opened
    // it. Must not keep it beyond the sign-in: the URL holds no secret, but
    // it is of no use afterwards.
    std::function<void(const std::string& url)> showUrl;
    WaitPump* pump = nullptr;  // nullptr: the default pump; Wake() cancels
    int timeoutMs = kSignInLimitMs;
};

// The URL the browser opens; login_hint names the account's user.
std::string AuthorizationUrl(const TOAuth2Settings& settings, const std::string& redirectUri,
                             const std::string& state, const std::string& challenge, const std::string& loginHint);

// EOAuth2Error when the settings lack what a sign-in needs, the browser did
// not come back in time, came back with another state or an error, or the
// code or the keyring failed.
void SignIn(const Thostrec& host, const TSignInHooks& hooks);
