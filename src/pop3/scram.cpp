/*
 * Implements the client half of a SCRAM exchange without channel binding. The calls come in order:
 * ClientFirst gives the opening message. ClientFinal parses the server's first message, derives
 * keys from the password and returns the proof, storing the signature the server should send back.
 * ServerFinalValid checks the server's last message against that stored value.
 * expectedServerSignature_ links the last two calls and stays empty until ClientFinal succeeds, so
 * ServerFinalValid refuses anything before then.
 */
#include "pop3/scram.h"

#include "pop3/sasl_mechanisms.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace {

// The first message without its "n,," header; the auth message repeats it, so both uses share this
// builder.
std::string ClientFirstBare(const std::string& user, const std::string& nonce)
{
    return "n=" + SaslName(user) + ",r=" + nonce;
}

// The value of attribute "a=" at the start of a comma-separated part.
struct TAttribute {
    char name = 0;
    std::string value;
};

// Splits at every comma, including a trailing one: "r=x," yields a second, empty part that fails
// the check. An empty message, or any part without a one-letter name and '=', voids the whole
// message and returns an empty list.
std::vector<TAttribute> Attributes(const std::string& message)
{
    std::vector<TAttribute> parts;
    std::size_t from = 0;
    while (from <= message.size()) {
        const std::size_t comma = std::min(message.find(',', from), message.size());
        const std::string part = message.substr(from, comma - from);
        if (part.size() < 2 || part[1] != '=')
            return {};
        parts.push_back({part[0], part.substr(2)});
        from = comma + 1;
    }
    return parts;
}

// The result is as long as a; positions past the end of b stay zero.
std::string XorBytes(const std::string& a, const std::string& b)
{
    std::string out(a.size(), '\0');
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out[i] = static_cast<char>(a[i] ^ b[i]);
    return out;
}

}  // namespace

TScramClient::TScramClient(TDigest digest, std::string user, std::string password, std::string nonce)
    : digest_(digest), user_(std::move(user)), password_(std::move(password)), nonce_(std::move(nonce))
{
}

std::string TScramClient::ClientFirst() const
{
    return "n,," + ClientFirstBare(user_, nonce_);
}

std::optional<std::string> TScramClient::ClientFinal(const std::string& serverFirst)
{
    // r=nonce,s=salt,i=count[,extensions]; a mandatory extension (m=) we do
    // not know must end the exchange.
    const std::vector<TAttribute> parts = Attributes(serverFirst);
    // r, s and i must come first, in that order; attributes after them are accepted unchecked.
    if (parts.size() < 3 || parts[0].name != 'r' || parts[1].name != 's' || parts[2].name != 'i')
        return std::nullopt;
    const std::string& nonce = parts[0].value;
    // The server nonce must begin with ours and add at least one character: "abc" answering our
    // "abc" is refused.
    if (nonce.size() <= nonce_.size() || nonce.compare(0, nonce_.size(), nonce_) != 0)
        return std::nullopt;
    std::string salt;
    if (!FromBase64Text(parts[1].value, salt) || salt.empty())
        return std::nullopt;
    int iterations = 0;
    const std::string& count = parts[2].value;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), iterations);
    // from_chars must consume the whole value, so "4096x", "+4096" and "" fail; the count must lie
    // in 1..kMaxScramIterations.
    if (error != std::errc() || end != count.data() + count.size() || iterations < 1 ||
        iterations > kMaxScramIterations)
        return std::nullopt;

    const std::string withoutProof = "c=" + Base64Text("n,,") + ",r=" + nonce;
    // Client-first-bare, server-first and the final message without its proof, joined by commas.
    // Both signatures are HMACs of this, so a change in any of the three breaks the proof.
    const std::string authMessage = ClientFirstBare(user_, nonce_) + "," + serverFirst + "," + withoutProof;
    // Key chain: ClientKey = HMAC(salted, "Client Key"), StoredKey = H(ClientKey). The proof is
    // ClientKey XOR HMAC(StoredKey, AuthMessage), from which the server recovers ClientKey without
    // the password.
    const std::string salted = Pbkdf2(digest_, password_, salt, iterations);
    const std::string clientKey = Hmac(digest_, salted, "Client Key");
    const std::string storedKey = Digest(digest_, clientKey);
    const std::string clientSignature = Hmac(digest_, storedKey, authMessage);
    // Stored for ServerFinalValid: the HMAC of AuthMessage under ServerKey = HMAC(salted, "Server
    // Key").
    expectedServerSignature_ = Hmac(digest_, Hmac(digest_, salted, "Server Key"), authMessage);
    return withoutProof + ",p=" + Base64Text(XorBytes(clientKey, clientSignature));
}

bool TScramClient::ServerFinalValid(const std::string& serverFinal) const
{
    // Empty means ClientFinal has not succeeded, so there is nothing to verify against.
    if (expectedServerSignature_.empty() || serverFinal.rfind("v=", 0) != 0)
        return false;
    std::string signature;
    // Takes the text after "v=" up to the first comma, so "v=abc,x=1" checks "abc".
    const std::string text = serverFinal.substr(2, serverFinal.find(',') == std::string::npos
                                                       ? std::string::npos
                                                       : serverFinal.find(',') - 2);
    // Compared in constant time, so timing reveals nothing about how much of the signature
    // matched.
    return FromBase64Text(text, signature) && SameSecretBytes(signature, expectedServerSignature_);
}

std::string NewScramNonce()
{
    // 18 bytes encode to exactly 24 base64 characters, with no '=' and no ',', as ClientFirst
    // needs.
    return Base64Text(RandomBytes(18));
}
