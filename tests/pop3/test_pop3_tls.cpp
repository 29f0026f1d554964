// POP3 over TLS (POP3S) and STLS against Dovecot with a certificate from a
// private CA, and the failures a client must refuse.

#include "platform/poll_pump.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"
#include "support/dovecot_mailbox.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Bundles the pump, the client and an event log. The client takes the pump's address, so `pump`
// must stay declared before `client`: members are built in declaration order.
struct TlsClient {
    PollPump pump;
    TPop3Client client{nullptr, &pump};
    // Records "connect" and "disconnect" in the order the handlers fire, so a refused connection
    // can be checked for having raised no connect event.
    std::vector<std::string> events;

    // The host is "localhost", the name the test certificate carries. The handlers capture `this`,
    // so a copied or moved TlsClient would still log into the original's `events`.
    TlsClient(TPop3Security security, int port, const std::string& user)
    {
        client.Host = "localhost";
        client.Port = port;
        client.UserID = user;
        client.Password = kDovecotPassword;
        client.Security = security;
        // Milliseconds, as the timeout tests show: TimeOut 300 produces "within 300 ms".
        client.TimeOut = 20000;
        client.OnConnect = [this](TComponent*) { events.push_back("connect"); };
        client.OnDisconnect = [this](TComponent*) { events.push_back("disconnect"); };
    }

    // Returns the caught Exception's message, or "" when Connect succeeds, so tests can compare
    // the exact error text. Exceptions of other types propagate.
    std::string ConnectError()
    {
        try {
            client.Connect();
        } catch (const Exception& e) {
            return e.Message();
        }
        return "";
    }
};

// The header has a space after "Subject:", which is why the parsed subject is expected as " over
// tls".
const std::string kMessage = "Subject: over tls\r\nFrom: a@example.com\r\n\r\nsecret body\r\n";

}  // namespace

TEST(Pop3TlsDovecot, Pop3sAndStlsLogInAndRetrieveWithATrustedCertificate)
{
    TOVIK_REQUIRE_DOVECOT();
    // Each mode gets its own fresh mailbox. Pop3s dials the dedicated POP3S port; StartTls dials
    // the plain port and upgrades with STLS.
    for (const auto security : {TPop3Security::Pop3s, TPop3Security::StartTls}) {
        const std::string user = NewMailbox({kMessage});
        TlsClient c(security, security == TPop3Security::Pop3s ? DovecotPop3sPort() : DovecotPort(), user);
        // Points verification at the private CA; without it the certificate is refused, as the
        // next test shows.
        c.client.CaFile = DovecotCaFile();
        ASSERT_EQ(c.ConnectError(), "");
        EXPECT_TRUE(c.client.TlsActive());
        EXPECT_EQ(c.client.MessageCount(), 1);
        c.client.RetrieveMessage(1);
        EXPECT_EQ(c.client.MailMessage().Subject, " over tls");
        c.client.Disconnect();
        // Exactly one connect and one disconnect per session, in that order.
        EXPECT_EQ(c.events, (std::vector<std::string>{"connect", "disconnect"}));
    }
}

TEST(Pop3TlsDovecot, UntrustedCertificateIsRefusedUnlessVerificationIsOff)
{
    TOVIK_REQUIRE_DOVECOT();
    for (const auto security : {TPop3Security::Pop3s, TPop3Security::StartTls}) {
        const int port = security == TPop3Security::Pop3s ? DovecotPop3sPort() : DovecotPort();
        const std::string user = NewMailbox({kMessage});
        TlsClient strict(security, port, user);  // the system's trust store knows no private CA
        EXPECT_EQ(strict.ConnectError(), "Certificate verification failed: unable to get local issuer certificate");
        // A verification failure leaves the client unconnected and fires no connect handler.
        EXPECT_FALSE(strict.client.Connected());
        EXPECT_EQ(std::count(strict.events.begin(), strict.events.end(), "connect"), 0);

        TlsClient lax(security, port, user);
        // With verification off, the same certificate is accepted and login proceeds. The message
        // is still there, so the strict attempt removed nothing.
        lax.client.VerifyPeer = false;
        EXPECT_EQ(lax.ConnectError(), "");
        EXPECT_EQ(lax.client.MessageCount(), 1);
        lax.client.Disconnect();
    }
    // Nothing was taken from the mailbox by the refused logins.
}

TEST(Pop3TlsDovecot, CertificateForAnotherNameIsRefused)
{
    TOVIK_REQUIRE_DOVECOT();
    TlsClient c(TPop3Security::Pop3s, DovecotPop3sPort(), NewMailbox({kMessage}));
    c.client.CaFile = DovecotCaFile();
    c.client.Host = "127.0.0.1";  // the certificate names only localhost
    // The name check compares against Host, not against the address actually reached.
    EXPECT_EQ(c.ConnectError(), "Certificate verification failed: IP address mismatch");
    EXPECT_FALSE(c.client.Connected());
}

TEST(Pop3TlsDovecot, UnreadableCaFileIsAClearError)
{
    TOVIK_REQUIRE_DOVECOT();
    TlsClient c(TPop3Security::Pop3s, DovecotPop3sPort(), NewMailbox({}));
    // The error names the unreadable path, so the setting at fault can be found.
    c.client.CaFile = "/nonexistent/ca.pem";
    EXPECT_EQ(c.ConnectError(), "TLS is not available: cannot read the certificates in /nonexistent/ca.pem");
}

TEST(Pop3Tls, RefusedStlsEndsBeforeAnyCredentialIsSent)
{
    // The script fixes the exchange: greeting, then a refused STLS, then QUIT. Any other client
    // line would not match it.
    ScriptedServer server({"S: +OK", "C: STLS", "S: -ERR no TLS here", "C: QUIT", "S: +OK"});
    TlsClient c(TPop3Security::StartTls, server.Port(), "joe");
    c.client.Host = "127.0.0.1";
    EXPECT_EQ(c.ConnectError(), "TLS could not be started: the server refused STLS (-ERR no TLS here). Set "
                                "ssl=pop3s and the server's POP3S port (995) if it offers one; otherwise its "
                                "provider must enable STLS");
    ASSERT_TRUE(server.WaitFinished());
    // Only STLS and QUIT reached the server: no USER or PASS went out in the clear.
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"STLS", "QUIT"}));
}

TEST(Pop3Tls, HandshakeThatStallsEndsWithTheTimeOut)
{
    {
        // A SILENT server accepts the connection but never sends anything, so the POP3S handshake
        // can only end by the timeout.
        ScriptedServer server({"SILENT"});
        TlsClient c(TPop3Security::Pop3s, server.Port(), "joe");
        c.client.Host = "127.0.0.1";
        c.client.TimeOut = 300;
        EXPECT_EQ(c.ConnectError(), "Connection Timed out: the TLS handshake did not end within 300 ms");
        EXPECT_FALSE(c.client.Connected());
        // For POP3S no session was ever up, so neither handler fires.
        EXPECT_TRUE(c.events.empty());
    }
    {
        ScriptedServer server({"S: +OK", "C: STLS", "S: +OK go ahead", "SILENT"});
        TlsClient c(TPop3Security::StartTls, server.Port(), "joe");
        c.client.Host = "127.0.0.1";
        c.client.TimeOut = 300;
        EXPECT_EQ(c.ConnectError(), "Connection Timed out: the TLS handshake did not end within 300 ms");
        EXPECT_FALSE(c.client.Connected());
        // Under STLS the plain session existed before the handshake stalled, so a disconnect fires
        // without any connect.
        EXPECT_EQ(c.events, std::vector<std::string>{"disconnect"});
        ASSERT_TRUE(server.WaitFinished());
        // After STLS only the client's handshake bytes: no USER in the clear.
        const auto received = server.Received();
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.front(), "STLS");
        // No line received by the server may contain USER, whatever bytes the handshake produced.
        for (const std::string& line : received)
            EXPECT_EQ(line.find("USER"), std::string::npos);
    }
}

TEST(Pop3Tls, GarbageInsteadOfAHandshakeIsAClearError)
{
    // A plain-text greeting arrives where a TLS handshake is expected, and then the server closes.
    ScriptedServer server({"S: +OK this is not TLS", "WAIT 100", "CLOSE"});
    TlsClient c(TPop3Security::Pop3s, server.Port(), "joe");
    c.client.Host = "127.0.0.1";
    const std::string error = c.ConnectError();
    // `rfind` with position 0 tests for a prefix; the rest of the message comes from the TLS layer
    // and is not fixed.
    EXPECT_EQ(error.rfind("TLS handshake failed: ", 0), 0u) << error;
    EXPECT_TRUE(error.ends_with(kPlainPortHint)) << error;
    EXPECT_FALSE(c.client.Connected());
}

// A port that speaks the other way round is named, with the setting to change.
TEST(Pop3TlsDovecot, AWrongPortIsNamedWithTheSettingThatFits)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({kMessage});
    {
        // TLS spoken to the plain port: Dovecot's greeting meets the handshake.
        TlsClient c(TPop3Security::Pop3s, DovecotPort(), user);
        c.client.CaFile = DovecotCaFile();
        const std::string error = c.ConnectError();
        EXPECT_EQ(error.rfind("TLS handshake failed: ", 0), 0u) << error;
        EXPECT_TRUE(error.ends_with(kPlainPortHint)) << error;
    }
    {
        // Plain POP3 spoken to the POP3S port: it waits for a handshake in silence.
        TlsClient c(TPop3Security::None, DovecotPop3sPort(), user);
        // Bounds the wait for a greeting that the POP3S port will never send.
        c.client.GreetingTimeOutMs = 300;
        // The read-timeout text is followed by the hint for a port that stays silent.
        EXPECT_EQ(c.ConnectError(), std::string("Socket readln aborted: no reply within 300 ms") + kSilentPortHint);
        EXPECT_FALSE(c.client.Connected());
    }
}

TEST(Pop3Tls, ATlsRecordInsteadOfTheGreetingNamesThePort)
{
    // A TLS alert (fatal, protocol version) where "+OK" should be.
    ScriptedServer server({ScriptedServer::Raw(std::string("\x15\x03\x03\x00\x02\x02\x46", 7)), "WAIT 100", "CLOSE"});
    // With security None, the client reads a TLS record where the POP3 greeting belongs.
    TlsClient c(TPop3Security::None, server.Port(), "joe");
    c.client.Host = "127.0.0.1";
    // The whole error is exactly kTlsPortText, naming the port rather than reporting a bad reply.
    EXPECT_EQ(c.ConnectError(), kTlsPortText);
    EXPECT_FALSE(c.client.Connected());
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Received().empty());  // not a word sent in the clear
}
