/*
 * Translates between an account's auth keyword and TAuthMethod through one keyword table read both
 * ways. Parsing trims and lowercases first, maps an empty value to User and gives nothing for an
 * unknown word. The reverse lookup falls back to "user".
 */
#include "pop3/auth_method.h"

#include "mime/header_fields.h"

#include <array>
#include <utility>

namespace {

// Each method appears once, so AuthMethodKeyword followed by ParseAuthMethod gives back every
// listed method.
constexpr std::array<std::pair<TAuthMethod, const char*>, 9> kKeywords{{
    {TAuthMethod::User, "user"},
    {TAuthMethod::Auto, "auto"},
    {TAuthMethod::Plain, "plain"},
    {TAuthMethod::ScramSha256, "scram-sha-256"},
    {TAuthMethod::ScramSha1, "scram-sha-1"},
    {TAuthMethod::Apop, "apop"},
    {TAuthMethod::XOAuth2, "xoauth2"},
    {TAuthMethod::OAuthBearer, "oauthbearer"},
    {TAuthMethod::OAuth2, "oauth2"},
}};

}  // namespace

std::optional<TAuthMethod> ParseAuthMethod(const std::string& text)
{
    const std::string value = mime::AsciiLower(mime::Trimmed(text));
    if (value.empty())
        return TAuthMethod::User;
    for (const auto& [method, keyword] : kKeywords)
        if (value == keyword)
            return method;
    return std::nullopt;
}

std::string AuthMethodKeyword(TAuthMethod method)
{
    for (const auto& [known, keyword] : kKeywords)
        if (known == method)
            return keyword;
    return "user";
}

bool UsesAccessToken(TAuthMethod method)
{
    return method == TAuthMethod::XOAuth2 || method == TAuthMethod::OAuthBearer || method == TAuthMethod::OAuth2;
}
