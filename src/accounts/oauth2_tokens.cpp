/*
 * Talks to the token endpoint for both grants. ExchangeCode and RefreshAccessToken each build
 * their form and pass it, with the secrets it carries, to Grant. Grant adds the client
 * credentials, posts through PostForm and turns the JSON answer into a TTokenGrant or an
 * EOAuth2Error. Every message that quotes the server or a socket error goes through ProviderText,
 * which masks the secrets and trims the text.
 */
#include "accounts/oauth2_tokens.h"

#include "accounts/oauth2_http.h"
#include "platform/json_fields.h"

#include <charconv>
#include <map>
#include <optional>

namespace {

constexpr std::size_t kMaxProviderText = 200;
// An answer that says nothing of the lifetime is taken as good for this long.
constexpr std::chrono::seconds kAssumedLifetime{3600};

THttpsUrl TokenUrl(const TOAuth2Settings& settings)
{
    // The URL comes from the preset or from oauth2_token_url, so an "other" provider without that
    // key fails here.
    const std::string url = OAuth2EndpointsOf(settings).tokenUrl;
    if (url.empty())
        throw EOAuth2Error(EOAuth2Error::Kind::Settings, "no OAuth2 token URL (oauth2_token_url)");
    const std::optional<THttpsUrl> parsed = ParseHttpsUrl(url);
    if (!parsed)
        throw EOAuth2Error(EOAuth2Error::Kind::Settings, "the OAuth2 token URL must be an https:// address");
    return *parsed;
}

std::chrono::seconds Lifetime(const std::map<std::string, std::string>& fields)
{
    const auto found = fields.find("expires_in");
    if (found == fields.end())
        return kAssumedLifetime;
    long long seconds = 0;
    const std::string& text = found->second;
    // Example: "3599" gives 3599 s; "0", "-5", "abc", an overflowing number or an absent field
    // give the assumed hour; "99999999999" is capped at 366 days.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || seconds <= 0)
        return kAssumedLifetime;
    return std::chrono::seconds(std::min(seconds, 366LL * 24 * 3600));
}

// Posts the grant; the answer's fields, or EOAuth2Error. sent: the secrets
// of the request, kept out of any message.
TTokenGrant Grant(const TOAuth2Settings& settings, TFormFields fields, const std::vector<std::string>& sent,
                  bool refreshing, WaitPump* pump, int limitMs)
{
    const THttpsUrl url = TokenUrl(settings);
    if (settings.clientId.empty())
        throw EOAuth2Error(EOAuth2Error::Kind::Settings, "no OAuth2 client id (oauth2_client_id)");
    fields.emplace_back("client_id", settings.clientId);
    if (!settings.clientSecret.empty())
        fields.emplace_back("client_secret", settings.clientSecret);
    // The client secret is masked too; when it is empty, ProviderText skips it.
    std::vector<std::string> secrets = sent;
    secrets.push_back(settings.clientSecret);

    THttpReply reply;
    try {
        reply = PostForm(url, FormEncode(fields), settings.caFile, limitMs, pump);
    } catch (const ESockError& e) {
        throw EOAuth2Error(EOAuth2Error::Kind::Unreachable,
                           "cannot reach the OAuth2 token endpoint " + url.host + ": " + ProviderText(e.Message(), secrets));
    }
    const auto parsed = JsonObjectFields(reply.body);
    // A body that is not a JSON object gives an empty map, so it ends as a refusal that names the
    // HTTP status.
    const std::map<std::string, std::string> answer = parsed.value_or(std::map<std::string, std::string>{});
    const auto field = [&answer](const char* name) {
        const auto found = answer.find(name);
        return found != answer.end() ? found->second : std::string();
    };
    // A 200 without an access token is still a refusal. refresh_token may be empty here, and
    // SignIn checks for that.
    if (reply.status == 200 && !field("access_token").empty()) {
        TTokenGrant grant;
        grant.accessToken = field("access_token");
        grant.refreshToken = field("refresh_token");
        grant.expiresIn = Lifetime(answer);
        return grant;
    }
    const std::string error = field("error");
    // Only on a refresh does invalid_grant mean the stored token is dead; during a code exchange
    // it stays a plain refusal.
    if (refreshing && error == "invalid_grant")
        throw EOAuth2Error(EOAuth2Error::Kind::Revoked,
                           "the OAuth2 sign-in was revoked or has expired (invalid_grant): sign in again");
    // Example: status 400 with error "invalid_client" and description "bad id" gives
    // "invalid_client: bad id"; with no error field it gives "HTTP status 400".
    std::string why = error.empty() ? "HTTP status " + std::to_string(reply.status) : error;
    const std::string description = field("error_description");
    if (!description.empty())
        why += ": " + description;
    throw EOAuth2Error(EOAuth2Error::Kind::Refused,
                       "the OAuth2 token endpoint refused the request (" + ProviderText(why, secrets) + ")");
}

}  // namespace

std::string ProviderText(const std::string& text, const std::vector<std::string>& secrets)
{
    std::string clean = text;
    for (const std::string& secret : secrets) {
        if (secret.empty())
            continue;
        for (std::size_t at = clean.find(secret); at != std::string::npos; at = clean.find(secret, at))
            clean.replace(at, secret.size(), "...");
    }
    std::string printable;
    for (const char c : clean) {
        // Text is cut at 200 characters with "..." added, and control bytes and bytes outside
        // ASCII become '?'.
        if (printable.size() >= kMaxProviderText)
            return printable + "...";
        printable += c >= ' ' && c < 0x7F ? c : '?';
    }
    return printable;
}

TTokenGrant ExchangeCode(const TOAuth2Settings& settings, const std::string& code, const std::string& verifier,
                         const std::string& redirectUri, WaitPump* pump, int limitMs)
{
    return Grant(settings,
                 {{"grant_type", "authorization_code"},
                  {"code", code},
                  {"redirect_uri", redirectUri},
                  {"code_verifier", verifier}},
                 {code, verifier}, false, pump, limitMs);
}

TTokenGrant RefreshAccessToken(const TOAuth2Settings& settings, const std::string& refreshToken, WaitPump* pump,
                               int limitMs)
{
    // refreshing=true lets Grant read invalid_grant as Revoked.
    return Grant(settings, {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}, {refreshToken},
                 true, pump, limitMs);
}
