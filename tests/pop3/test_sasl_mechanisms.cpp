// The sign-in mechanisms without a server: the SCRAM computations against the
// published test vectors, the exact bytes of each initial response, APOP's
// digest, and which mechanism an "auth" setting picks from a server's offer.

#include "pop3/auth_error.h"
#include "pop3/auth_method.h"
#include "pop3/sasl_crypto.h"
#include "pop3/sasl_mechanisms.h"
#include "pop3/scram.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One complete exchange. The nonce is fixed, so every message the client builds can be compared
// byte for byte.
struct ScramVector {
    const char* what;
    TDigest digest;
    const char* nonce;
    const char* clientFirst;
    const char* serverFirst;
    const char* clientFinal;
    const char* serverFinal;
};

// RFC 5802 section 5 (SHA-1) and RFC 7677 section 3 (SHA-256): user "user",
// password "pencil".
const ScramVector kScramVectors[] = {
    {"RFC 5802", TDigest::Sha1, "fyko+d2lbbFgONRv9qkxdawL", "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL",
     "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
     "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
     "v=rmF9pqV8S7suAoZWja4dJRkFsKQ="},
    {"RFC 7677", TDigest::Sha256, "rOprNGfwEbeRWgbNEkqO", "n,,n=user,r=rOprNGfwEbeRWgbNEkqO",
     "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
     "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
     "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
};

// ServerFinalValid stays false until ClientFinal has seen the server's first message, since there
// is nothing to compare against before that.
TEST(Scram, ThePublishedVectorsComeOutExactly)
{
    for (const ScramVector& v : kScramVectors) {
        SCOPED_TRACE(v.what);
        TScramClient scram(v.digest, "user", "pencil", v.nonce);
        EXPECT_EQ(scram.ClientFirst(), v.clientFirst);
        EXPECT_FALSE(scram.ServerFinalValid(v.serverFinal));  // nothing to check against yet
        EXPECT_EQ(scram.ClientFinal(v.serverFirst), v.clientFinal);
        EXPECT_TRUE(scram.ServerFinalValid(v.serverFinal));
        // One bit off, cut short, an error, or nothing: not the server we want.
        std::string flipped = v.serverFinal;
        // Index 3 is the second character of the signature after "v=": in the SHA-1 vector 'm'
        // becomes 'A', and in the SHA-256 vector 'r' becomes 'A'.
        flipped[3] = flipped[3] == 'A' ? 'B' : 'A';
        for (const std::string& bad : {flipped, std::string("v=") + "AAAA", std::string("e=invalid-proof"),
                                       std::string()})
            EXPECT_FALSE(scram.ServerFinalValid(bad)) << bad;
    }
}

// Every rejected server-first message yields no client-final message, and afterwards no
// server-final message is accepted either.
TEST(Scram, AServerFirstMessageThatCannotBeTrustedEndsTheExchange)
{
    // With "abc" as the client nonce, "abcdef" extends it, "xyzdef" does not start with it, and
    // "abc" alone adds nothing, so only the first is acceptable.
    const std::string nonce = "abc";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"the nonce is not ours", "r=xyzdef,s=QSXCR+Q6sek8bf92,i=4096"},
        {"the nonce is not extended", "r=abc,s=QSXCR+Q6sek8bf92,i=4096"},
        {"a mandatory extension first", "m=ext,r=abcdef,s=QSXCR+Q6sek8bf92,i=4096"},
        {"salt not base64", "r=abcdef,s=*salt*,i=4096"},
        {"no iteration count", "r=abcdef,s=QSXCR+Q6sek8bf92"},
        {"zero iterations", "r=abcdef,s=QSXCR+Q6sek8bf92,i=0"},
        {"iterations past the bound", "r=abcdef,s=QSXCR+Q6sek8bf92,i=" + std::to_string(kMaxScramIterations + 1)},
        {"iterations not a number", "r=abcdef,s=QSXCR+Q6sek8bf92,i=4096x"},
        {"empty", ""},
    };
    for (const auto& [what, serverFirst] : cases) {
        TScramClient scram(TDigest::Sha256, "user", "pencil", nonce);
        EXPECT_EQ(scram.ClientFinal(serverFirst), std::nullopt) << what;
        EXPECT_FALSE(scram.ServerFinalValid("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=")) << what;
    }
    // Extensions after the count are allowed.
    TScramClient scram(TDigest::Sha256, "user", "pencil", nonce);
    // One iteration is accepted, so the lower bound for the count is 1.
    EXPECT_NE(scram.ClientFinal("r=abcdef,s=QSXCR+Q6sek8bf92,i=1,x=later"), std::nullopt);
}

// Two calls give different 24-character nonces. Neither may hold a comma, because commas separate
// the message's attributes.
TEST(Scram, NoncesAreFreshAndFitTheMessage)
{
    const std::string a = NewScramNonce();
    const std::string b = NewScramNonce();
    EXPECT_EQ(a.size(), 24U);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find(','), std::string::npos);
}

// PLAIN is NUL, user, NUL, password. Both OAuth forms separate their fields with \x01 and end with
// two of them.
TEST(SaslResponses, EachMechanismSendsExactlyTheseBytes)
{
    using namespace std::string_literals;
    EXPECT_EQ(PlainResponse("joe", "secret"), "\0joe\0secret"s);
    // The literal is split after \x01 because the hex escape would otherwise take the following
    // "a" as part of its value.
    EXPECT_EQ(XOAuth2Response("joe@example.com", "ya29.tok"), "user=joe@example.com\x01" "auth=Bearer ya29.tok\x01\x01"s);
    EXPECT_EQ(OAuthBearerResponse("joe@example.com", "tok"), "n,a=joe@example.com,\x01" "auth=Bearer tok\x01\x01"s);
    // The GS2 header cannot be broken by the user name.
    EXPECT_EQ(OAuthBearerResponse("a,b=c", "tok"), "n,a=a=2Cb=3Dc,\x01" "auth=Bearer tok\x01\x01"s);
    TScramClient scram(TDigest::Sha1, "a,b=c", "pw", "n0nce");
    // SCRAM's n= attribute escapes the name the same way.
    EXPECT_EQ(scram.ClientFirst(), "n,,n=a=2Cb=3Dc,r=n0nce");
}

// The timestamp is the angle-bracketed text of the greeting, brackets included.
TEST(Apop, TheGreetingsTimestampAndTheDigestOfRfc1939)
{
    const std::string greeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n";
    ASSERT_EQ(ApopTimestamp(greeting), "<1896.697170952@dbc.mtview.ca.us>");
    EXPECT_EQ(ApopCommand("mrose", "<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
              "APOP mrose c4c9334bac560ecc979e58001b3e22fb");
    // No brackets, empty brackets, no closing bracket, or a space inside: none of these counts as
    // a timestamp.
    for (const char* none : {"+OK ready\r\n", "+OK <>\r\n", "+OK <unclosed\r\n", "+OK <a b@c>\r\n"})
        EXPECT_EQ(ApopTimestamp(none), std::nullopt) << none;
}

// Round trips cover the empty string, every padding length and bytes outside ASCII, NUL included.
TEST(SaslBase64, RoundTripsAndRefusesWhatIsNotStrictBase64)
{
    for (const std::string& bytes : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x01", 3)}) {
        // Preset, so that a decoder that never wrote its output would be caught.
        std::string back = "unchanged";
        ASSERT_TRUE(FromBase64Text(Base64Text(bytes), back)) << bytes;
        EXPECT_EQ(back, bytes);
    }
    // Lengths that are not a multiple of four, padding out of place, whitespace, line ends and
    // foreign characters are all refused, and out is left untouched.
    for (const char* bad : {"A", "AB=", "A===", "AB=C", "AB C", "AB\r\n", "ABC*", "=AAA"}) {
        std::string out = "unchanged";
        EXPECT_FALSE(FromBase64Text(bad, out)) << bad;
        EXPECT_EQ(out, "unchanged");
    }
}

// The token error's fields come out in a fixed order (status, scope, schemes), whatever order the
// JSON gives them in; text that is not JSON is passed through with the escape byte turned into
// "?".
TEST(SaslText, TheServersTokenErrorAndWordsArePlainText)
{
    EXPECT_EQ(TokenErrorText(R"({"status":"401","schemes":"bearer","scope":"https://mail.google.com/"})"),
              "status 401, scope https://mail.google.com/, schemes bearer");
    EXPECT_EQ(TokenErrorText(R"({ "status" : "invalid_token" })"), "status invalid_token");
    EXPECT_EQ(TokenErrorText("not json\x1b[31m"), "not json?[31m");
    // Server text stops at its first line end and is cut to 200 characters plus "...".
    EXPECT_EQ(PlainServerText("[AUTH] no\r\nmore"), "[AUTH] no");
    EXPECT_EQ(PlainServerText(std::string(300, 'x')), std::string(200, 'x') + "...");
}

// The keyword is matched in any case but must be the whole first word. Names are upper-cased, and
// repeated spaces and a trailing CR are skipped.
TEST(SaslNames, OnlyTheSaslLineOfCapaNamesMechanisms)
{
    EXPECT_EQ(SaslNamesOf("SASL PLAIN scram-sha-256 XOAUTH2"),
              (std::vector<std::string>{"PLAIN", "SCRAM-SHA-256", "XOAUTH2"}));
    EXPECT_EQ(SaslNamesOf("sasl  plain\r"), (std::vector<std::string>{"PLAIN"}));
    EXPECT_TRUE(SaslNamesOf("USER").empty());
    EXPECT_TRUE(SaslNamesOf("SASLX PLAIN").empty());
}

// sasl lists the mechanisms the server offers, apop says whether APOP is available and tls whether
// the connection uses TLS; they are passed to TServerOffer in that order.
struct ChoiceCase {
    const char* setting;
    std::vector<std::string> sasl;
    bool apop;
    bool tls;
    // The mechanism's name, or the error kind and message.
    std::string expected;
};

// Flattens a choice and a refusal into one string, so that each table row compares a single value.
// Any kind other than NotSafe is reported as "not offered".
std::string Outcome(TAuthMethod method, const TServerOffer& offer)
{
    try {
        return MechanismName(ChooseMechanism(method, offer));
    } catch (const EAuthError& e) {
        const char* kind = e.WhatKind() == EAuthError::Kind::NotSafe ? "not safe: " : "not offered: ";
        return kind + e.Message();
    }
}

// auto prefers SCRAM-SHA-256, then SCRAM-SHA-1, then PLAIN, and finally USER/PASS, but without TLS
// it only takes SCRAM. A setting that names a mechanism takes it even without TLS. oauth2 prefers
// OAUTHBEARER over XOAUTH2. The errors list the offer in its own order, with APOP last.
TEST(MechanismChoice, TheSettingAndTheServersOfferDecide)
{
    const std::vector<std::string> all = {"PLAIN", "SCRAM-SHA-1", "SCRAM-SHA-256", "XOAUTH2", "OAUTHBEARER"};
    const std::vector<ChoiceCase> cases = {
        {"auto", all, true, false, "SCRAM-SHA-256"},
        {"auto", {"PLAIN", "SCRAM-SHA-1"}, false, false, "SCRAM-SHA-1"},
        {"auto", {"PLAIN", "XOAUTH2"}, false, true, "PLAIN"},
        {"auto", {}, false, true, "USER/PASS"},
        // Without TLS nothing but SCRAM keeps the password off the wire.
        {"auto", {"PLAIN"}, true, false,
         "not safe: No sign-in method keeps the password from travelling in the clear: the connection has no TLS, "
         "and the server offers no SCRAM (it offers PLAIN APOP)"},
        {"auto", {}, false, false,
         "not safe: No sign-in method keeps the password from travelling in the clear: the connection has no TLS, "
         "and the server offers no SCRAM (it offers no SASL mechanism)"},
        {"plain", {"PLAIN"}, false, false, "PLAIN"},
        {"scram-sha-256", {"PLAIN", "XOAUTH2"}, false, true,
         "not offered: The server does not offer SCRAM-SHA-256 (it offers PLAIN XOAUTH2)"},
        {"scram-sha-1", all, false, false, "SCRAM-SHA-1"},
        {"apop", {}, true, false, "APOP"},
        {"apop", {"PLAIN"}, false, false, "not offered: The server does not offer APOP (it offers PLAIN)"},
        {"xoauth2", all, false, true, "XOAUTH2"},
        {"oauthbearer", {"XOAUTH2"}, false, true,
         "not offered: The server does not offer OAUTHBEARER (it offers XOAUTH2)"},
        {"oauth2", all, false, true, "OAUTHBEARER"},
        {"oauth2", {"PLAIN", "XOAUTH2"}, false, true, "XOAUTH2"},
        {"oauth2", {"PLAIN"}, false, true,
         "not offered: The server does not offer OAUTHBEARER or XOAUTH2 (it offers PLAIN)"},
        {"user", all, false, false, "USER/PASS"},
    };
    // Every setting in the table must parse; a failed parse stops the test at that row.
    for (const ChoiceCase& c : cases) {
        const std::optional<TAuthMethod> method = ParseAuthMethod(c.setting);
        ASSERT_TRUE(method) << c.setting;
        EXPECT_EQ(Outcome(*method, {c.sasl, c.apop, c.tls}), c.expected) << c.setting;
    }
}

// An empty setting means USER/PASS. Spaces around the value and letter case are ignored, and a
// name such as "scram" that could match more than one method is refused.
TEST(AuthSetting, ValuesAreReadInAnyCaseAndUnknownOnesAreNotGuessed)
{
    const std::vector<std::pair<const char*, std::optional<TAuthMethod>>> cases = {
        {"", TAuthMethod::User},           {"user", TAuthMethod::User},
        {" Auto ", TAuthMethod::Auto},     {"SCRAM-SHA-256", TAuthMethod::ScramSha256},
        {"scram-sha-1", TAuthMethod::ScramSha1}, {"Plain", TAuthMethod::Plain},
        {"apop", TAuthMethod::Apop},       {"XOAuth2", TAuthMethod::XOAuth2},
        {"oauthbearer", TAuthMethod::OAuthBearer}, {"oauth2", TAuthMethod::OAuth2},
        {"kerberos", std::nullopt},        {"scram", std::nullopt},
    };
    for (const auto& [text, method] : cases) {
        EXPECT_EQ(ParseAuthMethod(text), method) << text;
        if (method) {
            // Each method's keyword parses back to the same method.
            EXPECT_EQ(ParseAuthMethod(AuthMethodKeyword(*method)), method) << text;
        }
    }
}

}  // namespace
