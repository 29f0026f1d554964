#pragma once
// The sign-in mechanisms: which one an account's "auth" setting picks among
// those a server offers, and the exact messages each one sends.

#include "pop3/auth_method.h"

#include <optional>
#include <string>
#include <vector>

enum class TMechanism { UserPass, Apop, Plain, ScramSha256, ScramSha1, XOAuth2, OAuthBearer };

// The name on the wire ("SCRAM-SHA-256"); "USER/PASS" and "APOP" for the
// two that are POP3 commands.
std::string MechanismName(TMechanism mechanism);

// What the server offers: its CAPA SASL list (names in capitals), whether
// the greeting has an APOP timestamp, and whether the session is protected.
struct TServerOffer {
    std::vector<std::string> sasl;
    bool apop = false;
    bool tls = false;
};

// The mechanism for method (any but User). auto: SCRAM-SHA-256, SCRAM-SHA-1,
// then over TLS only PLAIN or USER/PASS. oauth2: OAUTHBEARER, the standard
// one, else XOAUTH2. EAuthError NotOffered (naming what the server offers)
// or NotSafe.
TMechanism ChooseMechanism(TAuthMethod method, const TServerOffer& offer);

// The mechanism names of CAPA's "SASL ..." line in capitals; nothing for
// any other line.
std::vector<std::string> SaslNamesOf(const std::string& capabilityLine);

// A user name as SCRAM and OAUTHBEARER write it: ',' and '=' as =2C and =3D.
std::string SaslName(const std::string& user);

// PLAIN (RFC 4616): "\0user\0password".
std::string PlainResponse(const std::string& user, const std::string& password);
// XOAUTH2: "user=U\x01auth=Bearer T\x01\x01".
std::string XOAuth2Response(const std::string& user, const std::string& token);
// OAUTHBEARER (RFC 7628): "n,a=U,\x01auth=Bearer T\x01\x01", U a SaslName.
std::string OAuthBearerResponse(const std::string& user, const std::string& token);

// APOP (RFC 1939): the greeting's "<...>" timestamp, nothing when it has none.
std::optional<std::string> ApopTimestamp(const std::string& greeting);
// "APOP user <md5 hex of timestamp + password>".
std::string ApopCommand(const std::string& user, const std::string& timestamp, const std::string& password);

// The error a server's OAuth2 challenge (JSON, RFC 7628 and XOAUTH2 alike)
// carries, as plain text: "status 401, scope https://mail.google.com/".
std::string TokenErrorText(const std::string& json);

// Untrusted server text made fit to show: printable ASCII only (anything
// else becomes '?'), line end dropped, at most 200 characters.
std::string PlainServerText(const std::string& text);
