// Login, count and logout against the real Dovecot of the test fixture.

#include "platform/poll_pump.h"
#include "pop3/auth_error.h"
#include "pop3/pop3_client.h"
#include "support/dovecot_mailbox.h"

#include <gtest/gtest.h>

namespace {

// Holds a client on its own pump and counts its OnConnect and OnDisconnect events. pump is
// declared first, so it is built before the client that keeps its address and destroyed after it.
struct DovecotClient {
    PollPump pump;
    TPop3Client client{nullptr, &pump};
    int connects = 0;
    int disconnects = 0;

    DovecotClient(const std::string& user, const std::string& password)
    {
        client.Host = "127.0.0.1";
        client.Port = DovecotPort();
        client.UserID = user;
        client.Password = password;
        client.TimeOut = 20000;
        client.OnConnect = [this](TComponent*) { ++connects; };
        client.OnDisconnect = [this](TComponent*) { ++disconnects; };
    }
};

}  // namespace

TEST(Pop3DovecotLogin, CountsTheWaitingMessagesAndQuits)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: one\r\n\r\n1\r\n", "Subject: two\r\n\r\n2\r\n",
                                         "Subject: three\r\n\r\n3\r\n"});
    DovecotClient c(user, kDovecotPassword);
    c.client.Connect();
    EXPECT_EQ(c.client.MessageCount(), 3);
    EXPECT_EQ(c.connects, 1);
    c.client.Disconnect();
    EXPECT_FALSE(c.client.Connected());
    EXPECT_EQ(c.disconnects, 1);
    // The count read at login stays readable after Disconnect has closed the session.
    EXPECT_EQ(c.client.MessageCount(), 3);  // kept after the goodbye
    // The server-side mailbox still holds all three messages, so logging out marked nothing for
    // deletion.
    EXPECT_EQ(MailboxMessages(user).size(), 3u);  // nothing was deleted
}

TEST(Pop3DovecotLogin, EmptyMailboxCountsZero)
{
    TOVIK_REQUIRE_DOVECOT();
    DovecotClient c(NewMailbox({}), kDovecotPassword);
    c.client.Connect();
    EXPECT_EQ(c.client.MessageCount(), 0);
    c.client.Disconnect();
}

TEST(Pop3DovecotLogin, WrongPasswordFailsAndCloses)
{
    TOVIK_REQUIRE_DOVECOT();
    DovecotClient c(NewMailbox({"Subject: x\r\n\r\nx\r\n"}), "not-the-password");
    try {
        c.client.Connect();
        ADD_FAILURE() << "a wrong password logged in";
    } catch (const Exception& e) {
        // This message is the client's own text, not the server's reply.
        EXPECT_EQ(e.Message(), "Authentication failed");
    }
    EXPECT_FALSE(c.client.Connected());
    // A failed login raises OnDisconnect without ever raising OnConnect.
    EXPECT_EQ(c.connects, 0);
    EXPECT_EQ(c.disconnects, 1);
    EXPECT_FALSE(c.client.Busy());
}

TEST(Pop3DovecotLogin, HostNameIsLookedUp)
{
    TOVIK_REQUIRE_DOVECOT();
    DovecotClient c(NewMailbox({"Subject: x\r\n\r\nx\r\n"}), kDovecotPassword);
    c.client.Host = "localhost";
    c.client.Connect();
    EXPECT_EQ(c.client.MessageCount(), 1);
    c.client.Disconnect();
}

TEST(Pop3DovecotLogin, EverySignInMethodWorksAndAWrongPasswordIsRefused)
{
    TOVIK_REQUIRE_DOVECOT();
    // The same mailbox serves every method. Each good login must count both messages, and each
    // wrong one must fail as Refused.
    const std::string user = NewMailbox({"Subject: x\r\n\r\nx\r\n", "Subject: y\r\n\r\ny\r\n"});
    // Over the plain port: auto must find SCRAM there.
    for (const TAuthMethod auth : {TAuthMethod::ScramSha256, TAuthMethod::ScramSha1, TAuthMethod::Plain,
                                   TAuthMethod::Apop, TAuthMethod::Auto}) {
        SCOPED_TRACE(AuthMethodKeyword(auth));
        DovecotClient good(user, kDovecotPassword);
        good.client.Auth = auth;
        good.client.Connect();
        EXPECT_EQ(good.client.MessageCount(), 2);
        good.client.Disconnect();

        DovecotClient wrong(user, "not-the-password");
        wrong.client.Auth = auth;
        try {
            wrong.client.Connect();
            ADD_FAILURE() << "a wrong password signed in";
        } catch (const EAuthError& e) {
            EXPECT_EQ(e.WhatKind(), EAuthError::Kind::Refused);
            // The refused password must not appear anywhere in the error text.
            EXPECT_EQ(e.Message().find("not-the-password"), std::string::npos);
        }
        EXPECT_FALSE(wrong.client.Connected());
        EXPECT_EQ(wrong.connects, 0);
    }
    // After all the logins both messages remain, so no session deleted anything.
    EXPECT_EQ(MailboxMessages(user).size(), 2u);
}
