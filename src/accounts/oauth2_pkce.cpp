#include "accounts/oauth2_pkce.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace {

std::string Base64Url(const unsigned char* data, std::size_t size)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned bits = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        for (const int shift : {18, 12, 6, 0})
            out += kAlphabet[(bits >> shift) & 0x3F];
    }
    if (size - i == 1) {
        const unsigned bits = data[i] << 16;
        out += kAlphabet[(bits >> 18) & 0x3F];
        out += kAlphabet[(bits >> 12) & 0x3F];
    } else if (size - i == 2) {
        const unsigned bits = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(bits >> 18) & 0x3F];
        out += kAlphabet[(bits >> 12) & 0x3F];
        out += kAlphabet[(bits >> 6) & 0x3F];
    }
    return out;
}

}  // namespace

std::string RandomUrlSafe(std::size_t byteCount)
{
    std::vector<unsigned char> bytes(byteCount);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes to be had from the system");
    return Base64Url(bytes.data(), bytes.size());
}

std::string PkceChallenge(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return Base64Url(digest, sizeof digest);
}

TPkce MakePkce()
{
    TPkce pkce;
    pkce.verifier = RandomUrlSafe(32);
    pkce.challenge = PkceChallenge(pkce.verifier);
    return pkce;
}
