// Signing in against a scripted server: every line of AUTH, APOP and CAPA
// as it goes over the wire, what the client does when the server refuses or
// cannot prove itself, and that no password or token is sent where it must
// not be.

#include "platform/poll_pump.h"
#include "pop3/auth_error.h"
#include "pop3/pop3_client.h"
#include "pop3/sasl_crypto.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A client whose SCRAM nonce is fixed, so the published vectors can be played.
class FixedNonceClient : public TPop3Client {
public:
    using TPop3Client::TPop3Client;
    // Public so a test can set it; the client's first SCRAM line contains this nonce, so it can
    // match the fixed kScramClientFirst byte for byte.
    std::string nonce = "rOprNGfwEbeRWgbNEkqO";

protected:
    // Replaces the base class's ScramNonce, so every run sends the same nonce.
    std::string ScramNonce() const override { return nonce; }
};

// pump is declared before client because client holds its address: members are built in order and
// destroyed in reverse, so the client never outlives its pump.
struct SignInClient {
    PollPump pump;
    FixedNonceClient client{nullptr, &pump};

    // The defaults joe and secret are what the tests without explicit credentials rely on; they
    // expect the same AUTH PLAIN line as the PLAIN case that names joe and secret.
    SignInClient(int port, TAuthMethod auth, std::string user = "joe", std::string password = "secret")
    {
        client.Host = "127.0.0.1";
        client.Port = port;
        client.UserID = std::move(user);
        client.Password = std::move(password);
        client.Auth = auth;
    }

    // The error Connect raised ("" when it signed in), and its kind.
    std::string error;
    // Stays empty both on success and when a non-EAuthError Exception was thrown.
    std::optional<EAuthError::Kind> kind;
    // EAuthError is caught before the generic Exception so its kind is recorded; any other
    // exception type leaves Connect and fails the test.
    void Connect()
    {
        try {
            client.Connect();
        } catch (const EAuthError& e) {
            error = e.Message();
            kind = e.WhatKind();
        } catch (const Exception& e) {
            error = e.Message();
        }
    }
};

// steps is taken by value, so the caller's vector is left alone and the result is the two scripts
// joined.
std::vector<std::string> Steps(std::vector<std::string> steps, const std::vector<std::string>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// The trailing "S: ." ends the multi-line CAPA reply; sasl becomes the mechanism list the client
// chooses from.
std::vector<std::string> Capa(const std::string& sasl)
{
    return {"S: +OK POP3 ready", "C: CAPA", "S: +OK", "S: USER", "S: SASL " + sasl, "S: .",};
}

// The script's tail after a sign-in: a STAT exchange, then QUIT, which the loops provoke by
// calling Disconnect.
const std::vector<std::string> kSignedIn = {"C: STAT", "S: +OK 0 0", "C: QUIT", "S: +OK bye"};

// RFC 7677's exchange for user "user", password "pencil", as base64 lines.
const std::string kScramClientFirst = "biwsbj11c2VyLHI9ck9wck5HZndFYmVSV2diTkVrcU8=";
// The server lines are fed to the client, while the client lines must match exactly, which only
// works with the fixed nonce above.
const std::string kScramServerFirst =
    "cj1yT3ByTkdmd0ViZVJXZ2JORWtxTyVodllEcFdVYTJSYVRDQWZ1eEZJbGopaE5sRiRrMCxzPVcyMlphSjBTTlk3c29Fc1VFamI2Z1E9PSxpPTQwOTY=";
const std::string kScramClientFinal =
    "Yz1iaXdzLHI9ck9wck5HZndFYmVSV2diTkVrcU8laHZZRHBXVWEyUmFUQ0FmdXhGSWxqKWhObEYkazAscD1kSHpiWmFwV0lrNGpVaE4rVXRlOXl0"
    "YWc5empmTUhnc3FtbWl6N0FuZFZRPQ==";
// This final line carries the server signature the client must verify; the test for an unproven
// server replaces it.
const std::string kScramServerFinal = "dj02cnJpVFJCaTIzV3BSUi93dHVwK21NaFVaVW4vZEI1bkxUSlJzamw5NUc0PQ==";

// XOAUTH2 and OAUTHBEARER for user "joe" with the token "tok" (and "tok2").
const std::string kXOAuth2Tok = "dXNlcj1qb2UBYXV0aD1CZWFyZXIgdG9rAQE=";
// The renewed token's line, expected only after the hook hands out "tok2".
const std::string kXOAuth2Tok2 = "dXNlcj1qb2UBYXV0aD1CZWFyZXIgdG9rMgEB";
const std::string kOAuthBearerTok = "bixhPWpvZSwBYXV0aD1CZWFyZXIgdG9rAQE=";
// {"status":"401","schemes":"bearer","scope":"https://mail.google.com/"}
const std::string kTokenError =
    "eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJodHRwczovL21haWwuZ29vZ2xlLmNvbS8ifQ==";

// token becomes AccessToken; password-based cases leave it empty and OAuth cases leave password
// empty.
struct WireCase {
    const char* what;
    TAuthMethod auth;
    std::string user, password, token;
    std::vector<std::string> transcript;
};

TEST(SignIn, EachMechanismSpeaksItsExactLines)
{
    // The framing around the token is 9 + 12 + 2 bytes, so 323 bytes in all, and base64 makes that
    // 108 * 4 = 432 characters, far past what fits on the AUTH line.
    const std::string longToken(300, 't');
    // The AUTH line would pass 255 octets: the response follows the empty challenge.
    const std::string longXOAuth2 = Base64Text("user=joe\x01" "auth=Bearer " + longToken + "\x01\x01");
    // The two long-token XOAUTH2 cases differ only in "S: +" against "S: + ", so both forms of the
    // empty challenge must work. The APOP case has no CAPA exchange, so the client must not send
    // CAPA before APOP.
    const std::vector<WireCase> cases = {
        {"PLAIN", TAuthMethod::Plain, "joe", "secret", "",
         Steps(Capa("PLAIN"), {"C: AUTH PLAIN AGpvZQBzZWNyZXQ=", "S: +OK welcome"})},
        {"SCRAM-SHA-256 (RFC 7677)", TAuthMethod::ScramSha256, "user", "pencil", "",
         Steps(Capa("PLAIN SCRAM-SHA-256"),
               {"C: AUTH SCRAM-SHA-256 " + kScramClientFirst, "S: + " + kScramServerFirst, "C: " + kScramClientFinal,
                "S: + " + kScramServerFinal, "C: ", "S: +OK Logged in."})},
        {"auto takes SCRAM over PLAIN without TLS", TAuthMethod::Auto, "user", "pencil", "",
         Steps(Capa("PLAIN SCRAM-SHA-1 SCRAM-SHA-256"),
               {"C: AUTH SCRAM-SHA-256 " + kScramClientFirst, "S: + " + kScramServerFirst, "C: " + kScramClientFinal,
                "S: + " + kScramServerFinal, "C: ", "S: +OK"})},
        {"XOAUTH2, one line", TAuthMethod::XOAuth2, "joe", "", "tok",
         Steps(Capa("XOAUTH2"), {"C: AUTH XOAUTH2 " + kXOAuth2Tok, "S: +OK"})},
        {"XOAUTH2, two lines for a long token", TAuthMethod::XOAuth2, "joe", "", longToken,
         Steps(Capa("XOAUTH2"), {"C: AUTH XOAUTH2", "S: +", "C: " + longXOAuth2, "S: +OK"})},
        {"XOAUTH2, two lines with a blank after +", TAuthMethod::XOAuth2, "joe", "", longToken,
         Steps(Capa("XOAUTH2"), {"C: AUTH XOAUTH2", "S: + ", "C: " + longXOAuth2, "S: +OK"})},
        {"OAUTHBEARER's GS2 header", TAuthMethod::OAuthBearer, "joe", "", "tok",
         Steps(Capa("XOAUTH2 OAUTHBEARER"), {"C: AUTH OAUTHBEARER " + kOAuthBearerTok, "S: +OK"})},
        {"oauth2 prefers OAUTHBEARER", TAuthMethod::OAuth2, "joe", "", "tok",
         Steps(Capa("OAUTHBEARER XOAUTH2"), {"C: AUTH OAUTHBEARER " + kOAuthBearerTok, "S: +OK"})},
        {"APOP (RFC 1939)", TAuthMethod::Apop, "mrose", "tanstaaf", "",
         {"S: +OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>",
          "C: APOP mrose c4c9334bac560ecc979e58001b3e22fb", "S: +OK maildrop has 0 messages"}},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh server whose script continues with the STAT and QUIT of a
        // signed-in session.
        ScriptedServer server(Steps(c.transcript, kSignedIn));
        SignInClient s(server.Port(), c.auth, c.user, c.password);
        s.client.AccessToken = c.token;
        s.Connect();
        EXPECT_EQ(s.error, "");
        s.client.Disconnect();
        // ASSERT stops this iteration if the script never finished, before its mismatches are
        // read.
        ASSERT_TRUE(server.WaitFinished());
        // gtest builds the message after << only when the expectation fails, so front() is never
        // reached on an empty list.
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    }
}

TEST(SignIn, AScramServerThatCannotProveItselfHearsNothingMore)
{
    // Shaped like a server-final message, but its signature is not the one this exchange yields.
    const std::string wrong = "dj1BQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBPQ==";  // v=AAAA...
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"a wrong signature", {"S: + " + wrong}},
        // +OK before the server ever proved anything.
        {"success without a signature", {"S: +OK"}},
    };
    for (const auto& [what, ending] : cases) {
        SCOPED_TRACE(what);
        // The script stops right after the client's final line; ending is the server's last word.
        ScriptedServer server(Steps(Steps(Capa("SCRAM-SHA-256"), {"C: AUTH SCRAM-SHA-256 " + kScramClientFirst,
                                                                  "S: + " + kScramServerFirst,
                                                                  "C: " + kScramClientFinal}),
                                    ending));
        SignInClient s(server.Port(), TAuthMethod::ScramSha256, "user", "pencil");
        s.Connect();
        EXPECT_EQ(s.kind, EAuthError::Kind::ServerNotProven) << s.error;
        // The connection is dropped outright instead of being ended with QUIT.
        EXPECT_FALSE(s.client.Connected());
        ASSERT_TRUE(server.WaitFinished());
        // Exactly three lines arrive, so after the failed proof nothing at all is sent, QUIT
        // included.
        EXPECT_EQ(server.Received(),
                  (std::vector<std::string>{"CAPA", "AUTH SCRAM-SHA-256 " + kScramClientFirst, kScramClientFinal}));
    }
}

TEST(SignIn, ARefusalIsReportedInPlainWordsAndTheSessionEndsWithQuit)
{
    // The same AUTH PLAIN line as the wire test with joe and secret, here from SignInClient's
    // defaults.
    ScriptedServer server(Steps(Capa("PLAIN"), {"C: AUTH PLAIN AGpvZQBzZWNyZXQ=",
                                                "S: -ERR [AUTH] Authentication failed.\x1b[2J", "C: QUIT",
                                                "S: +OK"}));
    SignInClient s(server.Port(), TAuthMethod::Plain);
    s.Connect();
    // The server text keeps its wording but the ESC byte before "[2J" shows as '?', which the
    // expected message below spells out.
    EXPECT_EQ(s.kind, EAuthError::Kind::Refused);
    // Control characters of the server's text do not reach a terminal.
    EXPECT_EQ(s.error, "Authentication failed ([AUTH] Authentication failed.?[2J)");
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();

    // The APOP line is not spelled out in this script; the checks further down look at what
    // actually arrived.
    ScriptedServer apop({"S: +OK ready <1.2@host>", "C: *", "S: -ERR [AUTH] no", "C: QUIT", "S: +OK"});
    SignInClient a(apop.Port(), TAuthMethod::Apop);
    a.Connect();
    EXPECT_EQ(a.error, "Authentication failed ([AUTH] no)");
    ASSERT_TRUE(apop.WaitFinished());
    // rfind with position 0 only matches at the start, so this is a starts-with test.
    EXPECT_EQ(apop.Received().front().rfind("APOP joe ", 0), 0U);
    // Only a digest goes over the wire: the password text never appears in the APOP line.
    EXPECT_EQ(apop.Received().front().find("secret"), std::string::npos);

    // A challenge that makes no sense is not answered but cancelled.
    ScriptedServer odd(Steps(Capa("SCRAM-SHA-256"), {"C: AUTH SCRAM-SHA-256 " + kScramClientFirst, "S: + ***",
                                                     "C: *", "S: -ERR Canceled", "C: QUIT", "S: +OK"}));
    SignInClient o(odd.Port(), TAuthMethod::ScramSha256, "user", "pencil");
    o.Connect();
    // The error quotes the server's reply to the cancel, not the odd challenge.
    EXPECT_EQ(o.error, "Authentication failed (Canceled)");
    ASSERT_TRUE(odd.WaitFinished());
    EXPECT_TRUE(odd.Mismatches().empty()) << odd.Mismatches().front();
}

TEST(SignIn, ARefusedTokenShowsTheServersErrorAndIsRenewedOnce)
{
    // The server answers the token with an error challenge, the client replies with an empty line,
    // and only then does -ERR come.
    const std::vector<std::string> refusedOnce = {"C: AUTH XOAUTH2 " + kXOAuth2Tok, "S: + " + kTokenError, "C: ",
                                                  "S: -ERR [AUTH] Invalid credentials"};
    // The -ERR text is followed by the fields of the challenge's error; it is the expected message
    // whenever no second attempt happens.
    const std::string tokenRefused = "Authentication failed ([AUTH] Invalid credentials; the token was refused: "
                                     "status 401, scope https://mail.google.com/, schemes bearer)";
    struct Case {
        const char* what;
        // nullopt stands for a hook that has no token to give.
        std::vector<std::optional<std::string>> fresh;  // what each call of the hook gives
        std::vector<std::string> rest;
        std::string error;  // "" when it signs in
    };
    const std::vector<Case> cases = {
        {"no fresh token", {std::nullopt}, {"C: QUIT", "S: +OK"}, tokenRefused},
        {"the same token again is not tried", {"tok"}, {"C: QUIT", "S: +OK"}, tokenRefused},
        {"a fresh token signs in", {"tok2"}, Steps({"C: AUTH XOAUTH2 " + kXOAuth2Tok2, "S: +OK"}, kSignedIn), ""},
        {"a fresh token refused too: no third try", {"tok2", "tok3"},
         {"C: AUTH XOAUTH2 " + kXOAuth2Tok2, "S: -ERR [AUTH] Invalid credentials", "C: QUIT", "S: +OK"},
         "Authentication failed ([AUTH] Invalid credentials)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(Steps(Steps(Capa("XOAUTH2"), refusedOnce), c.rest));
        SignInClient s(server.Port(), TAuthMethod::XOAuth2);
        s.client.AccessToken = "tok";
        std::size_t asked = 0;
        // at() throws if the hook is called more often than the case allows, and the count is
        // checked below as well.
        s.client.RefreshAccessToken = [&]() { return c.fresh.at(asked++); };
        s.Connect();
        EXPECT_EQ(s.error, c.error);
        // Only a signed-in session is disconnected; a refused one has already sent QUIT, as the
        // script's rest expects.
        if (c.error.empty())
            s.client.Disconnect();
        else
            EXPECT_EQ(s.kind, EAuthError::Kind::Refused);
        // Every case asks the hook exactly once: even the case with a second fresh token ready
        // never gets a third try.
        EXPECT_EQ(asked, 1U);
        ASSERT_TRUE(server.WaitFinished());
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    }
}

TEST(SignIn, OAuthBearersErrorChallengeIsAnsweredWithItsDummyResponse)
{
    // {"status":"invalid_token","scope":"pop"}
    ScriptedServer server(Steps(Capa("OAUTHBEARER"),
                                {"C: AUTH OAUTHBEARER " + kOAuthBearerTok,
                                 "S: + eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIiwic2NvcGUiOiJwb3AifQ==", "C: AQ==",
                                 "S: -ERR [AUTH] Invalid token", "C: QUIT", "S: +OK"}));
    // OAuth2 with only OAUTHBEARER on offer must pick it.
    SignInClient s(server.Port(), TAuthMethod::OAuth2);
    s.client.AccessToken = "tok";
    s.Connect();
    // Only the fields the challenge carries appear, so unlike the XOAUTH2 case there are no
    // schemes here.
    EXPECT_EQ(s.error, "Authentication failed ([AUTH] Invalid token; the token was refused: status invalid_token, "
                       "scope pop)");
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

TEST(SignIn, WithoutAFittingMechanismNothingSecretIsSent)
{
    struct Case {
        const char* what;
        TAuthMethod auth;
        std::vector<std::string> greetingAndCapa;
        EAuthError::Kind kind;
        std::string error;
        std::vector<std::string> sent;
    };
    // AccessToken is set in every case, yet the expected sent lines hold only CAPA and QUIT, so
    // neither the password nor the token may leave.
    const std::vector<Case> cases = {
        {"a mechanism missing from CAPA", TAuthMethod::ScramSha256, Capa("PLAIN XOAUTH2"),
         EAuthError::Kind::NotOffered, "The server does not offer SCRAM-SHA-256 (it offers PLAIN XOAUTH2)",
         {"CAPA", "QUIT"}},
        {"CAPA refused", TAuthMethod::Plain, {"S: +OK ready", "C: CAPA", "S: -ERR what?"},
         EAuthError::Kind::NotOffered, "The server does not offer PLAIN (it offers no SASL mechanism)",
         {"CAPA", "QUIT"}},
        {"auto without TLS", TAuthMethod::Auto, Capa("PLAIN LOGIN"), EAuthError::Kind::NotSafe,
         "No sign-in method keeps the password from travelling in the clear: the connection has no TLS, and the "
         "server offers no SCRAM (it offers PLAIN LOGIN)",
         {"CAPA", "QUIT"}},
        {"APOP without a timestamp", TAuthMethod::Apop, {"S: +OK ready"}, EAuthError::Kind::NotOffered,
         "The server does not offer APOP (it offers no SASL mechanism)", {"QUIT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's script ends with QUIT, since the client still closes the session politely.
        ScriptedServer server(Steps(c.greetingAndCapa, {"C: QUIT", "S: +OK"}));
        SignInClient s(server.Port(), c.auth);
        s.client.AccessToken = "tok";
        s.Connect();
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.error, c.error);
        ASSERT_TRUE(server.WaitFinished());
        // The received lines must equal sent exactly. In the APOP case that is QUIT alone: a
        // greeting without a timestamp gives no CAPA and no APOP.
        EXPECT_EQ(server.Received(), c.sent);
    }
}

TEST(SignIn, AnOAuthMethodNeedsATokenNotAPassword)
{
    // An OAuth method with a password but no token must fail before any connection, so this port
    // is never dialled.
    SignInClient s(1, TAuthMethod::OAuth2, "joe", "secret");  // port 1: nothing may be tried
    s.Connect();
    // There is no server text to quote, so the message has no parenthesised part.
    EXPECT_EQ(s.error, "Authentication failed");
    EXPECT_FALSE(s.client.Connected());
}

}  // namespace
