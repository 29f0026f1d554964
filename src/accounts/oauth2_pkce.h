#pragma once
// Proof Key for Code Exchange (RFC 7636, S256) and the random strings of a
// sign-in, from the system's CSPRNG.

#include <cstddef>
#include <string>

// byteCount random bytes as unpadded base64url (RFC 4648 section 5).
// Exception when the system has no randomness to give.
std::string RandomUrlSafe(std::size_t byteCount);

// base64url without padding of SHA-256(verifier): the code_challenge.
std::string PkceChallenge(const std::string& verifier);

struct TPkce {
    std::string verifier;   // 43 characters of [A-Za-z0-9-_] (32 random bytes)
    std::string challenge;  // PkceChallenge(verifier)
};

TPkce MakePkce();
