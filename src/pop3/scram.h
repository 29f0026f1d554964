#pragma once
// The client side of SCRAM (SCRAM-SHA-1, SCRAM-SHA-256) without channel
// binding: the password never travels, and the server proves at the end that
// it knows it too.

#include "pop3/sasl_crypto.h"

#include <optional>
#include <string>

class TScramClient {
public:
    // nonce: printable, without ','; fresh random bytes in real use.
    TScramClient(TDigest digest, std::string user, std::string password, std::string nonce);

    // "n,,n=user,r=nonce"
    std::string ClientFirst() const;
    // The client's final message for the server's first one, or nothing when
    // that message is malformed, carries an extension we must refuse, does
    // not extend our nonce, or asks for an iteration count out of bounds.
    std::optional<std::string> ClientFinal(const std::string& serverFirst);
    // True only for "v=" with the signature the password gives.
    bool ServerFinalValid(const std::string& serverFinal) const;

private:
    TDigest digest_;
    std::string user_;
    std::string password_;
    std::string nonce_;
    std::string expectedServerSignature_;
};

// Iteration counts beyond this are refused: a server could make the client
// work for minutes.
inline constexpr int kMaxScramIterations = 1'000'000;

// A nonce for ClientFirst: 24 base64 characters from 18 random bytes.
std::string NewScramNonce();
