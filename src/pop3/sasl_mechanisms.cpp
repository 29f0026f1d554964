/*
 * Decides which sign-in mechanism to use and builds each one's client messages. ChooseMechanism
 * weighs the configured TAuthMethod against a TServerOffer assembled from CAPA (SaslNamesOf), the
 * greeting (ApopTimestamp) and the TLS state, and throws EAuthError when nothing fits. The
 * response builders return raw bytes that the caller base64-encodes for AUTH. Server text headed
 * for messages goes through PlainServerText, and OAuth error JSON is first reduced to a few fields
 * by TokenErrorText.
 */
#include "pop3/sasl_mechanisms.h"

#include "mime/header_fields.h"
#include "pop3/auth_error.h"
#include "pop3/sasl_crypto.h"

#include <algorithm>
#include <sstream>

namespace {

constexpr std::size_t kShownTextLimit = 200;

// Exact, case-sensitive match; SaslNamesOf upper-cases the names, so they agree with
// MechanismName.
bool Offers(const TServerOffer& offer, const std::string& name)
{
    return std::find(offer.sasl.begin(), offer.sasl.end(), name) != offer.sasl.end();
}

// SASL names in order, then APOP when the greeting allows it, for example "PLAIN SCRAM-SHA-1
// APOP"; empty when nothing is offered.
std::string OfferedList(const TServerOffer& offer)
{
    std::string list;
    for (const std::string& name : offer.sasl)
        list += (list.empty() ? "" : " ") + name;
    if (offer.apop)
        list += (list.empty() ? "" : " ") + std::string("APOP");
    return list;
}

std::string OffersText(const std::string& list)
{
    return list.empty() ? "it offers no SASL mechanism" : "it offers " + list;
}

// The JSON string or number value of key at the top level of a small object;
// no nesting is needed for these errors. Empty when absent.
std::string JsonValue(const std::string& json, const std::string& key)
{
    const std::string quoted = "\"" + key + "\"";
    std::size_t at = json.find(quoted);
    if (at == std::string::npos)
        return {};
    // Only the first occurrence of the quoted key is used; when anything but ':' follows it, for
    // example because it appeared as a value, the key counts as absent.
    at = json.find_first_not_of(" \t\r\n", at + quoted.size());
    if (at == std::string::npos || json[at] != ':')
        return {};
    at = json.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string::npos)
        return {};
    std::string value;
    if (json[at] == '"') {
        // A backslash makes the next character literal, so an escaped quote is kept; other escapes
        // keep only the character after the backslash, so \n yields n.
        for (std::size_t i = at + 1; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] == '\\' && i + 1 < json.size())
                ++i;
            value += json[i];
        }
        return value;
    }
    // Unquoted values such as numbers run to the next ',', '}' or space: "status": 401} gives 401.
    for (std::size_t i = at; i < json.size() && json[i] != ',' && json[i] != '}' && json[i] != ' '; ++i)
        value += json[i];
    return value;
}

}  // namespace

std::string MechanismName(TMechanism mechanism)
{
    switch (mechanism) {
    case TMechanism::UserPass:
        return "USER/PASS";
    case TMechanism::Apop:
        return "APOP";
    case TMechanism::Plain:
        return "PLAIN";
    case TMechanism::ScramSha256:
        return "SCRAM-SHA-256";
    case TMechanism::ScramSha1:
        return "SCRAM-SHA-1";
    case TMechanism::XOAuth2:
        return "XOAUTH2";
    case TMechanism::OAuthBearer:
        // OAuthBearer and any out-of-range value end as "OAUTHBEARER".
        break;
    }
    return "OAUTHBEARER";
}

TMechanism ChooseMechanism(TAuthMethod method, const TServerOffer& offer)
{
    const std::string offered = OfferedList(offer);
    // Builds the error without throwing it; callers throw it, and both the wanted name and the
    // offered list go into EAuthError.
    const auto notOffered = [&](const std::string& wanted) {
        return EAuthError(EAuthError::Kind::NotOffered,
                          "The server does not offer " + wanted + " (" + OffersText(offered) + ")", wanted, offered);
    };
    // Returns the mechanism only when its wire name is in offer.sasl.
    const auto named = [&](TMechanism mechanism) {
        if (!Offers(offer, MechanismName(mechanism)))
            throw notOffered(MechanismName(mechanism));
        return mechanism;
    };
    switch (method) {
    case TAuthMethod::User:
        return TMechanism::UserPass;
    case TAuthMethod::Apop:
        // APOP depends only on the greeting's timestamp, not on CAPA.
        if (!offer.apop)
            throw notOffered("APOP");
        return TMechanism::Apop;
    case TAuthMethod::Plain:
        return named(TMechanism::Plain);
    case TAuthMethod::ScramSha256:
        return named(TMechanism::ScramSha256);
    case TAuthMethod::ScramSha1:
        return named(TMechanism::ScramSha1);
    case TAuthMethod::XOAuth2:
        return named(TMechanism::XOAuth2);
    case TAuthMethod::OAuthBearer:
        return named(TMechanism::OAuthBearer);
    case TAuthMethod::OAuth2:
        // When both are offered, OAUTHBEARER wins.
        if (Offers(offer, "OAUTHBEARER"))
            return TMechanism::OAuthBearer;
        if (Offers(offer, "XOAUTH2"))
            return TMechanism::XOAuth2;
        throw notOffered("OAUTHBEARER or XOAUTH2");
    case TAuthMethod::Auto:
        break;
    }
    // Auto, and any value the switch did not return for, prefers SCRAM, which never sends the
    // password: SHA-256 first, then SHA-1.
    if (Offers(offer, "SCRAM-SHA-256"))
        return TMechanism::ScramSha256;
    if (Offers(offer, "SCRAM-SHA-1"))
        return TMechanism::ScramSha1;
    // The remaining choices expose the password, so without TLS the error is NotSafe, naming
    // SCRAM-SHA-256 as the wanted mechanism.
    if (!offer.tls)
        throw EAuthError(EAuthError::Kind::NotSafe,
                         "No sign-in method keeps the password from travelling in the clear: the connection has no "
                         "TLS, and the server offers no SCRAM (" +
                             OffersText(offered) + ")",
                         "SCRAM-SHA-256", offered);
    // Over TLS: PLAIN if offered, else the USER/PASS commands, which need no offer.
    return Offers(offer, "PLAIN") ? TMechanism::Plain : TMechanism::UserPass;
}

std::vector<std::string> SaslNamesOf(const std::string& capabilityLine)
{
    std::istringstream words(capabilityLine);
    std::string word;
    // The first word must be SASL in any case. The rest are upper-cased in ASCII only, so "sasl
    // plain scram-sha-1" gives PLAIN and SCRAM-SHA-1.
    if (!(words >> word) || mime::AsciiLower(word) != "sasl")
        return {};
    std::vector<std::string> names;
    while (words >> word) {
        std::string name = word;
        for (char& c : name)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        names.push_back(std::move(name));
    }
    return names;
}

std::string SaslName(const std::string& user)
{
    std::string name;
    for (const char c : user)
        name += c == ',' ? std::string("=2C") : c == '=' ? std::string("=3D") : std::string(1, c);
    return name;
}

std::string PlainResponse(const std::string& user, const std::string& password)
{
    // An empty authorization identity, then user and password, each preceded by a NUL.
    // std::string(1, '\0') is used because a "\0" literal would end the string.
    return std::string(1, '\0') + user + std::string(1, '\0') + password;
}

std::string XOAuth2Response(const std::string& user, const std::string& token)
{
    // Each field ends in \x01 and the message in a second \x01; the user is not escaped here,
    // unlike in OAUTHBEARER.
    return "user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01";
}

std::string OAuthBearerResponse(const std::string& user, const std::string& token)
{
    // The header "n,a=...," declares no channel binding and names the user, escaped by SaslName.
    return "n,a=" + SaslName(user) + ",\x01" + "auth=Bearer " + token + "\x01\x01";
}

std::optional<std::string> ApopTimestamp(const std::string& greeting)
{
    const std::size_t open = greeting.find('<');
    if (open == std::string::npos)
        return std::nullopt;
    const std::size_t close = greeting.find('>', open);
    // Only the first '<' and the next '>' after it count, and at least one character must lie
    // between them, so "<>" gives nothing.
    if (close == std::string::npos || close == open + 1)
        return std::nullopt;
    const std::string stamp = greeting.substr(open, close - open + 1);
    // The stamp, brackets included, may hold no blank or line end; it is later hashed exactly as
    // found.
    if (stamp.find_first_of(" \t\r\n") != std::string::npos)
        return std::nullopt;
    return stamp;
}

std::string ApopCommand(const std::string& user, const std::string& timestamp, const std::string& password)
{
    // MD5 of the bracketed timestamp followed directly by the password, as 32 lower-case hex
    // digits.
    return "APOP " + user + " " + HexText(Digest(TDigest::Md5, timestamp + password));
}

std::string TokenErrorText(const std::string& json)
{
    std::string text;
    // Takes status, scope and schemes in that order, skipping absent ones, for example "status
    // 401, scope x"; when none is found, the raw JSON is shown instead, still sanitized.
    for (const char* key : {"status", "scope", "schemes"}) {
        const std::string value = JsonValue(json, key);
        if (!value.empty())
            text += (text.empty() ? "" : ", ") + std::string(key) + " " + value;
    }
    return PlainServerText(text.empty() ? json : text);
}

std::string PlainServerText(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\r' || c == '\n')
            break;
        // Reading stops at the first line end. When a 201st character arrives, the 200 already
        // kept are returned with "...", so text of exactly 200 characters shows no ellipsis.
        if (shown.size() == kShownTextLimit)
            return shown + "...";
        // Bytes outside 0x20..0x7E, each byte of multi-byte UTF-8 among them, become '?'.
        shown += c >= ' ' && c <= '~' ? c : '?';
    }
    return shown;
}
