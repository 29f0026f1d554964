#pragma once
// Steering the authorization server of the OAuth2-only Dovecot
// (tests/support/oauth2_server.py) and playing the user's browser.

#include <string>
#include <vector>

// Access tokens of user live this many seconds from now on.
void SetAccessTokenLifetime(const std::string& user, int seconds);
// Every refresh token of user is refused from now on.
void RevokeRefreshTokens(const std::string& user);
// Access tokens of user issued so far count as inactive for Dovecot.
void ExpireAccessTokens(const std::string& user);
// The token endpoint refuses user's requests, quoting what was sent.
void EchoSecretsInErrors(const std::string& user);
// Every token and code the server has issued.
std::vector<std::string> IssuedSecrets();
// The server's request log ("exchange user=U", "refresh user=U", ...).
std::string OAuth2RequestLog();
// How many lines of the request log start with prefix (e.g. "refresh user=u").
int OAuth2Requests(const std::string& prefix);

// Plays the browser: follows url to the authorization server and its redirect
// back to the program; forgedState replaces the redirect's state. Returns
// what the browser script printed. Blocks until done.
std::string FollowInBrowser(const std::string& url, const std::string& forgedState = {});
// The directory holding the tests' xdg-open, for PATH.
std::string TestBrowserDirectory();

// An account section for user on the OAuth2-only Dovecot: host_pop, id,
// port, auth=oauth2 and the oauth2_* keys of the test provider ("key=value\r\n"
// lines, no section header).
std::string OAuth2AccountKeys(const std::string& user);
