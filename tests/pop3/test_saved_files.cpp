// The files retrieval writes besides the parts: the message delivered into
// the mailbox, and a decoded body read back as lines.

#include "platform/exception.h"
#include "pop3/message_delivery.h"
#include "pop3/text_lines.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Lines = std::vector<std::string>;

// Header lines go to Header and body lines to RawLines, the two lists that delivery writes.
TMailMessage MessageOf(const Lines& header, const Lines& body)
{
    TMailMessage message;
    for (const std::string& line : header)
        message.Header.Add(line);
    for (const std::string& line : body)
        message.RawLines.Add(line);
    return message;
}

// Each line is written unchanged with "\n" appended, so a line ending in "\r" ends in "\r\n". The
// file is readable and writable only by its owner, and tmp/ is empty once it has been delivered.
TEST(MessageDelivery, WritesTheLinesAsTheyAreWithLfEnds)
{
    // The capture has undone the byte-stuffing: a dot line is text here.
    const TempDir dir;
    TMailDelivery delivery;
    delivery.Open(dir.Path() + "mail");
    const std::string id = delivery.DeliverNow(5, MessageOf({"Subject: a", ""}, {".gitignore", "..", ".", "x\r"}), true);
    const std::string file = dir.Path() + "mail/new/" + id;
    EXPECT_EQ(ReadFileBytes(file), "Subject: a\n\n.gitignore\n..\n.\nx\r\n");
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() + "mail/tmp"));
}

// With no body and no empty line, the text is the header alone.
TEST(MessageDelivery, MessageWithoutBodyIsItsHeader)
{
    EXPECT_EQ(DeliveryText(MessageOf({"Subject: only"}, {})), "Subject: only\n");
}

// A TTmpMessage that goes out of scope without being delivered removes its file from tmp/. Deliver
// moves the kept one into new/, and Unsynced stays true until SyncDelivered.
TEST(MessageDelivery, WrittenAheadIsGoneUnlessDelivered)
{
    const TempDir dir;
    TMailDelivery delivery;
    delivery.Open(dir.Path() + "mail");
    {
        const TMailMessage message = MessageOf({"A: b", ""}, {"c"});
        mailbox::TTmpMessage dropped = delivery.Write(1, message, true);
        // Waiting for the write ensures the file is in tmp/ before the check.
        delivery.AwaitWritten(1, dropped, true);
        EXPECT_FALSE(std::filesystem::is_empty(dir.Path() + "mail/tmp"));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() + "mail/tmp"));
    const TMailMessage message = MessageOf({"A: b", ""}, {"d"});
    mailbox::TTmpMessage kept = delivery.Write(2, message, true);
    EXPECT_TRUE(delivery.SyncWritten());
    const std::string id = delivery.Deliver(2, kept, true);
    EXPECT_TRUE(delivery.Unsynced());
    delivery.SyncDelivered();
    EXPECT_FALSE(delivery.Unsynced());
    EXPECT_EQ(ReadFileBytes(dir.Path() + "mail/new/" + id), "A: b\n\nd\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() + "mail/tmp"));
}

// The last argument chooses the wording: true adds "so it was not deleted", and false names the
// mailbox. Without Open there is no mailbox at all.
TEST(MessageDelivery, FailureSaysWhichMessageAndWhetherItWasDeleted)
{
    const TempDir dir;
    TMailDelivery delivery;
    // No mailbox at all: nothing may be deleted.
    try {
        delivery.DeliverNow(3, MessageOf({"A: b", ""}, {"c"}), true);
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), "Cannot save a copy of message 3, so it was not deleted: no mailbox to deliver into");
    }
    delivery.Open(dir.Path() + "mail");
    // tmp/ is no folder: nothing can be written, not even by root.
    std::filesystem::remove(dir.Path() + "mail/tmp");
    WriteFileBytes(dir.Path() + "mail/tmp", "in the way");
    try {
        delivery.DeliverNow(7, MessageOf({"A: b", ""}, {"c"}), false);
        FAIL() << "no error";
    } catch (const EFileError& e) {
        // rfind with position 0 returns 0 only when the message starts with this text.
        EXPECT_EQ(e.Message().rfind("Cannot save message 7 in the mailbox: cannot create the message file", 0), 0U)
            << e.Message();
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() + "mail/new"));
    // Written on the mailbox's thread: the failure comes with the wait.
    const TMailMessage message = MessageOf({"A: b", ""}, {"c"});
    // Write does not throw; the failure is reported only by AwaitWritten, which leaves the message
    // no longer pending.
    mailbox::TTmpMessage written = delivery.Write(8, message, true);
    try {
        delivery.AwaitWritten(8, written, true);
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message().rfind("Cannot save a copy of message 8, so it was not deleted: cannot create", 0), 0U)
            << e.Message();
    }
    EXPECT_FALSE(written.Pending());
}

struct LinesCase {
    const char* label;
    std::string bytes;
    Lines lines;
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.label; }

class TextLinesTest : public ::testing::TestWithParam<LinesCase> {};

// The buffer is preloaded with "replaced" to show that LoadTextLines clears it before it adds
// lines.
TEST_P(TextLinesTest, SplitAtLineEnds)
{
    const TempDir dir;
    WriteFileBytes(dir.Path() + "f", GetParam().bytes);
    TLineBuffer lines;
    lines.Add("replaced");
    LoadTextLines(dir.Path() + "f", lines);
    EXPECT_EQ(lines.Items(), GetParam().lines);
}

// CR LF and LF both end a line; a last line without an end is kept; a lone CR stays in the line;
// and a 70000-byte line comes back whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextLinesTest,
    ::testing::Values(LinesCase{"empty", "", {}}, LinesCase{"crlf", "a\r\nb\r\n", {"a", "b"}},
                      LinesCase{"lf", "a\nb\n", {"a", "b"}}, LinesCase{"last_line_unended", "a\r\nb", {"a", "b"}},
                      LinesCase{"empty_lines", "\r\n\n", {"", ""}}, LinesCase{"lone_cr_kept", "a\rb\n", {"a\rb"}},
                      LinesCase{"line_across_buffers", std::string(70000, 'x') + "\r\ny", {std::string(70000, 'x'), "y"}}),
    [](const auto& row) { return std::string(row.param.label); });

// A missing file throws EFileError instead of producing an empty list.
TEST(TextLines, MissingFileIsAFileError)
{
    const TempDir dir;
    TLineBuffer lines;
    EXPECT_THROW(LoadTextLines(dir.Path() + "none", lines), EFileError);
}

}  // namespace
