// A server that sends one byte a second. With a time-out each wait ends on
// time, counted from its start and not from the last byte, the connection is
// dropped without QUIT, and nothing is deleted that is not saved.

#include "mail_text.h"
#include "watched_client.h"

#include "platform/poll_pump.h"
#include "pop3/pop3_reply.h"
#include "support/temp_dir.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// Every expected failure text below says "1500 ms", so changing this means changing those strings
// too.
constexpr int kTimeOutMs = 1500;
const std::string kMessage = CrLf({"Subject: slow", "", "body"});
// Greeting, USER/PASS login and a STAT naming one message of 20 octets; "S:" lines are sent by the
// server, "C:" lines are what it expects from the client.
const Lines kLogin = {"S: +OK", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT", "S: +OK 1 20"};

// Takes steps by value, so the shared kLogin is copied and extended, never changed.
Lines Then(Lines steps, const Lines& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

struct DripCase {
    const char* where;
    Lines transcript;
    // The single line RunSession must report.
    std::string failure;
    // Whether the complete copy of kMessage must be in the Maildir at the end.
    bool copySaved;
};

void PrintTo(const DripCase& c, std::ostream* os) { *os << c.where; }

// In dele_reply the message arrives whole and is saved before DELE goes out, yet the drip on the
// DELE reply is still charged to "retrieve 1", since DELE is sent within that step.
std::vector<DripCase> Cases()
{
    return {
        {"greeting", {"DRIP 1000 +OK a greeting that takes its time"}, "connect: EAbortError: Socket readln aborted: no reply within 1500 ms" + std::string(kSilentPortHint), false},
        {"body",
         Then(kLogin, {"C: RETR 1", "S: +OK", "S: Subject: slow", "S:", "DRIP 1000 body, one byte a second"}),
         "retrieve 1: EAbortError: Socket readln aborted: no reply within 1500 ms", false},
        {"dele_reply",
         Then(kLogin, {"C: RETR 1", ScriptedServer::Raw(RetrReply(kMessage)), "C: DELE 1", "DRIP 1000 +OK deleted"}),
         "retrieve 1: EAbortError: Socket readln aborted: no reply within 1500 ms", true},
    };
}

class Dripping : public ::testing::TestWithParam<DripCase> {};

TEST_P(Dripping, TimeOutEndsTheWaitOnTimeWithoutQuit)
{
    const DripCase& c = GetParam();
    ScriptedServer server(c.transcript);
    const TempDir root;
    const std::string dir = root.Path("att");
    PollPump pump;
    WatchedClient client(nullptr, &pump);
    const std::string maildir = root.Path("mail");
    SetUpDeletingClient(client, server.Port(), dir, kTimeOutMs, maildir);
    // Lets WatchedClient look for a complete saved copy at each DELE.
    client.Original = [](int) { return kMessage; };

    const auto start = std::chrono::steady_clock::now();
    const SessionResult result = RunSession(client);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(result.failures, Lines{c.failure});
    EXPECT_GE(took, std::chrono::milliseconds(kTimeOutMs)) << "the time-out fired early";
    // A 1000-byte drip at one byte a second would last about 1000 s if each byte restarted the
    // limit; this bound allows 3.5 s.
    EXPECT_LT(took, std::chrono::milliseconds(kTimeOutMs) + 2s) << "the wait outlived its time-out";
    EXPECT_EQ(result.disconnects, 1);
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.Busy());
    // Any DELE that went out must have found a complete copy already saved.
    for (const WatchedClient::Dele& dele : client.deles) {
        EXPECT_NE(dele.copy, "");
    }
    EXPECT_EQ(FindSavedCopy(maildir, kMessage) != "", c.copySaved);
    EXPECT_EQ(std::count(client.commands.begin(), client.commands.end(), "QUIT"), 0)
        << "a timed-out connection is dropped, not closed politely";
}

INSTANTIATE_TEST_SUITE_P(Where, Dripping, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return std::string(row.param.where); });

}  // namespace
