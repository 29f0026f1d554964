#include "accounts/oauth2_access_token.h"

#include "accounts/keyring.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// A token is used until this long before it expires (half its life for
// short-lived ones), so that it never expires between the check and AUTH.
constexpr std::chrono::seconds kRefreshMargin{60};

struct TCached {
    std::string token;
    Clock::time_point freshUntil;
};

std::mutex CacheMutex;
std::map<std::string, TCached>& Cache()
{
    static std::map<std::string, TCached> cache;
    return cache;
}

// One entry per account and client: a token of another client id or
// endpoint is not this account's.
std::string CacheKey(const Thostrec& host)
{
    return host.popServer + '\n' + host.userId + '\n' + host.oauth2.clientId + '\n' +
           OAuth2EndpointsOf(host.oauth2).tokenUrl;
}

void Remember(const std::string& key, const TTokenGrant& grant)
{
    const auto margin = std::min<std::chrono::seconds>(kRefreshMargin, grant.expiresIn / 2);
    const std::lock_guard lock(CacheMutex);
    Cache()[key] = {grant.accessToken, Clock::now() + grant.expiresIn - margin};
}

EOAuth2Error KeyringFailure(const TKeyringResult& result, const std::string& doing)
{
    if (result.status == TKeyringStatus::NotFound)
        return EOAuth2Error(EOAuth2Error::Kind::NotSignedIn,
                            "not signed in with OAuth2: no refresh token in the keyring (sign in first)");
    return EOAuth2Error(EOAuth2Error::Kind::Keyring, doing + ": " + KeyringProblemText(result));
}

}  // namespace

std::string OAuth2AccessToken(const Thostrec& host, bool forceRefresh, WaitPump* pump)
{
    const std::string key = CacheKey(host);
    if (!forceRefresh) {
        const std::lock_guard lock(CacheMutex);
        const auto found = Cache().find(key);
        if (found != Cache().end() && Clock::now() < found->second.freshUntil)
            return found->second.token;
    }
    const TKeyringResult stored = KeyringLookup(TKeyringEntry::OAuth2RefreshToken, host.popServer, host.userId);
    if (stored.status != TKeyringStatus::Ok)
        throw KeyringFailure(stored, "cannot read the OAuth2 refresh token");
    TTokenGrant grant;
    try {
        grant = RefreshAccessToken(host.oauth2, stored.secret, pump);
    } catch (const EOAuth2Error&) {
        const std::lock_guard lock(CacheMutex);
        Cache().erase(key);
        throw;
    }
    // A provider that rotates refresh tokens sends a new one with each refresh.
    if (!grant.refreshToken.empty() && grant.refreshToken != stored.secret) {
        const TKeyringResult kept =
            KeyringStore(TKeyringEntry::OAuth2RefreshToken, host.popServer, host.userId, grant.refreshToken);
        if (kept.status != TKeyringStatus::Ok)
            throw KeyringFailure(kept, "cannot keep the new OAuth2 refresh token");
    }
    Remember(key, grant);
    return grant.accessToken;
}

void RememberAccessToken(const Thostrec& host, const TTokenGrant& grant)
{
    Remember(CacheKey(host), grant);
}

void ForgetAccessTokens()
{
    const std::lock_guard lock(CacheMutex);
    Cache().clear();
}
