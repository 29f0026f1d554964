// The goodbye that ends a session. QUIT's +OK is what carries out the
// server's deletions, so a session that marked messages waits for it and
// reports anything else. One that marked nothing sends QUIT and closes at
// once: no reply could delete or keep a message, so none is waited for.

#include "platform/exception.h"
#include "platform/poll_pump.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"
#include "support/mailbox_server.h"
#include "support/scripted_server.h"

#include "mailbox_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Lines = std::vector<std::string>;
using QuitAnswer = MailboxFaults::QuitAnswer;

const Lines kMessages = {"Subject: one\r\n\r\nfirst\r\n", "Subject: two\r\n\r\nsecond\r\n",
                         "Subject: three\r\n\r\nthird\r\n"};

// A wait for a reply ends with an error after this long.
constexpr int kTimeOutMs = 500;

struct Goodbye {
    std::string error;  // what Disconnect raised; "" when nothing
    bool connected = true;
    Lines commands;  // what the server received
    Lines mailbox;   // what the server kept
};

// Retrieves every message, deleting or keeping, then says goodbye to a
// server that answers QUIT as told.
Goodbye RunThenQuit(bool deleting, bool pipelining, QuitAnswer answer)
{
    MailboxFaults faults;
    faults.pipelining = pipelining;
    faults.quitAnswer = answer;
    MailboxServer server(kMessages, faults);
    PollPump pump;
    TPop3Client client(nullptr, &pump);
    const TempDir dir;
    const TempDir mail;
    PointAtMailbox(client, server.Port(), dir.Path(), kTimeOutMs, mail.Path());
    client.DeleteOnRead = deleting;
    client.Connect();
    client.PlanRetrieval(1, client.MessageCount());
    EXPECT_EQ(client.Pipelining(), pipelining);
    for (int n = 1; n <= client.MessageCount(); ++n)
        client.RetrieveMessage(n);

    Goodbye goodbye;
    try {
        client.Disconnect();
    } catch (const Exception& e) {
        goodbye.error = e.Message();
    }
    goodbye.connected = client.Connected();
    EXPECT_TRUE(server.WaitFinished());
    for (const MailboxServer::Arrival& arrival : server.Arrivals())
        goodbye.commands.push_back(arrival.line);
    goodbye.mailbox = server.Mailbox();
    return goodbye;
}

const char* Name(QuitAnswer answer)
{
    switch (answer) {
    case QuitAnswer::Ok:
        return "+OK";
    case QuitAnswer::Refused:
        return "-ERR";
    case QuitAnswer::Silent:
        return "silence";
    case QuitAnswer::HangUp:
        return "hang-up";
    }
    return "?";
}

// Whatever the server makes of QUIT, a run that kept everything is done: it
// does not wait for the reply (a silent server would run into the time-out),
// and every message is still on the server.
TEST(Goodbye, ARunThatKeptEverythingDoesNotWaitForQuitsReply)
{
    for (const bool pipelining : {false, true}) {
        for (const QuitAnswer answer : {QuitAnswer::Ok, QuitAnswer::Refused, QuitAnswer::Silent, QuitAnswer::HangUp}) {
            SCOPED_TRACE(std::string(pipelining ? "pipelining, " : "one at a time, ") + Name(answer));
            const Goodbye goodbye = RunThenQuit(false, pipelining, answer);
            EXPECT_EQ(goodbye.error, "");
            EXPECT_FALSE(goodbye.connected);
            ASSERT_FALSE(goodbye.commands.empty());
            EXPECT_EQ(goodbye.commands.back(), "QUIT");
            EXPECT_EQ(goodbye.mailbox, kMessages);
        }
    }
}

// A run that deleted waits for QUIT's reply: only +OK deletes, and anything
// else is reported, since the messages are then still on the server.
TEST(Goodbye, ARunThatDeletedWaitsForQuitsReplyAndReportsAllButOk)
{
    struct Case {
        QuitAnswer answer;
        std::string error;
    };
    const Case cases[] = {
        {QuitAnswer::Ok, ""},
        {QuitAnswer::Refused, "-ERR cannot commit\r\n"},
        {QuitAnswer::Silent, "Socket readln aborted: no reply within 500 ms"},
        {QuitAnswer::HangUp, kConnectionClosedText},
    };
    for (const bool pipelining : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pipelining ? "pipelining, " : "one at a time, ") + Name(c.answer));
            const Goodbye goodbye = RunThenQuit(true, pipelining, c.answer);
            EXPECT_EQ(goodbye.error, c.error);
            EXPECT_FALSE(goodbye.connected);
            ASSERT_FALSE(goodbye.commands.empty());
            EXPECT_EQ(goodbye.commands.back(), "QUIT");
            EXPECT_EQ(goodbye.mailbox, c.answer == QuitAnswer::Ok ? Lines{} : kMessages);
        }
    }
}

// A server that hung up before QUIT is reported as before, even when the
// session kept everything: the goodbye then waits, and finds it gone.
TEST(Goodbye, AHangUpBeforeQuitIsReportedAfterAKeepingRun)
{
    ScriptedServer server({"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT", "S: +OK 1 30",
                           "C: RETR 1", "S: +OK", "S: Subject: x", "S:", "S: body", "S: .", "CLOSE"});
    PollPump pump;
    TPop3Client client(nullptr, &pump);
    const TempDir dir;
    const TempDir mail;
    PointAtMailbox(client, server.Port(), dir.Path(), kTimeOutMs, mail.Path());
    client.Connect();
    client.RetrieveMessage(1);
    // The hang-up has reached the client before it says goodbye.
    for (int i = 0; i < 1000 && !client.InputPending(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(client.InputPending());

    try {
        client.Disconnect();
        ADD_FAILURE() << "the hang-up went unreported";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), kConnectionClosedText);
    }
    EXPECT_FALSE(client.Connected());
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_EQ(server.Received(), (Lines{"USER joe", "PASS pw", "STAT", "RETR 1", "QUIT"}));
}

}  // namespace
