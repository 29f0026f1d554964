// A server that sends a line of 100 MB with no line end, in the greeting, in
// a message's header or in its body. A reply line is refused after 64 KiB with
// a clear error; inside a message a long line is data, but past the message
// limit (1 MB here) none of it is kept. Either way the client holds no more
// than a few buffers and stays usable for the next connection. A long line
// in a message that fits costs about its length once; a message over the
// limit is read to its end holding no more than the limit.

#include "mail_text.h"
#include "memory_probe.h"
#include "stream_server.h"
#include "watched_client.h"

#include "platform/poll_pump.h"
#include "support/temp_dir.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

constexpr std::size_t kHundredMegabytes = 100U * 1024U * 1024U;
// The peak may rise this much above the resident size before the session:
// the client's line buffer, the server thread's block, allocator slack.
constexpr long kSlackKiB = 16 * 1024;

using Play = bool (*)(StreamServer::Connection&);

struct LongLineCase {
    const char* where;
    Play before;  // what the server sends before the endless line
    const char* failure;
    bool readToTheEnd;  // the client takes the whole line (and drops it)
};

void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.where; }

const LongLineCase kCases[] = {
    {"greeting", [](StreamServer::Connection&) { return true; },
     "connect: ESockError: Line too long: the server sent more than 65536 bytes without a line end", false},
    {"header",
     [](StreamServer::Connection& c) {
         return c.Login(1) && c.Expect("RETR 1") && c.Send("+OK\r\nSubject: big\r\nX-Filler: ");
     },
     "retrieve 1: Exception: Connection closed during retrieval", true},
    {"body",
     [](StreamServer::Connection& c) {
         return c.Login(1) && c.Expect("RETR 1") && c.Send("+OK\r\nSubject: big\r\n\r\nfirst line\r\n");
     },
     "retrieve 1: Exception: Connection closed during retrieval", true},
};

class LongLine : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLine, IsRefusedWithBoundedMemoryAndTheClientStaysUsable)
{
    const LongLineCase& c = GetParam();
    StreamServer server([&c](StreamServer::Connection& connection) {
        if (c.before(connection) && connection.SendFill('x', kHundredMegabytes))
            connection.Close();  // the line never ends
    });
    const TempDir root;
    const std::string dir = root.Path("att");
    PollPump pump;
    WatchedClient client(nullptr, &pump);
    SetUpDeletingClient(client, server.Port(), dir, 10000, root.Path("mail"));
    client.MaxMessageMb = 1;

    const bool peakReset = ResetPeak();
    const long before = ResidentKiB();
    const SessionResult result = RunSession(client);
    const long peak = PeakResidentKiB();
    ASSERT_TRUE(server.WaitFinished());

    EXPECT_EQ(result.failures, Lines{c.failure});
    EXPECT_EQ(result.disconnects, 1);
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.Busy());
    EXPECT_TRUE(client.deles.empty());
    EXPECT_TRUE(root.Names("att").empty());
    EXPECT_TRUE(SavedCopies(root.Path("mail")).empty());
    EXPECT_TRUE(root.Names("mail/tmp").empty());
    // A refused reply stops the reading: most of the line was never even sent.
    if (!c.readToTheEnd) {
        EXPECT_LT(server.BytesSent(), kHundredMegabytes / 4);
    }
    if (peakReset) {
        std::cout << "[ memory   ] " << c.where << ": resident " << before << " KiB before, peak " << peak
                  << " KiB during (+" << peak - before << " KiB); server sent " << server.BytesSent() / 1024
                  << " KiB\n";
        EXPECT_LE(peak - before, kSlackKiB);
    }

    // The same component goes on with the next server as if nothing happened.
    const std::string message = CrLf({"Subject: after", "", "fine"});
    ScriptedServer good({"S: +OK", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT", "S: +OK 1 20",
                         "C: RETR 1", ScriptedServer::Raw(RetrReply(message)), "C: DELE 1", "S: +OK", "C: QUIT",
                         "S: +OK"});
    client.Port = good.Port();
    client.Original = [&](int) { return message; };
    const SessionResult next = RunSession(client);
    EXPECT_TRUE(next.failures.empty()) << next.failures.front();
    EXPECT_EQ(client.MailMessage().Subject, " after");
    ASSERT_EQ(client.deles.size(), 1U);
    EXPECT_NE(client.deles[0].copy, "");
}

INSTANTIATE_TEST_SUITE_P(Where, LongLine, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.where); });

// A session with the growth of the resident size it caused. growthKiB is
// meaningful only when the kernel let the peak be reset and no sanitizer
// keeps freed memory.
struct MeasuredSession {
    SessionResult result;
    long beforeKiB = 0;
    long growthKiB = 0;
    bool measured = false;
};

MeasuredSession RunMeasuredSession(WatchedClient& client)
{
    MeasuredSession session;
    session.measured = ResetPeak() && ResidentSizesMeaningful();
    session.beforeKiB = ResidentKiB();
    session.result = RunSession(client);
    session.growthKiB = PeakResidentKiB() - session.beforeKiB;
    return session;
}

// A long line inside a message that is kept: it costs about its own length,
// held once, not a copy for every step of the header scan.
constexpr std::size_t kKeptLine = 48U * 1024U * 1024U;
constexpr long kKeptLineKiB = static_cast<long>(kKeptLine / 1024);

struct KeptLineCase {
    const char* where;
    std::string head;  // the message up to the long line
    std::string tail;  // after it
};

void PrintTo(const KeptLineCase& c, std::ostream* os) { *os << c.where; }

const KeptLineCase kKeptCases[] = {
    {"header", "Subject: big\r\nX-Filler: ", "\r\nContent-Transfer-Encoding: 7bit\r\n\r\nbody\r\n"},
    {"body", "Subject: big\r\nContent-Transfer-Encoding: 7bit\r\n\r\nfirst line\r\n", "\r\nlast line\r\n"},
};

class KeptLongLine : public ::testing::TestWithParam<KeptLineCase> {};

TEST_P(KeptLongLine, CostsAboutItsLengthOnce)
{
    const KeptLineCase& c = GetParam();
    const std::size_t messageBytes = c.head.size() + kKeptLine + c.tail.size();
    StreamServer server([&c, messageBytes](StreamServer::Connection& connection) {
        // The RETR reply names the size, as real servers do.
        if (connection.Login(1) && connection.Expect("RETR 1")
            && connection.Send("+OK " + std::to_string(messageBytes) + " octets\r\n" + c.head)
            && connection.SendFill('x', kKeptLine) && connection.Send(c.tail + ".\r\n") && connection.Expect("DELE 1")
            && connection.Send("+OK\r\n") && connection.Expect("QUIT"))
            connection.Send("+OK\r\n");
    });
    const TempDir root;
    const std::string dir = root.Path("att");
    PollPump pump;
    WatchedClient client(nullptr, &pump);
    const std::string maildir = root.Path("mail");
    SetUpDeletingClient(client, server.Port(), dir, 10000, maildir);

    const MeasuredSession session = RunMeasuredSession(client);
    ASSERT_TRUE(server.WaitFinished());

    EXPECT_TRUE(session.result.failures.empty()) << session.result.failures.front();
    ASSERT_EQ(client.deles.size(), 1U);
    EXPECT_EQ(client.MailMessage().Subject, " big");
    EXPECT_EQ(client.TransferEncoding, "7bit") << "the header is scanned past the long line";
    const TMailMessage& message = client.MailMessage();
    const std::size_t longest = std::string(c.where) == "header" ? message.Header[1].size() : message.RawLines[1].size();
    EXPECT_EQ(longest, kKeptLine + (std::string(c.where) == "header" ? std::strlen("X-Filler: ") : 0));
    const Lines delivered = SavedCopies(maildir);
    ASSERT_EQ(delivered.size(), 1U);
    const auto lineEnds = static_cast<std::size_t>(std::count(c.head.begin(), c.head.end(), '\r') +
                                                   std::count(c.tail.begin(), c.tail.end(), '\r'));
    EXPECT_EQ(std::filesystem::file_size(maildir + "/" + delivered[0]), messageBytes - lineEnds)
        << "the delivered copy is whole (its lines ended by LF)";
    if (session.measured) {
        std::cout << "[ memory   ] " << c.where << " line of " << kKeptLineKiB << " KiB: resident "
                  << session.beforeKiB << " KiB before, peak +" << session.growthKiB << " KiB\n";
        EXPECT_LE(session.growthKiB, kKeptLineKiB * 3 / 2 + kSlackKiB);
    }
}

INSTANTIATE_TEST_SUITE_P(Where, KeptLongLine, ::testing::ValuesIn(kKeptCases),
                         [](const auto& row) { return std::string(row.param.where); });

// Room taken for a long line that it then does not fill is given back: a
// header of many lines of megabytes does not keep the rest of the message's
// size once for every line.
TEST(ManyLongHeaderLines, KeepNoMoreRoomThanTheirText)
{
    constexpr int kLines = 12;
    constexpr std::size_t kLine = 2U * 1024U * 1024U;
    std::string head;
    for (int i = 0; i < kLines; ++i)
        head += "X-Filler: " + std::string(kLine, 'z') + "\r\n";
    const std::string message = head + "\r\nbody\r\n";
    StreamServer server([&](StreamServer::Connection& c) {
        if (c.Login(1) && c.Expect("RETR 1")
            && c.Send("+OK " + std::to_string(message.size()) + " octets\r\n" + message + ".\r\n")
            && c.Expect("DELE 1") && c.Send("+OK\r\n") && c.Expect("QUIT"))
            c.Send("+OK\r\n");
    });
    const TempDir root;
    PollPump pump;
    WatchedClient client(nullptr, &pump);
    SetUpDeletingClient(client, server.Port(), root.Path("att"), 10000, root.Path("mail"));
    const SessionResult result = RunSession(client);
    ASSERT_TRUE(server.WaitFinished());

    EXPECT_TRUE(result.failures.empty()) << result.failures.front();
    const TExStringList& header = client.MailMessage().Header;
    ASSERT_EQ(header.Count(), kLines + 1);
    std::size_t text = 0;
    std::size_t room = 0;
    for (const std::string& line : header) {
        text += line.size();
        room += line.capacity();
    }
    EXPECT_EQ(text, kLines * (kLine + std::strlen("X-Filler: ")));
    EXPECT_LE(room, 2 * text);
}

// Lines of 76 characters and CR LF, Bytes of them (a whole number of lines).
bool SendShortLines(StreamServer::Connection& connection, std::size_t Bytes)
{
    std::string line(76, 'y');
    line += "\r\n";
    std::string block;
    while (block.size() + line.size() <= 64 * 1024)
        block += line;
    while (Bytes >= block.size()) {
        if (!connection.Send(block))
            return false;
        Bytes -= block.size();
    }
    for (; Bytes >= line.size(); Bytes -= line.size())
        if (!connection.Send(line))
            return false;
    return true;
}

// A message over max_message_mb is read to its end without being held: the
// client never buffers more than the limit, the message stays on the server,
// and the next one comes as usual.
TEST(OverLimitMessage, IsDrainedWithinTheLimitAndTheNextOneIsRetrieved)
{
    // Where the buffer's doubling would have taken it well past the limit.
    constexpr int kLimitMb = 48;
    constexpr std::size_t kBodyBytes = 3U * kLimitMb * 1024U * 1024U / 78U * 78U;
    const std::string head = "Subject: huge\r\n\r\n";
    const std::string next = CrLf({"Subject: after", "", "fine"});
    StreamServer server([&](StreamServer::Connection& c) {
        if (c.Login(2) && c.Expect("RETR 1")
            && c.Send("+OK " + std::to_string(head.size() + kBodyBytes) + " octets\r\n" + head)
            && SendShortLines(c, kBodyBytes) && c.Send(".\r\n") && c.Expect("RETR 2") && c.Send(RetrReply(next))
            && c.Expect("DELE 2") && c.Send("+OK\r\n") && c.Expect("QUIT"))
            c.Send("+OK\r\n");
    });
    const TempDir root;
    const std::string dir = root.Path("att");
    PollPump pump;
    WatchedClient client(nullptr, &pump);
    const std::string maildir = root.Path("mail");
    SetUpDeletingClient(client, server.Port(), dir, 10000, maildir);
    client.MaxMessageMb = kLimitMb;
    client.Original = [&](int) { return next; };

    const MeasuredSession session = RunMeasuredSession(client);
    ASSERT_TRUE(server.WaitFinished());

    EXPECT_EQ(session.result.failures,
              Lines{"retrieve 1: Exception: Message 1 is larger than " + std::to_string(kLimitMb) +
                    " MB (max_message_mb); it was not saved and stays on the server"});
    ASSERT_EQ(client.deles.size(), 1U) << "only the message that fits is deleted";
    EXPECT_EQ(client.deles[0].number, 2);
    EXPECT_NE(client.deles[0].copy, "");
    EXPECT_EQ(SavedCopies(maildir).size(), 1U) << "only the message that fits is delivered";
    EXPECT_NE(FindSavedCopy(maildir, next), "");
    EXPECT_EQ(client.MailMessage().Subject, " after");
    if (session.measured) {
        std::cout << "[ memory   ] over-limit message of " << kBodyBytes / 1024 << " KiB, limit " << kLimitMb
                  << " MB: resident " << session.beforeKiB << " KiB before, peak +" << session.growthKiB << " KiB\n";
        EXPECT_LE(session.growthKiB, kLimitMb * 1024L + kSlackKiB);
    }
}

}  // namespace
