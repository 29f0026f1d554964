#include "accounts/oauth2_token.h"

#include "accounts/oauth2_access_token.h"

std::optional<std::string> AccessTokenFor(const Thostrec& host, bool forceRefresh, int commandLimitMs)
{
    if (!host.oauth2TokenCommand.empty()) {
        std::string token;
        try {
            token = SecretFromCommand("oauth2_token_command", host.oauth2TokenCommand, commandLimitMs);
        } catch (const EPasswordError& e) {
            throw EPasswordError(EPasswordError::Kind::NoAccessToken, e.Message());
        }
        if (token.empty())
            throw EPasswordError(EPasswordError::Kind::NoAccessToken, "oauth2_token_command printed no token");
        return token;
    }
    // Signed in with a provider: the cached token while fresh, else one
    // refreshed with the keyring's refresh token.
    if (host.oauth2.provider != TOAuth2Provider::None)
        return OAuth2AccessToken(host, forceRefresh);
    return std::nullopt;
}
