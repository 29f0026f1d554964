// Deleting against a pipelining server: the next messages are captured and
// their DELEs sent while a DELE reply is on its way. A message that then
// fails at its own turn must still stay on the server, and what the caller
// sees is what it sees from a server that does not pipeline.

#include "platform/exception.h"
#include "platform/poll_pump.h"
#include "pop3/pop3_client.h"
#include "support/mailbox_server.h"

#include "mailbox_client.h"
#include "support/delivered_mail.h"
#include "support/temp_dir.h"
#include "button_pumps.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <utility>

namespace {

using Lines = std::vector<std::string>;

// Sizes differ, so that every DELE may go ahead (one of a neighbour's size
// waits for its turn to be told apart).
Lines Messages()
{
    Lines messages;
    for (int i = 1; i <= 6; ++i) {
        const std::string n = std::to_string(i);
        messages.push_back("Subject: m" + n +
                           "\r\nContent-Type: multipart/mixed; boundary=\"frontier\"\r\n\r\n--frontier\r\n"
                           "Content-Type: text/plain\r\n\r\ntext " + n + std::string(static_cast<std::size_t>(i), '.') +
                           "\r\n--frontier\r\nContent-Type: application/octet-stream; name=\"f" + n +
                           ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8K\r\n--frontier--\r\n");
    }
    return messages;
}

struct Outcome {
    Lines events;
    Lines mailbox;
    Lines commands;
    std::map<std::string, std::string> files;  // the attachment folder
    Lines delivered;                           // the mailbox
    std::size_t leftInTmp = 0;
};

// Retrieves every message with deletion on; the part handler fails for the
// parts of FailingMessage, so that message fails after its capture.
Outcome RetrieveDeleting(bool pipelining, int FailingMessage, MailboxFaults faults = {},
                         const Lines& messages = Messages())
{
    faults.pipelining = pipelining;
    TempFileCount = 0;  // the same temporary names in every run
    MailboxServer server(messages, faults);
    PollPump pump;
    TPop3Client client(nullptr, &pump);
    const TempDir dir;
    const TempDir mail;
    PointAtMailbox(client, server.Port(), dir.Path(), 5000, mail.Path());
    client.Parse = true;
    client.DeleteOnRead = true;

    Outcome outcome;
    int current = 0;
    client.OnRetrieveStart = [&](TComponent*) { outcome.events.push_back("start " + std::to_string(current)); };
    client.OnDecodeStart = [&](std::string& name) {
        outcome.events.push_back("part " + name);
        if (current == FailingMessage)
            throw Exception("the part cannot be kept");
    };
    client.OnRetrieveEnd = [&](TComponent*) { outcome.events.push_back("end" + client.MailMessage().Subject); };
    client.Connect();
    client.PlanRetrieval(1, client.MessageCount());
    EXPECT_EQ(client.Pipelining(), pipelining);
    for (current = 1; current <= client.MessageCount(); ++current) {
        try {
            client.RetrieveMessage(current);
        } catch (const Exception& e) {
            outcome.events.push_back(std::to_string(current) + ": " + e.Message());
        }
    }
    try {
        client.Disconnect();
    } catch (const Exception& e) {
        outcome.events.push_back("disconnect: " + e.Message());
    }
    EXPECT_TRUE(server.WaitFinished());
    outcome.mailbox = server.Mailbox();
    for (const MailboxServer::Arrival& arrival : server.Arrivals())
        outcome.commands.push_back(arrival.line);
    for (const std::string& name : dir.Names())
        outcome.files[name] = ReadFileBytes(dir.Path() + name);
    outcome.delivered = DeliveredMessages(mail.Path());
    outcome.leftInTmp = TmpNames(mail.Path()).size();
    return outcome;
}

TEST(DeletesAhead, AMessageFailingAtItsTurnStaysOnTheServerAsWithoutPipelining)
{
    const Outcome serial = RetrieveDeleting(false, 3);
    const Outcome pipelined = RetrieveDeleting(true, 3);
    EXPECT_EQ(pipelined.events, serial.events);
    EXPECT_EQ(pipelined.files, serial.files);
    EXPECT_EQ(pipelined.delivered, serial.delivered);
    EXPECT_EQ(serial.delivered.size(), 5U);  // not the one that failed
    EXPECT_EQ(pipelined.leftInTmp, 0U);
    ASSERT_EQ(serial.mailbox, Lines{Messages()[2]});
    EXPECT_EQ(pipelined.mailbox, serial.mailbox);
    // Its DELE had gone ahead: RSET unmarked it, and the others were marked again.
    EXPECT_EQ(std::count(serial.commands.begin(), serial.commands.end(), "RSET"), 0);
    const auto rset = std::find(pipelined.commands.begin(), pipelined.commands.end(), "RSET");
    ASSERT_NE(rset, pipelined.commands.end());
    EXPECT_EQ(Lines(rset + 1, pipelined.commands.end()),
              (Lines{"DELE 1", "DELE 2", "DELE 4", "DELE 5", "DELE 6", "QUIT"}));
}

TEST(DeletesAhead, NeedNoRsetWhenEveryMessageSucceeds)
{
    const Outcome serial = RetrieveDeleting(false, 0);
    const Outcome pipelined = RetrieveDeleting(true, 0);
    EXPECT_TRUE(pipelined.mailbox.empty());
    EXPECT_EQ(std::count(pipelined.commands.begin(), pipelined.commands.end(), "RSET"), 0);
    EXPECT_EQ(pipelined.events, serial.events);
    EXPECT_EQ(pipelined.files, serial.files);
    EXPECT_EQ(pipelined.delivered, serial.delivered);
    EXPECT_EQ(pipelined.delivered.size(), 6U);
    EXPECT_EQ(pipelined.leftInTmp, 0U);  // nothing written ahead left behind
    EXPECT_TRUE(pipelined.files.count("f6.bin"));
}

TEST(DeletesAhead, ARefusedRsetEndsWithoutQuitSoNothingIsDeleted)
{
    // A server that does not know RSET: the run cannot undo the DELE sent
    // ahead for the failed message, so it deletes nothing at all.
    MailboxFaults faults;
    faults.refuseRset = true;
    const Outcome pipelined = RetrieveDeleting(true, 3, faults);
    EXPECT_EQ(pipelined.mailbox, Messages());
    EXPECT_EQ(std::count(pipelined.commands.begin(), pipelined.commands.end(), "QUIT"), 0);
    EXPECT_EQ(pipelined.events.back(),
              "disconnect: The server could not keep a message whose retrieval failed, so the connection was "
              "closed without deleting anything");
}

// Files larger than Bytes cannot be written while it lives, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t Bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past it fails instead
        const rlimit limit{Bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
};

// A copy written ahead of its turn that cannot be written gets no DELE ahead:
// at its turn it is tried again, fails as it would one at a time, and the
// message stays on the server without an RSET.
TEST(DeletesAhead, ACopyThatCannotBeWrittenAheadGetsNoDele)
{
    Lines messages = Messages();
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "a line of text that makes the third message's copy too large\r\n";
    messages[2].insert(messages[2].find("text 3"), lines);
    Outcome serial;
    Outcome pipelined;
    {
        const FileSizeLimit full(64 * 1024);
        serial = RetrieveDeleting(false, 0, {}, messages);
        pipelined = RetrieveDeleting(true, 0, {}, messages);
    }
    // The copy's file name is new in each run.
    for (Outcome* outcome : {&serial, &pipelined})
        for (std::string& event : outcome->events)
            event = std::regex_replace(event, std::regex("/[^ ]+:"), "FILE:");
    EXPECT_EQ(pipelined.events, serial.events);
    const std::string failure =
        "3: Cannot save a copy of message 3, so it was not deleted: cannot write the message file FILE: File too large";
    EXPECT_NE(std::find(serial.events.begin(), serial.events.end(), failure), serial.events.end())
        << ::testing::PrintToString(serial.events);
    EXPECT_EQ(pipelined.delivered, serial.delivered);
    EXPECT_EQ(pipelined.delivered.size(), 5U);
    EXPECT_EQ(pipelined.leftInTmp, 0U);
    EXPECT_EQ(pipelined.mailbox, Lines{messages[2]});
    EXPECT_EQ(std::count(pipelined.commands.begin(), pipelined.commands.end(), "DELE 3"), 0);
    EXPECT_EQ(std::count(pipelined.commands.begin(), pipelined.commands.end(), "RSET"), 0);
    // The others went ahead all the same.
    const auto dele6 = std::find(pipelined.commands.begin(), pipelined.commands.end(), "DELE 6");
    const auto retr3 = std::find(pipelined.commands.begin(), pipelined.commands.end(), "RETR 3");
    EXPECT_LT(retr3, dele6);
}

// The DELE of a message reaches the server only once the message's part
// file and its delivery are on disk, though it goes ahead of the message's turn.
TEST(DeletesAhead, ADeleArrivesOnlyAfterItsMessagesFilesAreOnDisk)
{
    const TempDir dir;
    const TempDir mail;
    std::mutex mutex;
    Lines missing;
    Lines deletes;
    MailboxFaults faults{.pipelining = true};
    faults.onCommand = [&](const std::string& command) {
        if (!command.starts_with("DELE "))
            return;
        const std::string n = command.substr(5);
        const std::lock_guard lock(mutex);
        deletes.push_back(command);
        const auto there = [&](const std::string& name) { return std::filesystem::exists(dir.Path() + name); };
        // Delivered (or written ahead) are at least as many as the DELEs so
        // far. tmp/ is listed before new/, and a name counts once: a copy
        // moved from one to the other meanwhile is not missed.
        std::set<std::string> copies = TmpNames(mail.Path());
        for (const auto& entry : std::filesystem::directory_iterator(mail.Path() + "/new"))
            copies.insert(entry.path().filename().string());
        const std::size_t deliveries = copies.size();
        if (!there("f" + n + ".bin") || deliveries < deletes.size())
            missing.push_back(command);
    };
    MailboxServer server(Messages(), faults);
    PollPump pump;
    TPop3Client client(nullptr, &pump);
    PointAtMailbox(client, server.Port(), dir.Path(), 5000, mail.Path());
    client.Parse = true;
    client.DeleteOnRead = true;
    std::vector<int> delesBeforeTurn;  // DELEs that had arrived when each turn began
    client.OnRetrieveStart = [&](TComponent*) {
        const std::lock_guard lock(mutex);
        delesBeforeTurn.push_back(static_cast<int>(deletes.size()));
    };
    client.Connect();
    client.PlanRetrieval(1, client.MessageCount());
    for (int n = 1; n <= client.MessageCount(); ++n)
        client.RetrieveMessage(n);
    client.Disconnect();
    EXPECT_TRUE(server.WaitFinished());

    EXPECT_TRUE(server.Mailbox().empty());
    const std::lock_guard lock(mutex);
    EXPECT_EQ(missing, Lines{});
    EXPECT_EQ(deletes.size(), 6U);
    // Some went ahead: a DELE of a later message had arrived before its turn.
    ASSERT_EQ(delesBeforeTurn.size(), 6U);
    EXPECT_GT(delesBeforeTurn.back(), 1);
}

// A long deleting run, many windows read ahead one after another: every
// message retrieved and deleted, none taken for more than LIST said.
TEST(DeletesAhead, ALongRunRetrievesAndDeletesEveryMessage)
{
    Lines messages;
    for (int i = 1; i <= 1500; ++i)
        messages.push_back("Subject: n" + std::to_string(i) + "\r\n\r\n" + std::string(2000, 'a' + i % 26) + "\r\n");
    MailboxServer server(messages, {.pipelining = true});
    PollPump pump;
    TPop3Client client(nullptr, &pump);
    const TempDir dir;
    const TempDir mail;
    PointAtMailbox(client, server.Port(), dir.Path(), 5000, mail.Path());
    client.DeleteOnRead = true;
    client.Connect();
    client.PlanRetrieval(1, client.MessageCount());
    Lines failures;
    for (int n = 1; n <= client.MessageCount(); ++n) {
        try {
            client.RetrieveMessage(n);
        } catch (const Exception& e) {
            failures.push_back(std::to_string(n) + ": " + e.Message());
            break;
        }
    }
    client.Disconnect();
    EXPECT_TRUE(server.WaitFinished());
    EXPECT_EQ(failures, Lines{});
    EXPECT_TRUE(server.Mailbox().empty());
    EXPECT_EQ(DeliveredMessages(mail.Path()).size(), messages.size());
}

// A deleting client on Pump with a fresh attachment folder and mailbox.
struct DeletingClient {
    DeletingClient(WaitPump& pump, int port) : client(nullptr, &pump)
    {
        PointAtMailbox(client, port, dir.Path(), 20000, mail.Path());
        client.DeleteOnRead = true;
    }
    // Connects, then retrieves the messages in turn while the connection
    // lasts, and disconnects; the failures, each after its message's number.
    Lines RetrieveWhileConnected()
    {
        client.Connect();
        client.PlanRetrieval(1, client.MessageCount());
        Lines failures;
        for (int n = 1; n <= client.MessageCount() && client.Connected(); ++n) {
            try {
                client.RetrieveMessage(n);
            } catch (const Exception& e) {
                failures.push_back(std::to_string(n) + ": " + e.Message());
            }
        }
        client.Disconnect();
        return failures;
    }
    const TempDir dir;
    const TempDir mail;
    TPop3Client client;
};

// Abort while the messages after the current one are captured, the server
// gone quiet inside one of them: no QUIT, so nothing is deleted, and the
// deliveries written ahead of their turn are gone with the connection.
TEST(DeletesAhead, AbortDuringTheCaptureAheadDeletesNothingAndLeavesNoCopyAhead)
{
    using namespace std::chrono_literals;
    MailboxServer server(Messages(), {.pipelining = true, .cutRetr = 4, .cutAt = 200, .silentAfterCut = true});
    TPop3Client* target = nullptr;
    TimerPump pump(TimerPump::Clock::now() + 400ms, [&] { target->Abort(); });
    DeletingClient deleting(pump, server.Port());
    target = &deleting.client;
    const TempDir& dir = deleting.dir;
    const TempDir& mail = deleting.mail;

    const Lines failures = deleting.RetrieveWhileConnected();
    EXPECT_TRUE(server.WaitFinished());

    EXPECT_EQ(failures, Lines{"1: Socket readln aborted"});  // waiting for DELE 1's reply
    EXPECT_EQ(server.Mailbox(), Messages());
    for (const MailboxServer::Arrival& arrival : server.Arrivals())
        EXPECT_NE(arrival.line, "QUIT");
    // Message 1 delivered at its turn, before its DELE; none of those
    // written ahead is left.
    ASSERT_EQ(DeliveredMessages(mail.Path()).size(), 1U);
    EXPECT_EQ(DeliveredMessages(mail.Path()).front().rfind("Subject: m1\n", 0), 0U);
    EXPECT_EQ(TmpNames(mail.Path()), std::set<std::string>{});
    for (const std::string& name : dir.Names())
        EXPECT_NE(name.front(), '.') << name;
}

// Abort while the run waits for the copies written ahead (or for their
// folder's sync): what was captured goes with the session, but not while
// those waits still refer to it; nothing is deleted, no copy ahead is left.
TEST(DeletesAhead, AbortWhileCopiesWrittenAheadAreAwaitedDeletesNothing)
{
    Lines messages;
    for (int i = 1; i <= 6; ++i) {
        std::string body;
        for (int line = 0; line < 40'000; ++line)
            body += "line " + std::to_string(line) + " of a message long enough that its copy takes a while\r\n";
        messages.push_back("Subject: m" + std::to_string(i) + "\r\n\r\n" + body);
    }
    TPop3Client* target = nullptr;
    LocalWaitPump pump([&] { target->Abort(); });
    MailboxFaults faults{.pipelining = true};
    faults.onCommand = [&pump](const std::string& command) {
        if (command == "DELE 1")
            pump.armed = true;
    };
    MailboxServer server(messages, faults);
    DeletingClient deleting(pump, server.Port());
    target = &deleting.client;

    deleting.RetrieveWhileConnected();
    EXPECT_TRUE(server.WaitFinished());

    EXPECT_TRUE(pump.Fired());
    EXPECT_EQ(server.Mailbox(), messages);
    for (const MailboxServer::Arrival& arrival : server.Arrivals())
        EXPECT_NE(arrival.line, "QUIT");
    EXPECT_EQ(TmpNames(deleting.mail.Path()), std::set<std::string>{});
}

}  // namespace
