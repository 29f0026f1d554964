// Abort from a timer while the server has gone quiet inside a message, at
// seeded random points: the run ends the same with and without pipelining,
// sends no QUIT, and what was sent ahead is simply dropped.

#include "platform/exception.h"
#include "platform/poll_pump.h"
#include "pop3/pop3_client.h"
#include "support/mailbox_server.h"

#include "mailbox_client.h"
#include "support/temp_dir.h"
#include "button_pumps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

Lines Messages()
{
    Lines messages;
    for (int i = 1; i <= 6; ++i) {
        std::string body;
        for (int k = 0; k < 400 * i; ++k)
            body += (k % 9 == 0 ? "." : "") + std::string("text of message ") + std::to_string(i) + "\r\n";
        messages.push_back("Subject: m" + std::to_string(i) + "\r\n\r\n" + body);
    }
    return messages;
}

struct Outcome {
    Lines events;  // per message: "start", "end", and the failure text
    Lines mailbox;
    bool quitSent = false;
};

Outcome RunWithAbort(bool pipelining, int quietAt, std::size_t cutAt)
{
    const Lines messages = Messages();
    MailboxServer server(messages, {.pipelining = pipelining, .cutRetr = quietAt, .cutAt = cutAt, .silentAfterCut = true});
    TPop3Client* target = nullptr;
    // Everything before the quiet message takes a few milliseconds.
    TimerPump pump(Clock::now() + 400ms, [&] { target->Abort(); });
    TPop3Client client(nullptr, &pump);
    target = &client;
    const TempDir dir;
    PointAtMailbox(client, server.Port(), dir.Path(), 20000);

    Outcome outcome;
    client.OnRetrieveStart = [&](TComponent*) { outcome.events.push_back("start"); };
    client.OnRetrieveEnd = [&](TComponent*) { outcome.events.push_back("end" + client.MailMessage().Subject); };
    client.Connect();
    const int count = client.MessageCount();
    client.PlanRetrieval(1, count);
    EXPECT_EQ(client.Pipelining(), pipelining);
    for (int n = 1; n <= count; ++n) {
        try {
            client.RetrieveMessage(n);
        } catch (const Exception& e) {
            outcome.events.push_back(std::to_string(n) + ": " + e.Message());
        }
    }
    client.Disconnect();  // not connected any more: nothing is sent
    EXPECT_TRUE(server.WaitFinished());
    outcome.mailbox = server.Mailbox();
    for (const MailboxServer::Arrival& arrival : server.Arrivals())
        outcome.quitSent = outcome.quitSent || arrival.line == "QUIT";
    return outcome;
}

TEST(PipelinedAbort, FromATimerEndsTheRunAsWithoutPipelining)
{
    std::mt19937 random(20261212);
    for (int round = 0; round < 4; ++round) {
        const int quietAt = std::uniform_int_distribution<int>(1, 6)(random);
        const std::size_t cutAt = std::uniform_int_distribution<std::size_t>(0, 3000)(random);
        SCOPED_TRACE("quiet inside message " + std::to_string(quietAt) + " after " + std::to_string(cutAt) + " bytes");
        const Outcome serial = RunWithAbort(false, quietAt, cutAt);
        const Outcome pipelined = RunWithAbort(true, quietAt, cutAt);
        EXPECT_EQ(pipelined.events, serial.events);
        EXPECT_EQ(pipelined.mailbox, serial.mailbox);
        EXPECT_FALSE(serial.quitSent);
        EXPECT_FALSE(pipelined.quitSent);
        // The quiet message is the aborted one; every later one finds no connection.
        const std::string aborted = std::to_string(quietAt) + ": Socket readln aborted";
        EXPECT_NE(std::find(serial.events.begin(), serial.events.end(), aborted), serial.events.end());
        if (quietAt < 6) {
            EXPECT_EQ(serial.events.back(), "6: Not Connected");
        }
    }
}

}  // namespace
