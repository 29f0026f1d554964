// tovik-cli fetch against a server that pipelines and one that does not,
// with the same faults planted: what the user sees (both output streams, the
// exit status), the files written and the mailbox left on the server are the
// same both ways. Only the timing of the commands differs, and that shows.

#include "cli_process.h"
#include "pop3/pop3_reply.h"
#include "ini_file.h"
#include "support/delivered_mail.h"
#include "support/mailbox_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <map>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

std::string Attachment(const std::string& name, const std::string& base64)
{
    return "Subject: file " + name + "\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
           "Content-Type: text/plain\r\n\r\nsee attached\r\n--b1\r\nContent-Type: application/octet-stream; name=\"" +
           name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64 + "\r\n--b1--\r\n";
}

// Seven messages of assorted kinds: plain, dot lines, attachments, one big.
Lines Mailbox()
{
    std::string big = "Subject: big\r\n\r\n";
    for (int i = 0; i < 20000; ++i)
        big += "line " + std::to_string(i) + " of a long message, long enough to take a while\r\n";
    return {
        "Subject: one\r\n\r\nfirst\r\n",
        "Subject: two\r\n\r\n.hidden dot line\r\n..two dots\r\n.\r\n",
        Attachment("a.bin", "aGVsbG8gd29ybGQK"),
        big,
        "Subject: five\r\n\r\nfifth\r\n",
        Attachment("b.bin", "Ym9uam91cgo="),
        "Subject: seven\r\n\r\nlast\r\n",
    };
}

struct Outcome {
    CliRun run;
    std::map<std::string, std::string> files;
    Lines mailbox;
    Lines delivered;  // the account's Maildir
    std::size_t leftInTmp = 0;

    bool Delivered(std::string message) const
    {
        std::erase(message, '\r');
        return std::find(delivered.begin(), delivered.end(), message) != delivered.end();
    }
};

struct FaultRow {
    const char* label;
    MailboxFaults faults;
    bool deleting = false;
    Lines messages = Mailbox();
    std::string setInfoKeys{};  // more [SetInfo] lines
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.label; }

Outcome Fetch(const FaultRow& row, bool pipelining, MailboxServer::Clock::time_point* retr2Arrived = nullptr,
              MailboxServer::Clock::time_point* retr1Sent = nullptr)
{
    MailboxFaults faults = row.faults;
    faults.pipelining = pipelining;
    MailboxServer server(row.messages, faults);
    const TempDir dir;
    const TempDir files;
    std::string ini = IniText({{.name = "box", .port = server.Port()}});
    ini.replace(0, std::string("[SetInfo]\r\n").size(), "[SetInfo]\r\n" + row.setInfoKeys);
    WriteFileBytes(dir.Path() + "tovik.ini", ini);
    std::filesystem::permissions(dir.Path() + "tovik.ini",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    Outcome outcome;
    outcome.run = RunCli({"fetch", "--ini", dir.Path() + "tovik.ini", "--dir", files.Path(), "--timeout", "500",
                          row.deleting ? "--delete" : "--keep"});
    EXPECT_TRUE(server.WaitFinished());
    for (const std::string& name : files.Names())
        outcome.files[name] = ReadFileBytes(files.Path() + name);
    outcome.mailbox = server.Mailbox();
    outcome.delivered = DeliveredMessages(dir.Path() + "mail/box");
    outcome.leftInTmp = TmpNames(dir.Path() + "mail/box").size();
    for (const MailboxServer::Arrival& arrival : server.Arrivals())
        if (arrival.line == "RETR 2" && retr2Arrived)
            *retr2Arrived = arrival.at;
    if (retr1Sent)
        *retr1Sent = server.RetrSent(1);
    return outcome;
}

const FaultRow kRows[] = {
    {"no_fault_keeping", {}},
    {"no_fault_deleting", {}, true},
    {"retr_refused_inside_the_window", {.refuseRetr = 3}, true},
    {"dele_refused", {.refuseDele = 2}, true},
    {"hang_up_after_three_messages", {.hangUpAtRetr = 4}},
    {"hang_up_inside_a_message", {.cutRetr = 4, .cutAt = 30000}},
    // Deleting, a hang-up is placed at a DELE: a RETR the server reads ahead
    // of the DELEs before it comes at another point of the dialogue.
    {"hang_up_at_a_dele_while_deleting", {.hangUpAtDele = 3}, true},
    {"time_out_inside_a_message", {.cutRetr = 5, .cutAt = 12, .silentAfterCut = true}},
    {"bare_lf_lines_kept_whole", {}, true,
     {"Subject: lf\nX-Mailer: old\n\nbare one\nbare two\r\ncrlf\n.dot bare\n", "Subject: after\r\n\r\nok\r\n"}},
    {"line_of_70_kb_between_two_messages", {}, true,
     {"Subject: before\r\n\r\na\r\n", "Subject: wide\r\n\r\n" + std::string(70 * 1024, 'w') + "\r\nend\r\n",
      "Subject: after\r\n\r\nb\r\n"}},
    {"message_over_the_limit_between_two_good_ones", {}, true,
     {"Subject: small\r\n\r\na\r\n", "Subject: huge\r\n\r\n" + std::string(1100 * 1024, 'h') + "\r\n" +
                                          std::string(200 * 1024, 'i') + "\r\n",
      "Subject: small too\r\n\r\nb\r\n"},
     "max_message_mb=1\r\n"},
};

class PipelinedFaults : public ::testing::TestWithParam<FaultRow> {};

TEST_P(PipelinedFaults, ShowTheSameOutcomeWithAndWithoutPipelining)
{
    const FaultRow& row = GetParam();
    const Outcome serial = Fetch(row, false);
    const Outcome pipelined = Fetch(row, true);
    EXPECT_EQ(pipelined.run.out, serial.run.out);
    EXPECT_EQ(pipelined.run.err, serial.run.err);
    EXPECT_EQ(pipelined.run.status, serial.run.status);
    EXPECT_EQ(pipelined.files, serial.files);
    EXPECT_EQ(pipelined.mailbox, serial.mailbox);
    EXPECT_EQ(pipelined.delivered, serial.delivered);
    EXPECT_EQ(pipelined.leftInTmp, 0U);
    // Each row must show something: its fault, or its messages retrieved.
    EXPECT_NE(serial.run.err, "");
    std::cout << "[ outcome  ] " << row.label << ": exit " << serial.run.status << "; " << serial.run.err;
}

INSTANTIATE_TEST_SUITE_P(Rows, PipelinedFaults, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.label); });

// What each row should end with, beyond being the same both ways.
TEST(PipelinedFaults, EachFaultEndsAsItShould)
{
    const auto outcome = [](const char* label) {
        for (const FaultRow& row : kRows)
            if (std::string(row.label) == label)
                return Fetch(row, true);
        throw std::logic_error(label);
    };
    {
        const Outcome o = outcome("dele_refused");
        EXPECT_EQ(o.run.status, 1) << o.run.err;  // some messages failed
        EXPECT_EQ(SplitLines(o.run.err), (Lines{"-ERR cannot delete", "6 retrieved, 1 failed of 7"}));
        ASSERT_EQ(o.mailbox.size(), 1U);
        EXPECT_EQ(o.mailbox[0], Mailbox()[1]);
        EXPECT_TRUE(o.Delivered(Mailbox()[1]));  // delivered before its DELE failed
        EXPECT_EQ(o.delivered.size(), 7U);
    }
    {
        const Outcome o = outcome("hang_up_inside_a_message");
        EXPECT_EQ(SplitLines(o.run.out), (Lines{"one", "two", "file a.bin", "big"}));
        EXPECT_EQ(SplitLines(o.run.err)[0], "Connection closed during retrieval");
        EXPECT_EQ(o.mailbox, Mailbox());
    }
    {
        // Two messages marked, the third's DELE unanswered: no QUIT, so the
        // server deletes nothing; no delivery written ahead is left behind.
        const Outcome o = outcome("hang_up_at_a_dele_while_deleting");
        EXPECT_EQ(SplitLines(o.run.err),
                  (Lines{"Connection closed by the server", "Not Connected (4 messages not retrieved)",
                         "2 retrieved, 5 failed of 7"}));
        EXPECT_EQ(o.mailbox, Mailbox());
        EXPECT_TRUE(o.Delivered(Mailbox()[2]));  // delivered before its DELE
        EXPECT_FALSE(o.Delivered(Mailbox()[3]));
        EXPECT_EQ(o.leftInTmp, 0U);
        for (const auto& [name, bytes] : o.files)
            EXPECT_NE(name.front(), '.') << name;
    }
    {
        const Outcome o = outcome("time_out_inside_a_message");
        EXPECT_EQ(SplitLines(o.run.err)[0], "Socket readln aborted: no reply within 500 ms");
    }
    {
        const Outcome o = outcome("bare_lf_lines_kept_whole");
        EXPECT_EQ(o.run.status, 0) << o.run.err;
        // The delivery holds every byte of each line, each ended by LF.
        EXPECT_TRUE(o.Delivered("Subject: lf\nX-Mailer: old\n\nbare one\nbare two\ncrlf\n.dot bare\n"));
        EXPECT_TRUE(o.mailbox.empty());
    }
    {
        const Outcome o = outcome("line_of_70_kb_between_two_messages");
        EXPECT_EQ(o.run.status, 0) << o.run.err;
        EXPECT_EQ(SplitLines(o.run.out), (Lines{"before", "wide", "after"}));
        EXPECT_TRUE(o.Delivered("Subject: wide\r\n\r\n" + std::string(70 * 1024, 'w') + "\r\nend\r\n"));
    }
    {
        const Outcome o = outcome("message_over_the_limit_between_two_good_ones");
        EXPECT_EQ(o.run.status, 1);
        EXPECT_EQ(SplitLines(o.run.out), (Lines{"small", "huge", "small too"}));
        EXPECT_EQ(SplitLines(o.run.err),
                  (Lines{"Message 2 is larger than 1 MB (max_message_mb); it was not saved and stays on the server",
                         "2 retrieved, 1 failed of 3"}));
        ASSERT_EQ(o.mailbox.size(), 1U);
        EXPECT_NE(o.mailbox[0].find("Subject: huge"), std::string::npos);
        EXPECT_EQ(o.delivered.size(), 2U);
        for (const std::string& message : o.delivered)
            EXPECT_EQ(message.find("Subject: huge"), std::string::npos);
    }
}

// Six messages of one size, each with its own Message-ID and marker: a reply
// read for another message's passes every size check.
Lines EqualSizes()
{
    Lines messages;
    for (int i = 1; i <= 6; ++i) {
        const std::string n = std::to_string(i);
        messages.push_back("Subject: same size " + n + "\r\nMessage-ID: <" + n + "@example>\r\n\r\nbody #" + n +
                           "#\r\n" + std::string(200, 'x') + "\r\n");
    }
    return messages;
}

struct StepRow {
    const char* label;
    MailboxFaults faults;
    // tovik-cli's exit status, with and without PIPELINING: 1 where the
    // session ended out of step (failures listed, nothing deleted), 2 where
    // a reply was read as QUIT's (the deletions uncertain).
    int status;
};

MailboxFaults WithExtra(MailboxFaults faults, const char* line)
{
    faults.extraLine = line;
    return faults;
}

// The rows of a fault run against a server whose replies slip out of step,
// deleting: no message leaves the server without its own whole copy in the
// Maildir, every copy is one whole message, and a run whose QUIT was
// refused, or whose replies did not line up, never ends with success.
TEST(PipelinedFaults, RepliesOutOfStepNeverDeleteWithoutTheMessagesOwnCopy)
{
    using QuitAnswer = MailboxFaults::QuitAnswer;
    const StepRow rows[] = {
        {"extra -ERR after RETR 3", WithExtra({.extraAfterRetr = 3}, "-ERR something went wrong"), 1},
        {"extra -ERR after RETR 3, last RETR unanswered",
         WithExtra({.extraAfterRetr = 3, .silentRetr = 6}, "-ERR something went wrong"), 1},
        {"extra +OK after DELE 3", WithExtra({.extraAfterDele = 3}, "+OK"), 1},
        {"extra +OK after DELE 3, QUIT refused",
         WithExtra({.extraAfterDele = 3, .quitAnswer = QuitAnswer::Refused}, "+OK"), 1},
        // The extra reply comes late: the last DELE's is read as QUIT's.
        {"a late +OK read as QUIT's reply", {.beforeQuit = "+OK marked"}, 2},
        {"a late +OK read as QUIT's reply, QUIT refused",
         {.beforeQuit = "+OK marked", .quitAnswer = QuitAnswer::Refused}, 2},
        {"extra -ERR after the last RETR", WithExtra({.extraAfterRetr = 6}, "-ERR something went wrong"), 1},
        {"last RETR unanswered", {.silentRetr = 6}, 1},
        {"equal sizes throughout", {}, 0},
    };
    const Lines messages = EqualSizes();
    for (const StepRow& step : rows) {
        for (const bool pipelining : {false, true}) {
            const std::string label = std::string(step.label) + (pipelining ? ", pipelining" : ", one at a time");
            const FaultRow row{step.label, step.faults, true, messages};
            const Outcome o = Fetch(row, pipelining);
            EXPECT_EQ(o.run.status, step.status) << label << "\n" << o.run.err;
            for (std::size_t i = 0; i < messages.size(); ++i) {
                const bool onServer = std::find(o.mailbox.begin(), o.mailbox.end(), messages[i]) != o.mailbox.end();
                EXPECT_TRUE(onServer || o.Delivered(messages[i])) << label << ": message " << i + 1 << " lost";
            }
            for (const std::string& copy : o.delivered) {
                EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                        [&](std::string message) {
                                            std::erase(message, '\r');
                                            return message == copy;
                                        }))
                    << label << ": a copy that is no message whole: " << copy;
            }
            EXPECT_EQ(o.leftInTmp, 0U) << label;
            if (step.status == 0) {
                EXPECT_TRUE(o.mailbox.empty()) << label;
            }
            if (step.status == 2) {
                EXPECT_TRUE(o.run.err.ends_with(std::string(kDeletionUncertainText) + "\n")) << label << o.run.err;
            }
            if (step.faults.quitAnswer == QuitAnswer::Refused) {
                EXPECT_EQ(o.mailbox, messages) << label;
            }
        }
    }
}

// With PIPELINING the next RETRs leave before the response to the first has
// ended (it is held back halfway for a moment); without it, never.
TEST(PipelinedFaults, OnlyAPipeliningServerGetsCommandsAhead)
{
    FaultRow row{"timing", {.firstResponsePause = 200ms}};
    MailboxServer::Clock::time_point retr2{};
    MailboxServer::Clock::time_point retr1Sent{};
    Fetch(row, true, &retr2, &retr1Sent);
    EXPECT_LT(retr2, retr1Sent);
    Fetch(row, false, &retr2, &retr1Sent);
    EXPECT_GT(retr2, retr1Sent);
}

}  // namespace
