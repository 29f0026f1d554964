/*
 * Turns random bytes or a SHA-256 digest into unpadded base64url; MakePkce derives the challenge
 * from the verifier it has just drawn, so the pair always matches.
 */
#include "accounts/oauth2_pkce.h"

#include "pop3/sasl_crypto.h"

#include <algorithm>

namespace {

// base64url without padding (RFC 4648, section 5), as PKCE and OAuth2 state use.
std::string Base64Url(std::string_view bytes)
{
    std::string text = Base64Text(bytes);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    // 32 bytes give 44 characters ending in one '=', so 43 remain.
    text.erase(text.find_last_not_of('=') + 1);
    return text;
}

}  // namespace

std::string RandomUrlSafe(std::size_t byteCount)
{
    return Base64Url(RandomBytes(byteCount));
}

std::string PkceChallenge(const std::string& verifier)
{
    return Base64Url(Digest(TDigest::Sha256, verifier));
}

TPkce MakePkce()
{
    TPkce pkce;
    pkce.verifier = RandomUrlSafe(32);
    pkce.challenge = PkceChallenge(pkce.verifier);
    return pkce;
}
