#pragma once
// An account's OAuth2 keys in tovik.ini:
//   oauth2_provider=google|microsoft|other
//   oauth2_client_id=  oauth2_client_secret=  (the secret only where the
//                                               provider issues one)
//   oauth2_auth_url=  oauth2_token_url=  oauth2_scope=  (the provider's
//                                               preset unless given)
//   oauth2_cafile=    trust only these certificates for the endpoints (a
//                     provider of one's own with a private CA)

#include <string>

enum class TOAuth2Provider { None, Google, Microsoft, Other, Unknown };

struct TOAuth2Settings {
    TOAuth2Provider provider = TOAuth2Provider::None;
    std::string providerText;  // oauth2_provider as written
    std::string clientId;
    std::string clientSecret;
    std::string authUrl;  // as written; empty: the provider's
    std::string tokenUrl;
    std::string scope;
    std::string caFile;
};

// What a sign-in and a refresh use: the provider's presets, each replaced by
// the key given for it.
struct TOAuth2Endpoints {
    std::string authUrl;
    std::string tokenUrl;
    std::string scope;
};

TOAuth2Provider ParseOAuth2Provider(const std::string& text);
// "google", "microsoft", "other"; "" for None and Unknown.
const char* OAuth2ProviderName(TOAuth2Provider provider);
TOAuth2Endpoints OAuth2EndpointsOf(const TOAuth2Settings& settings);
// The presets of a provider (empty for other).
TOAuth2Endpoints OAuth2Preset(TOAuth2Provider provider);

// The keys of one account's section; called while LoadSettings reads the file.
TOAuth2Settings ReadOAuth2Settings(const std::string& section);
