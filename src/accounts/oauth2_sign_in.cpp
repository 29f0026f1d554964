/*
 * Runs one browser sign-in from start to end. CheckSettings refuses an account that cannot sign in
 * before anything is opened. SignIn then draws the PKCE pair and the state, starts the loopback
 * listener, builds the authorization URL for its redirect URI and waits in the pump. The query the
 * browser brings back is checked for the state and for an error before the code is exchanged. The
 * refresh token is stored in the keyring before the grant reaches the access-token cache, so a
 * failed store leaves nothing cached.
 */
#include "accounts/oauth2_sign_in.h"

#include "accounts/keyring.h"
#include "accounts/oauth2_access_token.h"
#include "accounts/oauth2_http.h"
#include "accounts/oauth2_pkce.h"
#include "accounts/oauth2_redirect.h"
#include "accounts/oauth2_tokens.h"

#include <algorithm>
#include <optional>

namespace {

// Waiting for a refresh token may take a keyring prompt's time.
constexpr int kStoreLimitMs = 60000;

EOAuth2Error SettingsError(const std::string& why)
{
    return EOAuth2Error(EOAuth2Error::Kind::Settings, why);
}

// The checks run in order: provider, then server and user, then client id, then both URLs; the
// message names the first thing missing.
void CheckSettings(const Thostrec& host)
{
    const TOAuth2Settings& settings = host.oauth2;
    if (settings.provider == TOAuth2Provider::None)
        throw SettingsError("no OAuth2 provider (oauth2_provider=google, microsoft or other)");
    if (settings.provider == TOAuth2Provider::Unknown)
        throw SettingsError("unknown OAuth2 provider '" + settings.providerText +
                            "' (use google, microsoft or other)");
    if (host.popServer.empty() || host.userId.empty())
        throw SettingsError("the account needs host_pop and id before it can sign in");
    if (settings.clientId.empty())
        throw SettingsError("no OAuth2 client id (oauth2_client_id)");
    const TOAuth2Endpoints endpoints = OAuth2EndpointsOf(settings);
    if (!ParseHttpsUrl(endpoints.authUrl))
        throw SettingsError("the OAuth2 authorization URL must be an https:// address (oauth2_auth_url)");
    if (!ParseHttpsUrl(endpoints.tokenUrl))
        throw SettingsError("the OAuth2 token URL must be an https:// address (oauth2_token_url)");
}

std::optional<std::string> Field(const std::vector<std::pair<std::string, std::string>>& query, const char* name)
{
    // The first field of that name counts, matching FormDecode's rule for repeated names.
    const auto found = std::find_if(query.begin(), query.end(), [name](const auto& f) { return f.first == name; });
    if (found == query.end())
        return std::nullopt;
    return found->second;
}

}  // namespace

std::string AuthorizationUrl(const TOAuth2Settings& settings, const std::string& redirectUri,
                             const std::string& state, const std::string& challenge, const std::string& loginHint)
{
    const TOAuth2Endpoints endpoints = OAuth2EndpointsOf(settings);
    TFormFields fields = {{"response_type", "code"},
                          {"client_id", settings.clientId},
                          {"redirect_uri", redirectUri},
                          {"state", state},
                          {"code_challenge", challenge},
                          {"code_challenge_method", "S256"}};
    if (!endpoints.scope.empty())
        fields.emplace_back("scope", endpoints.scope);
    if (!loginHint.empty())
        fields.emplace_back("login_hint", loginHint);
    // Google hands out a refresh token only when asked for offline access.
    if (settings.provider == TOAuth2Provider::Google)
        fields.emplace_back("access_type", "offline");
    const char separator = endpoints.authUrl.find('?') == std::string::npos ? '?' : '&';
    return endpoints.authUrl + separator + FormEncode(fields);
}

void SignIn(const Thostrec& host, const TSignInHooks& hooks)
{
    CheckSettings(host);
    const TPkce pkce = MakePkce();
    const std::string state = RandomUrlSafe(16);
    TRedirectListener listener;
    const std::string url = AuthorizationUrl(host.oauth2, listener.RedirectUri(), state, pkce.challenge, host.userId);
    // With no openBrowser hook nothing is tried and opened stays false, so showUrl serves as the
    // fallback.
    const bool opened = hooks.openBrowser && hooks.openBrowser(url);
    if (!opened && hooks.showUrl)
        hooks.showUrl(url);

    // hooks.pump, possibly null, is what reaches ExchangeCode, so with no hook the exchange uses
    // PostForm's own poll() pump rather than the default one.
    WaitPump& pump = hooks.pump != nullptr ? *hooks.pump : DefaultWaitPump();
    const TRedirectListener::TResult result = listener.Wait(pump, hooks.timeoutMs);
    if (result.end == TRedirectListener::End::Cancelled)
        throw EOAuth2Error(EOAuth2Error::Kind::TimedOut, "the sign-in was cancelled");
    if (result.end == TRedirectListener::End::TimedOut)
        throw EOAuth2Error(EOAuth2Error::Kind::TimedOut,
                           "the browser did not come back within " + std::to_string(hooks.timeoutMs / 1000) + " s");
    // Only the browser we sent knows the state: anything else is not our sign-in.
    if (Field(result.query, "state") != state)
        throw EOAuth2Error(EOAuth2Error::Kind::StateMismatch,
                           "the browser came back with another state: not this sign-in, refused");
    // Because the state is checked first, an error is reported as the provider's only when it
    // carries this sign-in's state.
    if (const std::optional<std::string> error = Field(result.query, "error")) {
        const std::string description = Field(result.query, "error_description").value_or("");
        throw EOAuth2Error(EOAuth2Error::Kind::Denied,
                           "the provider turned the sign-in down (" +
                               ProviderText(*error + (description.empty() ? "" : ": " + description), {}) + ")");
    }
    // Without an error the listener only ended the wait because a code field was present, so one
    // is found here.
    const std::string code = Field(result.query, "code").value_or("");
    const TTokenGrant grant = ExchangeCode(host.oauth2, code, pkce.verifier, listener.RedirectUri(), hooks.pump);
    if (grant.refreshToken.empty())
        throw EOAuth2Error(EOAuth2Error::Kind::Refused,
                           "the provider gave no refresh token (Microsoft needs the scope offline_access)");
    const TKeyringResult kept = KeyringStore(TKeyringEntry::OAuth2RefreshToken, host.popServer, host.userId,
                                             grant.refreshToken, kStoreLimitMs);
    if (kept.status != TKeyringStatus::Ok)
        throw EOAuth2Error(EOAuth2Error::Kind::Keyring,
                           "cannot keep the OAuth2 refresh token: " + KeyringProblemText(kept));
    RememberAccessToken(host, grant);
}
