/*
 * Maps an account's oauth2_* ini keys onto TOAuth2Settings and works out the endpoints a sign-in
 * uses. ReadOAuth2Settings reads the raw keys and parses the provider name. OAuth2EndpointsOf
 * starts from OAuth2Preset of that provider and lays each key that was given over it.
 */
#include "accounts/oauth2_settings.h"

#include "accounts/settings.h"

namespace {

// Lowers ASCII letters only; other bytes, UTF-8 included, pass unchanged, so "Google" and "GOOGLE"
// both match.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

TOAuth2Provider ParseOAuth2Provider(const std::string& text)
{
    const std::string value = Lower(text);
    // An absent or empty key means no provider. Any other unmatched spelling is Unknown, which
    // lets the sign-in quote providerText back.
    if (value.empty())
        return TOAuth2Provider::None;
    if (value == "google")
        return TOAuth2Provider::Google;
    if (value == "microsoft")
        return TOAuth2Provider::Microsoft;
    if (value == "other")
        return TOAuth2Provider::Other;
    return TOAuth2Provider::Unknown;
}

const char* OAuth2ProviderName(TOAuth2Provider provider)
{
    switch (provider) {
    case TOAuth2Provider::Google:
        return "google";
    case TOAuth2Provider::Microsoft:
        return "microsoft";
    case TOAuth2Provider::Other:
        return "other";
    case TOAuth2Provider::None:
    case TOAuth2Provider::Unknown:
        break;
    }
    return "";
}

TOAuth2Endpoints OAuth2Preset(TOAuth2Provider provider)
{
    switch (provider) {
    case TOAuth2Provider::Google:
        return {"https://accounts.google.com/o/oauth2/v2/auth", "https://oauth2.googleapis.com/token",
                "https://mail.google.com/"};
    case TOAuth2Provider::Microsoft:
        return {"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
                "https://login.microsoftonline.com/common/oauth2/v2.0/token",
                "https://outlook.office.com/POP.AccessAsUser.All offline_access"};
    case TOAuth2Provider::Other:
    case TOAuth2Provider::None:
    case TOAuth2Provider::Unknown:
        break;
    }
    // Other, None and Unknown get three empty strings, so every endpoint must then come from the
    // keys.
    return {};
}

TOAuth2Endpoints OAuth2EndpointsOf(const TOAuth2Settings& settings)
{
    TOAuth2Endpoints endpoints = OAuth2Preset(settings.provider);
    // Example: provider google with oauth2_scope set gives Google's auth and token URLs but the
    // given scope.
    if (!settings.authUrl.empty())
        endpoints.authUrl = settings.authUrl;
    if (!settings.tokenUrl.empty())
        endpoints.tokenUrl = settings.tokenUrl;
    if (!settings.scope.empty())
        endpoints.scope = settings.scope;
    return endpoints;
}

TOAuth2Settings ReadOAuth2Settings(const std::string& section)
{
    TOAuth2Settings settings;
    settings.providerText = ReadIniValue(section, "oauth2_provider");
    settings.provider = ParseOAuth2Provider(settings.providerText);
    settings.clientId = ReadIniValue(section, "oauth2_client_id");
    settings.clientSecret = ReadIniValue(section, "oauth2_client_secret");
    settings.authUrl = ReadIniValue(section, "oauth2_auth_url");
    settings.tokenUrl = ReadIniValue(section, "oauth2_token_url");
    settings.scope = ReadIniValue(section, "oauth2_scope");
    settings.caFile = ReadIniValue(section, "oauth2_cafile");
    return settings;
}
