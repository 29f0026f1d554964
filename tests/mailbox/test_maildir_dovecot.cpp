// A real Dovecot serves a Maildir that tovik delivered into: the messages
// it sends back over POP3 are the delivered ones, byte for byte (CR LF and
// dot-stuffing on the wire aside), and one marked read is still served.
#include "mailbox/line_ends.h"
#include "mailbox/maildir.h"
#include "support/dovecot_mailbox.h"
#include "support/plain_client.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// RETR's answer without its status line and terminator, dot-stuffing undone.
std::string Retrieve(PlainClient& client, int number)
{
    std::string line = client.Command("RETR " + std::to_string(number));
    EXPECT_EQ(line.rfind("+OK", 0), 0u) << line;
    std::string message;
    for (int lines = 0; lines < 100000; ++lines) {
        line = client.ReadLine();
        if (line == ".\r\n" || line.empty())
            break;
        message += line.starts_with('.') ? line.substr(1) : line;
    }
    return mailbox::CrlfToLf(message);
}

}  // namespace

TEST(MaildirDovecot, ServesWhatWeDeliveredByteForByte)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({});
    const std::string root = DovecotMailRoot() + "/" + user + "/Maildir";
    mailbox::TMaildir maildir(root);
    std::vector<std::string> sent = {
        "From: a@example.com\nSubject: one\n\nbody\n",
        "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\n\n.\n..leading dots\n\x1b$B$3$s$K$A$O\x1b(B\n",
        "Subject: three\n\n" + std::string(200000, 'z') + "\n",
    };
    const auto ids = maildir.DeliverAll({sent.begin(), sent.end()});
    maildir.Deliver("Subject: four, read\n\nseen\n");
    sent.push_back("Subject: four, read\n\nseen\n");
    ASSERT_TRUE(maildir.MarkRead(ids[0]));
    GiveMaildirToMailOwner(root);

    PlainClient client(DovecotPort());
    ASSERT_TRUE(client.Connected());
    ASSERT_EQ(client.ReadLine().rfind("+OK", 0), 0u);
    ASSERT_EQ(client.Command("USER " + user).rfind("+OK", 0), 0u);
    ASSERT_EQ(client.Command(std::string("PASS ") + kDovecotPassword).rfind("+OK", 0), 0u);
    const std::string stat = client.Command("STAT");
    ASSERT_EQ(stat.rfind("+OK 4 ", 0), 0u) << stat;

    std::vector<std::string> fetched;
    for (int n = 1; n <= 4; ++n)
        fetched.push_back(Retrieve(client, n));
    client.Command("QUIT");
    // Dovecot numbers new mail by its own order; the set is what counts.
    std::sort(sent.begin(), sent.end());
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, sent);
}
