/*
 * Wraps OpenSSL for the sign-in code: one-shot digests, HMAC and PBKDF2 chosen by TDigest, random
 * bytes and a constant-time comparison, plus hand-written lower-case hex and padded base64 in both
 * directions. Every function takes and returns raw bytes in std::string, so results may hold zero
 * bytes and are sized by what OpenSSL reports. An OpenSSL failure becomes an Exception through
 * Fail, so callers get either a whole result or a throw. The base64 pair shares one alphabet, and
 * SextetOf is the inverse lookup of kAlphabet.
 */
#include "pop3/sasl_crypto.h"

#include "platform/exception.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

namespace {

// Md5 and any value outside the enum fall through to EVP_md5.
const EVP_MD* Md(TDigest kind)
{
    switch (kind) {
    case TDigest::Sha1:
        return EVP_sha1();
    case TDigest::Sha256:
        return EVP_sha256();
    case TDigest::Md5:
        break;
    }
    return EVP_md5();
}

// Reinterprets the view's characters as the unsigned bytes OpenSSL takes; nothing is copied, so
// the view must outlive the call.
const unsigned char* Bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

[[noreturn]] void Fail(const char* what)
{
    throw Exception(std::string("The sign-in cryptography failed: ") + what);
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 'A'..'Z' give 0..25, 'a'..'z' 26..51, digits 52..61, '+' 62 and '/' 63; -1 marks anything else,
// including '=', which the decoder handles itself.
int SextetOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

std::string Digest(TDigest kind, std::string_view data)
{
    // Sized for the largest digest; size then says how many bytes were written, for example 32 for
    // SHA-256.
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, Md(kind), nullptr) != 1)
        Fail("digest");
    return {reinterpret_cast<const char*>(out.data()), size};
}

std::string Hmac(TDigest kind, std::string_view key, std::string_view data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int size = 0;
    if (HMAC(Md(kind), key.data(), static_cast<int>(key.size()), Bytes(data), data.size(), out.data(), &size) ==
        nullptr)
        Fail("HMAC");
    return {reinterpret_cast<const char*>(out.data()), size};
}

std::string Pbkdf2(TDigest kind, std::string_view password, std::string_view salt, int iterations)
{
    // One digest long (20 bytes for SHA-1, 32 for SHA-256), derived straight into the string's
    // buffer.
    std::string out(static_cast<std::size_t>(EVP_MD_get_size(Md(kind))), '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), Bytes(salt),
                          static_cast<int>(salt.size()), iterations, Md(kind), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        Fail("PBKDF2");
    return out;
}

std::string HexText(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // High nibble first, so byte 0xA7 becomes "a7".
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

std::string RandomBytes(std::size_t count)
{
    std::string out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        Fail("no random source");
    return out;
}

bool SameSecretBytes(std::string_view a, std::string_view b)
{
    // Lengths are compared openly; only the contents are compared in constant time.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Base64Text(std::string_view bytes)
{
    std::string text;
    // Each started group of 3 bytes becomes 4 characters: 4 bytes reserve (4+2)/3*4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
        // A short last group is zero-filled, and with n real bytes only n+1 sextets carry data: n
        // = 1 ends in "==", n = 2 in "=".
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

bool FromBase64Text(std::string_view text, std::string& out)
{
    // Only whole 4-character groups pass, so "" decodes to an empty string and "abc" is refused.
    if (text.size() % 4 != 0)
        return false;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::size_t pad = 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' is padding only in the last group, at position 3, or at position 2 when position
            // 3 is '=' too: "ab==" and "abc=" pass, "ab=c" fails. Each pad still shifts the group
            // so the byte extraction below lines up.
            if (c == '=' && last && k >= 2 && (k == 3 || text[i + 3] == '=')) {
                ++pad;
                group <<= 6;
                continue;
            }
            const int sextet = SextetOf(c);
            // A real character after a pad is refused, keeping pads at the very end.
            if (sextet < 0 || pad > 0)
                return false;
            group = (group << 6) | static_cast<std::uint32_t>(sextet);
        }
        // Each pad drops one output byte: no pad gives 3 bytes, one gives 2, two give 1.
        for (std::size_t k = 0; k < 3 - pad; ++k)
            bytes += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
    }
    // out is written only after every group decoded, so a failure leaves it as it was.
    out = std::move(bytes);
    return true;
}
