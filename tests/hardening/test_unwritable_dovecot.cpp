// Retrieval with DeleteOnRead into folders that cannot take the files: one
// that cannot be created, a mailbox the user may not write, and a disk that
// fills up in the middle of a file. The message that cannot be saved fails
// with a clear error and stays on the server; the run goes on with the next.
// A mailbox that cannot be made at all stops the run before it starts.
// The driver runs as a child process, so that the limits and the user it
// runs under are its own.

#include "driver_process.h"
#include "mail_text.h"

#include "support/temp_dir.h"
#include "support/delivered_mail.h"
#include "support/dovecot_mailbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

using namespace std::chrono_literals;

enum class Obstacle { AttachParentIsAFile, MailboxParentIsAFile, ReadOnlyForAnUnprivilegedUser, DiskFullAt64KiB };

struct UnwritableCase {
    const char* name;
    Obstacle obstacle;
    bool bigIsMultipart;  // the big message carries a big attachment; else it is one big text
    const char* firstLine;  // the driver's line for the big message, a regex
    bool smallSaved;        // whether the small message after it gets through
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

const UnwritableCase kCases[] = {
    {"mailbox_parent_is_a_file", Obstacle::MailboxParentIsAFile, false,
     R"(mailbox failed: cannot create the mail folder .*: Not a directory)", false},
    {"parent_is_a_file_for_an_attachment", Obstacle::AttachParentIsAFile, true,
     R"(1 failed: Cannot create file ".*/\.tovik-[0-9]+-[0-9]+\.part"\. Not a directory)", true},
    {"read_only_for_an_unprivileged_user", Obstacle::ReadOnlyForAnUnprivilegedUser, false,
     R"(1 failed: Cannot save a copy of message 1, so it was not deleted: cannot create the message file .*: Permission denied)",
     false},
    {"disk_full_while_saving_the_copy", Obstacle::DiskFullAt64KiB, false,
     R"(1 failed: Cannot save a copy of message 1, so it was not deleted: cannot write the message file .*: File too large)",
     true},
    {"disk_full_while_writing_an_attachment", Obstacle::DiskFullAt64KiB, true,
     R"(1 failed: Cannot write file ".*/\.tovik-[0-9]+-[0-9]+\.part"\. File too large)", true},
};

std::string BigMessage(bool multipart)
{
    Lines lines;
    for (int i = 0; i < 4000; ++i)
        lines.push_back("line " + std::to_string(i) + " " + std::string(70, static_cast<char>('a' + i % 26)));
    if (!multipart)
        return CrLf({"Subject: big", ""}) + CrLf(lines);
    return MultipartMessage("=_big", {{{"Content-Type: text/plain"}, {"see the attachment"}},
                                      {{"Content-Type: text/plain; name=\"big.txt\""}, lines}});
}

class DovecotUnwritable : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(DovecotUnwritable, MessageThatCannotBeSavedStaysOnTheServer)
{
    TOVIK_REQUIRE_DOVECOT();
    const UnwritableCase& c = GetParam();
    if (c.obstacle == Obstacle::ReadOnlyForAnUnprivilegedUser && ::geteuid() != 0)
        GTEST_SKIP() << "dropping to an unprivileged user needs root";

    const std::string big = BigMessage(c.bigIsMultipart);
    const std::string small = CrLf({"Subject: small", "", "fits anywhere"});
    const std::string user = NewMailbox({big, small});

    const TempDir root;
    ::chmod(root.Path().c_str(), 0755);  // an unprivileged user may look, not write
    DriverOptions options;
    options.port = DovecotPort();
    options.user = user;
    options.password = kDovecotPassword;
    options.dir = root.Path("att");
    options.maildir = root.Path("mail");
    switch (c.obstacle) {
    case Obstacle::AttachParentIsAFile:
        WriteFileBytes(root.Path() + "file", "a regular file");
        options.dir = root.Path() + "file/att/";
        break;
    case Obstacle::MailboxParentIsAFile:
        WriteFileBytes(root.Path() + "file", "a regular file");
        options.maildir = root.Path() + "file/mail/";
        break;
    case Obstacle::ReadOnlyForAnUnprivilegedUser:
        // The mailbox is there, but not the user's to write.
        for (const char* sub : {"", "new", "cur", "tmp"}) {
            std::filesystem::create_directories(options.maildir + sub);
            ::chmod((options.maildir + sub).c_str(), 0755);
        }
        ::chmod(options.dir.c_str(), 0777);  // the attachments may go
        options.runAs = 65534;
        break;
    case Obstacle::DiskFullAt64KiB:
        options.fileSizeLimit = 64 * 1024;
        break;
    }

    DriverProcess driver(options);
    const Lines lines = driver.ReadAll(20s);
    if (c.obstacle == Obstacle::MailboxParentIsAFile) {
        // Nothing is asked for without a mailbox to deliver into.
        EXPECT_EQ(driver.Wait(5s), 2);
        ASSERT_EQ(lines.size(), 1U) << CrLf(lines);
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.firstLine))) << lines[0];
        EXPECT_EQ(MailboxMessages(user), (Lines{big, small}));
        return;
    }
    EXPECT_EQ(driver.Wait(5s), 1) << "one step failed, and the driver said so";
    ASSERT_EQ(lines.size(), 4U) << CrLf(lines);
    EXPECT_EQ(lines[0], "connected 2 pipelined");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(c.firstLine))) << lines[1];
    if (c.smallSaved)
        EXPECT_EQ(lines[2], "2 ok");
    else
        EXPECT_TRUE(lines[2].starts_with("2 failed: ")) << lines[2];
    EXPECT_EQ(lines[3], "quit ok");

    EXPECT_EQ(MailboxMessages(user), c.smallSaved ? Lines{big} : (Lines{big, small}));
    // No delivery of the big message, not even a part of one.
    std::string smallLf = small;
    std::erase(smallLf, '\r');
    EXPECT_EQ(DeliveredMessages(options.maildir), c.smallSaved ? Lines{smallLf} : Lines{});
    EXPECT_EQ(TmpNames(options.maildir), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Obstacles, DovecotUnwritable, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
