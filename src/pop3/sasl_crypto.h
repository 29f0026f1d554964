#pragma once
// The cryptography of the sign-in mechanisms, through OpenSSL: digests,
// HMAC, PBKDF2, random nonces and base64. Byte strings in, byte strings out.

#include <string>
#include <string_view>

enum class TDigest { Sha1, Sha256, Md5 };

std::string Digest(TDigest kind, std::string_view data);
std::string Hmac(TDigest kind, std::string_view key, std::string_view data);
// PBKDF2 with HMAC of kind; the result is as long as one digest.
std::string Pbkdf2(TDigest kind, std::string_view password, std::string_view salt, int iterations);
// Lower-case hexadecimal.
std::string HexText(std::string_view bytes);
// count bytes from the system's random source; throws if it has none.
std::string RandomBytes(std::size_t count);
// Equal without a timing hint of where they differ.
bool SameSecretBytes(std::string_view a, std::string_view b);

// Standard base64 with padding, no line breaks.
std::string Base64Text(std::string_view bytes);
// Strict: only the standard alphabet, padded to whole groups, no blanks.
// False (and out left unchanged) for anything else.
bool FromBase64Text(std::string_view text, std::string& out);
