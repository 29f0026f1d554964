// A mailbox that cannot be written stops tovik-cli fetch at the first
// message it cannot save: the rest are not retrieved (one line for them),
// the session ends without QUIT so that the server deletes nothing of it,
// not even the messages saved before, and the status is 6.
//
// The disk is "full" through the file size limit of the run (EFBIG), which
// holds for root as well, unlike permission bits.

#include "cli_process.h"
#include "ini_file.h"
#include "support/delivered_mail.h"
#include "support/dovecot_mailbox.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

using Lines = std::vector<std::string>;

std::string Small(const std::string& subject) { return "Subject: " + subject + "\r\n\r\nfits anywhere\r\n"; }

std::string Big()
{
    std::string text = "Subject: big\r\n\r\n";
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + " " + std::string(70, 'x') + "\r\n";
    return text;  // over 140 KB
}

struct StopCase {
    const char* name;
    Lines messages;
    bool deleting;
    Lines out;          // Subjects listed: those saved, and the one that could not be
    const char* failed;  // the failure line of the message that could not be saved, a regex
    const char* rest;    // the line for the messages not retrieved, "" when none
    const char* summary;
    std::size_t saved;  // how many were delivered
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class CliLocalFailure : public ::testing::TestWithParam<StopCase> {};

TEST_P(CliLocalFailure, TheFirstMessageThatCannotBeSavedStopsTheRunAndNothingIsDeleted)
{
    TOVIK_REQUIRE_DOVECOT();
    const StopCase& c = GetParam();
    const std::string user = NewMailbox(c.messages);
    const TempDir dir;
    const std::string maildir = dir.Path() + "mail";
    const std::string ini = WriteIni(dir, {{.name = "box", .id = user, .password = kDovecotPassword,
                                           .port = DovecotPort(), .extraKeys = "maildir=" + maildir + "\r\n"}});
    Lines args = {"fetch", "--ini", ini, "--dir", dir.Path("att"), "--timeout", "20000"};
    if (c.deleting)
        args.push_back("--delete");
    CliRun run;
    {
        const FileSizeLimit limit(64 * 1024);
        run = RunCli(args);
    }
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_EQ(SplitLines(run.out), c.out);
    const Lines err = SplitLines(run.err);
    Lines expected = {c.failed};
    if (*c.rest != '\0')
        expected.push_back(c.rest);
    expected.push_back(c.summary);
    expected.push_back("tovik-cli: a file could not be written here: the run stopped and nothing was deleted on the server");
    ASSERT_EQ(err.size(), expected.size()) << run.err;
    EXPECT_TRUE(std::regex_match(err[0], std::regex(expected[0]))) << err[0];
    for (std::size_t i = 1; i < err.size(); ++i)
        EXPECT_EQ(err[i], expected[i]);

    EXPECT_EQ(MailboxMessages(user), c.messages) << "the server deleted a message of the stopped session";
    EXPECT_EQ(DeliveredMessages(maildir).size(), c.saved);
    EXPECT_EQ(TmpNames(maildir), std::set<std::string>{});
}

const StopCase kCases[] = {
    {"first_message_too_big_deleting", {Big(), Small("two"), Small("three")}, true, {"big"},
     R"(Cannot save a copy of message 1, so it was not deleted: cannot write the message file .*: File too large)",
     "Not Saved (2 messages not retrieved)", "0 retrieved, 3 failed of 3", 0},
    // Message 1 was saved and marked for deletion; without QUIT it stays.
    {"a_message_saved_and_marked_before_stays", {Small("one"), Big(), Small("three")}, true, {"one", "big"},
     R"(Cannot save a copy of message 2, so it was not deleted: cannot write the message file .*: File too large)",
     "Not Saved (1 message not retrieved)", "1 retrieved, 2 failed of 3", 1},
    {"last_message_keeping", {Small("one"), Small("two"), Big()}, false, {"one", "two", "big"},
     R"(Cannot save message 3 in the mailbox: cannot write the message file .*: File too large)", "",
     "2 retrieved, 1 failed of 3", 2},
};

INSTANTIATE_TEST_SUITE_P(Stops, CliLocalFailure, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
