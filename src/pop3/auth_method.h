#pragma once
// How the client signs in: the "auth" key of an account.

#include <optional>
#include <string>

enum class TAuthMethod {
    User,         // USER and PASS, as tovik always did
    Auto,         // the strongest the server offers that keeps the password safe
    Plain,        // SASL PLAIN
    ScramSha256,  // SASL SCRAM-SHA-256
    ScramSha1,    // SASL SCRAM-SHA-1
    Apop,         // APOP with the greeting's timestamp
    XOAuth2,      // SASL XOAUTH2 with an OAuth2 access token
    OAuthBearer,  // SASL OAUTHBEARER with an OAuth2 access token
    OAuth2,       // OAUTHBEARER or XOAUTH2, whichever the server offers
};

// The method a value of the "auth" key names (any case, blanks around it
// ignored); an empty value is User. Nothing for a value not understood.
std::optional<TAuthMethod> ParseAuthMethod(const std::string& text);

// The key's value for a method, as the settings file writes it ("user",
// "scram-sha-256", ...).
std::string AuthMethodKeyword(TAuthMethod method);

// Whether the method signs in with an OAuth2 access token instead of a
// password.
bool UsesAccessToken(TAuthMethod method);
