// A server whose replies slip out of step with the commands (a line nobody
// asked for, a reply ahead of its command, a DELE answered with neither +OK
// nor -ERR): with and without PIPELINING, keeping or deleting, every message
// ends either on the server or delivered whole by its own retrieval, and no
// delivery holds another message's text. Hostile counts are bounded by the listing.

#include "platform/exception.h"
#include "platform/poll_pump.h"
#include "pop3/not_retrieved.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"
#include "support/mailbox_server.h"
#include "support/scripted_server.h"

#include "mailbox_client.h"
#include "support/delivered_mail.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

using Lines = std::vector<std::string>;

// Messages of clearly different sizes, each marked with its own number.
Lines Messages()
{
    Lines messages;
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        std::string text = "Subject: message " + n + "\r\nMessage-ID: <" + n + "@example>\r\n\r\n";
        for (int line = 0; line < 30 * i * i; ++line)
            text += "body of message #" + n + "# line " + std::to_string(line) + "\r\n";
        messages.push_back(text);
    }
    return messages;
}

struct Outcome {
    Lines errors;  // "n: text", "disconnect: text"
    Lines mailbox;
    Lines commands;
    // The deliveries in the mailbox, by the message number whose retrieval
    // reported them ("Message<n>"), or "stray <id>" for one no retrieval did.
    std::map<std::string, std::string> files;
    std::size_t leftInTmp = 0;
};

Outcome RetrieveAll(bool pipelining, bool deleting, MailboxFaults faults)
{
    faults.pipelining = pipelining;
    MailboxServer server(Messages(), faults);
    PollPump pump;
    TPop3Client client(nullptr, &pump);
    const TempDir dir;
    const TempDir mail;
    PointAtMailbox(client, server.Port(), dir.Path(), 5000, mail.Path());
    client.DeleteOnRead = deleting;
    Outcome run;
    std::int64_t current = 0;
    std::map<std::string, std::int64_t> numberOf;  // by delivered id
    client.OnRetrieveEnd = [&](TComponent*) {
        if (!client.MailMessage().DeliveredId.empty())
            numberOf[client.MailMessage().DeliveredId] = current;
    };
    client.Connect();
    const std::int64_t count = client.MessageCount();
    client.PlanRetrieval(1, client.MessageCount());
    for (std::int64_t n = 1; n <= count; ++n) {
        if (n > client.ListingEnd()) {
            run.errors.push_back(NotListedText(count - n + 1));
            break;
        }
        if (!client.Connected()) {
            run.errors.push_back(NotRetrievedText(count - n + 1));
            break;
        }
        current = n;
        try {
            client.RetrieveMessage(static_cast<int>(n));
        } catch (const Exception& e) {
            run.errors.push_back(std::to_string(n) + ": " + e.Message());
        }
    }
    try {
        client.Disconnect();
    } catch (const Exception& e) {
        run.errors.push_back("disconnect: " + e.Message());
    }
    EXPECT_TRUE(server.WaitFinished());
    run.mailbox = server.Mailbox();
    for (const MailboxServer::Arrival& arrival : server.Arrivals())
        run.commands.push_back(arrival.line);
    for (const auto& entry : std::filesystem::directory_iterator(mail.Path() + "new")) {
        const std::string id = entry.path().filename().string();
        const auto number = numberOf.find(id);
        const std::string key = number == numberOf.end() ? "stray " + id : "Message" + std::to_string(number->second);
        run.files[key] = ReadFileBytes(entry.path().string());
    }
    run.leftInTmp = TmpNames(mail.Path()).size();
    return run;
}

// Every message is on the server or delivered whole by its own retrieval,
// no delivery holds another message's text, and nothing is left in tmp/.
void ExpectNothingLostOrMixed(const Outcome& run, const std::string& label)
{
    const Lines messages = Messages();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string name = "Message" + std::to_string(i + 1);
        const bool onServer = std::find(run.mailbox.begin(), run.mailbox.end(), messages[i]) != run.mailbox.end();
        const auto saved = run.files.find(name);
        std::string lf = messages[i];
        std::erase(lf, '\r');
        EXPECT_TRUE(onServer || (saved != run.files.end() && saved->second == lf))
            << label << ": message " << i + 1 << " lost";
    }
    EXPECT_EQ(run.leftInTmp, 0U) << label;
    for (const auto& [name, bytes] : run.files) {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const std::string marker = "#" + std::to_string(i + 1) + "#";
            const bool own = name == "Message" + std::to_string(i + 1);
            EXPECT_TRUE(own || bytes.find(marker) == std::string::npos)
                << label << ": " << name << " holds message " << i + 1;
        }
    }
}

bool SaidOutOfStep(const Outcome& run)
{
    return std::any_of(run.errors.begin(), run.errors.end(),
                       [](const std::string& e) { return e.ends_with(kOutOfStepText); });
}

struct FaultRow {
    const char* label;
    MailboxFaults faults;
    // The slip shows on the wire only when deleting (a DELE reply).
    bool onlyWhenDeleting = false;
};

std::vector<FaultRow> Rows()
{
    std::vector<FaultRow> rows;
    MailboxFaults extraErr;
    extraErr.extraAfterRetr = 3;
    extraErr.extraLine = "-ERR something went wrong";
    rows.push_back({"extra -ERR after RETR 3", extraErr});
    MailboxFaults extraOk;
    extraOk.extraAfterRetr = 3;
    extraOk.extraLine = "+OK";
    rows.push_back({"extra +OK after RETR 3", extraOk});
    MailboxFaults early;
    early.extraAfterRetr = 2;
    early.extraLine = "+OK marked";  // DELE 2's reply before DELE 2 was sent
    rows.push_back({"a reply before its command", early});
    MailboxFaults neither;
    neither.deleAnswer = 4;
    neither.deleAnswerLine = "what do you mean";
    rows.push_back({"a DELE reply that is neither", neither, true});
    return rows;
}

TEST(RepliesInStep, ASlipLosesNoMessageAndMixesNoTexts)
{
    for (const FaultRow& row : Rows()) {
        for (const bool pipelining : {false, true}) {
            for (const bool deleting : {false, true}) {
                const std::string label = std::string(row.label) + (pipelining ? ", pipelining" : ", one at a time") +
                                          (deleting ? ", deleting" : ", keeping");
                const Outcome run = RetrieveAll(pipelining, deleting, row.faults);
                ExpectNothingLostOrMixed(run, label);
                if (deleting || !row.onlyWhenDeleting) {
                    EXPECT_TRUE(SaidOutOfStep(run)) << label;
                    // Out of step: no QUIT, so the server deleted nothing.
                    EXPECT_EQ(run.mailbox, Messages()) << label;
                    EXPECT_EQ(std::count(run.commands.begin(), run.commands.end(), "QUIT"), 0) << label;
                }
            }
        }
    }
}

TEST(RepliesInStep, AWellBehavedServerStillHasEveryMessageDeleted)
{
    for (const bool pipelining : {false, true}) {
        const Outcome run = RetrieveAll(pipelining, true, {});
        EXPECT_EQ(run.errors, Lines{});
        EXPECT_TRUE(run.mailbox.empty());
        ExpectNothingLostOrMixed(run, pipelining ? "pipelining" : "one at a time");
    }
}

// STAT's count is the server's word: only what LIST names is asked for.
TEST(RepliesInStep, AHugeStatCountAsksOnlyForListedMessages)
{
    for (const bool pipelining : {false, true}) {
        MailboxFaults faults;
        faults.statLine = "+OK 2147483647 999999";
        const Outcome run = RetrieveAll(pipelining, true, faults);
        const std::string label = pipelining ? "pipelining" : "one at a time";
        EXPECT_TRUE(run.mailbox.empty()) << label;
        ExpectNothingLostOrMixed(run, label);
        const auto retrs = std::count_if(run.commands.begin(), run.commands.end(),
                                         [](const std::string& c) { return c.starts_with("RETR"); });
        EXPECT_EQ(retrs, 8) << label;
        EXPECT_EQ(run.errors, Lines{"Not Listed (2147483639 messages not retrieved)"}) << label;
        EXPECT_TRUE(std::count(run.commands.begin(), run.commands.end(), "LIST")) << label;
    }
}

}  // namespace

// Two messages of one size: before DELE 1 the client asks TOP 1 0 alone. A
// header that is not the copy's (a reply meant for another command) ends the
// session without QUIT, and no DELE is sent.
TEST(RepliesInStep, AHeaderOtherThanTheCopysStopsTheDeleteOfAMessageOfItsNeighboursSize)
{
    const std::string one = "Subject: one\r\nMessage-ID: <1@example>\r\n\r\nbody\r\n";
    const std::string two = "Subject: two\r\nMessage-ID: <2@example>\r\n\r\nbody\r\n";
    ASSERT_EQ(one.size(), two.size());
    const std::string size = std::to_string(one.size());
    ScriptedServer server({"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT",
                           "S: +OK 2 " + std::to_string(2 * one.size()), "C: CAPA",
                           "S< +OK\r\nPIPELINING\r\n.\r\n", "C: LIST", "C: RETR 1", "C: RETR 2",
                           "S< +OK\r\n1 " + size + "\r\n2 " + size + "\r\n.\r\n",
                           ScriptedServer::Raw("+OK\r\n" + one + ".\r\n+OK\r\n" + two + ".\r\n"), "C: TOP 1 0",
                           ScriptedServer::Raw("+OK\r\nSubject: two\r\nMessage-ID: <2@example>\r\n\r\n.\r\n")});
    PollPump pump;
    TPop3Client client(nullptr, &pump);
    const TempDir dir;
    const TempDir mail;
    PointAtMailbox(client, server.Port(), dir.Path(), 5000, mail.Path());
    client.DeleteOnRead = true;
    client.Connect();
    client.PlanRetrieval(1, 2);
    ASSERT_TRUE(client.Pipelining());
    std::string failure;
    try {
        client.RetrieveMessage(1);
    } catch (const Exception& e) {
        failure = e.Message();
    }
    EXPECT_EQ(failure, kOutOfStepText);
    EXPECT_FALSE(client.Connected());
    client.Disconnect();
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_EQ(server.Mismatches(), std::vector<std::string>{});
    const std::vector<std::string> received = server.Received();
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const std::string& c) { return c.starts_with("DELE") || c == "QUIT"; }),
              0);
    // The copy stays in the mailbox: the message is on the server and here.
    EXPECT_EQ(DeliveredMessages(mail.Path()), std::vector<std::string>{"Subject: one\nMessage-ID: <1@example>\n\nbody\n"});
}
