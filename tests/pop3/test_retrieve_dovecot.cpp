// Retrieval from the real Dovecot of the test fixture.

#include "platform/poll_pump.h"
#include "pop3/pop3_client.h"
#include "support/delivered_mail.h"
#include "support/dovecot_mailbox.h"

#include "encoders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// The message as its delivery holds it: the server's stuffing undone, LF line ends.
std::string LfText(std::string text)
{
    // Removes every CR, not only those before LF, so a lone CR inside a message would vanish too.
    std::erase(text, '\r');
    return text;
}

// Every line, including the last, ends in CRLF. An empty element adds a blank line: {"a", ""}
// gives "a\r\n\r\n".
std::string CrLf(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Notes, for every DELE it sends, whether a delivery for it was already in
// the mailbox (moved into new/, or written ahead in tmp/).
class WatchedClient : public TPop3Client {
public:
    using TPop3Client::TPop3Client;
    // One entry per DELE, in the order the DELEs were sent.
    std::vector<bool> copyBeforeDele;

protected:
    // The batch is inspected before it is passed on, so each file count is taken before its DELE
    // reaches the server.
    void SendCommands(const std::vector<std::string>& Commands) override
    {
        for (const std::string& command : Commands) {
            if (command.starts_with("DELE ")) {
                // Counts both finished deliveries in new/ and ones still being written in tmp/.
                const std::size_t files = DeliveredMessages(MailboxRoot()).size() + TmpNames(MailboxRoot()).size();
                // True when there are more files than DELEs noted so far. For the second DELE,
                // size() is 1, so at least two files must exist. This assumes one file per
                // message, written in order.
                copyBeforeDele.push_back(files > copyBeforeDele.size());
            }
        }
        TPop3Client::SendCommands(Commands);
    }
};

// `client` is declared last, so it is destroyed first, before the pump and the directories it
// uses.
struct DovecotSession {
    TempDir dir;
    TempDir mail;
    PollPump pump;
    WatchedClient client{nullptr, &pump};
    Lines subjects;  // MailMessage.Subject as OnRetrieveEnd sees it

    // Connects in the constructor, so a constructed session is already logged in; a failed Connect
    // throws out of the test.
    explicit DovecotSession(const std::string& user)
    {
        client.Host = "127.0.0.1";
        client.Port = DovecotPort();
        client.UserID = user;
        client.Password = kDovecotPassword;
        client.TimeOut = 20000;
        client.SetAttachFilePath(dir.Path());
        client.SetMailbox(mail.Path());
        // Collects the subject of each finished retrieval, in order, for comparison after the run.
        client.OnRetrieveEnd = [this](TComponent*) { subjects.push_back(client.MailMessage().Subject); };
        client.Connect();
    }
};

TEST(DovecotRetrieve, PlainMessagesInTurn)
{
    TOVIK_REQUIRE_DOVECOT();
    // Message two has a body line starting with a dot, which the server stuffs. Message three has
    // an empty body.
    const std::string user = NewMailbox({"From: a@example.org\r\nSubject: one\r\n\r\nfirst body\r\n",
                                         "Subject: two\r\n\r\n.leading dot\r\nsecond\r\n",
                                         "Subject: three\r\n\r\n"});
    DovecotSession s(user);
    ASSERT_EQ(s.client.MessageCount(), 3);
    s.client.RetrieveMessage(1);
    EXPECT_EQ(s.client.MailMessage().From, "a@example.org");
    EXPECT_EQ(s.client.MailMessage().Body.Items(), (Lines{"first body"}));
    // The header's last item is the empty line that separates it from the body.
    EXPECT_EQ(s.client.MailMessage().Header.Items().back(), "");
    s.client.RetrieveMessage(2);
    // The leading dot arrives single, as sent, not doubled as on the wire.
    EXPECT_EQ(s.client.MailMessage().RawLines.Items(), (Lines{".leading dot", "second"}));
    s.client.RetrieveMessage(3);
    // An empty body yields no raw lines at all.
    EXPECT_TRUE(s.client.MailMessage().RawLines.Empty());
    EXPECT_EQ(s.subjects, (Lines{" one", " two", " three"}));
    s.client.Disconnect();
    // Without DeleteOnRead no DELE is sent, so all three messages stay on the server.
    EXPECT_EQ(MailboxMessages(user).size(), 3U) << "nothing deleted without DeleteOnRead";
    // Plain messages write no attachment files.
    EXPECT_TRUE(s.dir.Names().empty());
}

// A run that keeps says goodbye without waiting for QUIT's reply; the next
// session, opened at once, finds every message and can delete them.
TEST(DovecotRetrieve, AKeepingRunLeavesEveryMessageForTheNextSession)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: one\r\n\r\n1\r\n", "Subject: two\r\n\r\n2\r\n",
                                         "Subject: three\r\n\r\n3\r\n"});
    {
        DovecotSession keep(user);
        // Plans the whole range before the first RETR. Dovecot offers PIPELINING, so the client
        // pipelines.
        keep.client.PlanRetrieval(1, keep.client.MessageCount());
        EXPECT_TRUE(keep.client.Pipelining());
        for (int n = 1; n <= keep.client.MessageCount(); ++n)
            keep.client.RetrieveMessage(n);
        keep.client.Disconnect();
        EXPECT_EQ(keep.subjects, (Lines{" one", " two", " three"}));
    }
    // Opened as soon as the first session's Disconnect returns.
    DovecotSession again(user);
    ASSERT_EQ(again.client.MessageCount(), 3);
    again.client.DeleteOnRead = true;
    again.client.PlanRetrieval(1, again.client.MessageCount());
    for (int n = 1; n <= again.client.MessageCount(); ++n)
        again.client.RetrieveMessage(n);
    again.client.Disconnect();
    EXPECT_EQ(again.subjects, (Lines{" one", " two", " three"}));
    EXPECT_TRUE(MailboxMessages(user).empty());
}

TEST(DovecotRetrieve, Iso2022JpSubjectArrivesUndecoded)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string encoded = "=?ISO-2022-JP?B?GyRCJEYkOSRIGyhC?=";
    DovecotSession s(NewMailbox({"Subject: " + encoded + "\r\n\r\nbody\r\n"}));
    s.client.RetrieveMessage(1);
    // The encoded word is kept exactly as sent, after the leading space.
    EXPECT_EQ(s.client.MailMessage().Subject, " " + encoded);
    s.client.Disconnect();
}

TEST(DovecotRetrieve, MultipartAttachmentsDecodeToTheOriginalBytes)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string pdf = PatternBytes(20000, 3);
    const std::string archive = PatternBytes(5000, 4);
    // A multipart message with a text part, a base64 part and an X-UUENCODE part, all lines ending
    // in CRLF.
    const std::string message = CrLf(Lines{"Subject: files", "MIME-Version: 1.0",
                                           "Content-Type: multipart/mixed; boundary=\"=_tovik_0042\"", "",
                                           "This is a multi-part message in MIME format.", "--=_tovik_0042",
                                           "Content-Type: text/plain; charset=us-ascii", "", "See the files.",
                                           "--=_tovik_0042", "Content-Type: application/pdf; name=\"report.pdf\"",
                                           "Content-Transfer-Encoding: base64",
                                           "Content-Disposition: attachment; filename=\"report.pdf\"", ""})
                                + CrLf(Base64Lines(pdf))
                                + CrLf(Lines{"--=_tovik_0042", "Content-Type: application/octet-stream; name=\"a.bin\"",
                                             "Content-Transfer-Encoding: X-UUENCODE", ""})
                                + CrLf(UuencodeLines("a.bin", archive)) + CrLf(Lines{"--=_tovik_0042--", ""});
    DovecotSession s(NewMailbox({message}));
    s.client.RetrieveMessage(1);
    const TMailMessage& m = s.client.MailMessage();
    // Each decoded attachment is replaced in Body by a line naming the extracted file.
    EXPECT_EQ(m.Body.Items(),
              (Lines{"See the files.", "\r\nFile \"report.pdf\" extracted", "\r\nFile \"a.bin\" extracted"}));
    EXPECT_EQ(m.Attachments.Items(), (Lines{"report.pdf", "a.bin"}));
    // The file's bytes must equal the input exactly. The path is joined by plain concatenation, so
    // `dir.Path()` ends with a separator.
    EXPECT_EQ(ReadFileBytes(s.dir.Path() + "report.pdf"), pdf);
    EXPECT_EQ(ReadFileBytes(s.dir.Path() + "a.bin"), archive);
    s.client.Disconnect();
}

// The server stuffs every line that starts with a dot; none of it may reach
// the text or the files. A uuencoded line for 14 bytes starts with '.'.
TEST(DovecotRetrieve, DotLinesReachTextAndFilesAsSent)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string data = PatternBytes(914, 5);  // 20 lines of 45 bytes, then one of 14
    const Lines uu = UuencodeLines("dots.bin", data);
    ASSERT_EQ(uu[uu.size() - 3].front(), '.');  // then "`" and "end"
    // Lines made only of dots, or starting with one, occur in the text part, in a named text part
    // and in the uuencoded data.
    const std::string message = CrLf(Lines{"Subject: dots", "Content-Type: multipart/mixed; boundary=\"=_dots_b1\"", "", "--=_dots_b1",
                                           "Content-Type: text/plain", "", ".hidden", "..", "--=_dots_b1",
                                           "Content-Type: text/plain; name=\"ignore.txt\"", "", ".gitignore", ".",
                                           "--=_dots_b1", "Content-Type: application/octet-stream; name=\"dots.bin\"",
                                           "Content-Transfer-Encoding: X-UUENCODE", ""})
                                + CrLf(uu) + CrLf(Lines{"--=_dots_b1--"});
    DovecotSession s(NewMailbox({message, "Subject: plain\r\n\r\n.profile\r\n"}));
    s.client.RetrieveMessage(1);
    EXPECT_EQ(s.client.MailMessage().Body.Items(),
              (Lines{".hidden", "..", "\r\nFile \"ignore.txt\" extracted", "\r\nFile \"dots.bin\" extracted"}));
    // The named text part is saved with its CRLF line ends and its lone "." line intact.
    EXPECT_EQ(ReadFileBytes(s.dir.Path() + "ignore.txt"), ".gitignore\r\n.\r\n");
    EXPECT_TRUE(ReadFileBytes(s.dir.Path() + "dots.bin") == data);
    s.client.RetrieveMessage(2);
    // The second message shows that stuffing inside the first did not shift the reading of the
    // next reply.
    EXPECT_EQ(s.client.MailMessage().Body.Items(), (Lines{".profile"}));
    s.client.Disconnect();
}

// A multipart message whose boundary never occurs is read as text, so that
// with deletion on it can leave the server like any other.
TEST(DovecotRetrieve, MissingDelimiterIsTextAndIsDeleted)
{
    TOVIK_REQUIRE_DOVECOT();
    // The declared boundary "never" does not occur, and "--other--" only looks like a delimiter.
    const std::string message = "Subject: lost parts\r\nContent-Type: multipart/mixed; boundary=\"never\"\r\n\r\n"
                                "no parts here\r\n--other--\r\n";
    const std::string user = NewMailbox({message});
    DovecotSession s(user);
    s.client.DeleteOnRead = true;
    s.client.RetrieveMessage(1);
    EXPECT_EQ(s.client.MailMessage().Body.Items(), (Lines{"no parts here", "--other--"}));
    s.client.Disconnect();
    // A single DELE was sent, and the delivery already existed when it was.
    EXPECT_EQ(s.client.copyBeforeDele, (std::vector<bool>{true}));
    EXPECT_TRUE(MailboxMessages(user).empty());
    EXPECT_EQ(DeliveredMessages(s.mail.Path()), (Lines{LfText(message)}));
}

TEST(DovecotRetrieve, DeleteOnReadRemovesOnlySavedMessages)
{
    TOVIK_REQUIRE_DOVECOT();
    // The body line "..two dots" is sent and stored with both dots.
    const Lines messages = {"Subject: one\r\n\r\n..two dots\r\nend\r\n", "Subject: two\r\n\r\nsecond\r\n"};
    const std::string user = NewMailbox(messages);
    DovecotSession s(user);
    s.client.DeleteOnRead = true;
    s.client.RetrieveMessage(1);
    s.client.RetrieveMessage(2);
    s.client.Disconnect();
    // Both DELEs were preceded by their own delivery.
    EXPECT_EQ(s.client.copyBeforeDele, (std::vector<bool>{true, true}));
    EXPECT_TRUE(MailboxMessages(user).empty());
    EXPECT_EQ(DeliveredMessages(s.mail.Path()), (Lines{LfText(messages[0]), LfText(messages[1])}));
    // Every delivery was moved out of tmp/ into new/.
    EXPECT_TRUE(TmpNames(s.mail.Path()).empty());
}

TEST(DovecotRetrieve, FailedCopyKeepsTheMessageOnTheServer)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: keep me\r\n\r\nbody\r\n"});
    DovecotSession s(user);
    s.client.DeleteOnRead = true;
    // tmp/ is no folder: nothing can be written into the mailbox, not even by root.
    std::filesystem::remove(s.mail.Path() + "tmp");
    WriteFileBytes(s.mail.Path() + "tmp", "in the way");
    // The write failure surfaces as EFileError from RetrieveMessage itself.
    EXPECT_THROW(s.client.RetrieveMessage(1), EFileError);
    s.client.Disconnect();
    // No DELE was sent, so the message cannot be lost.
    EXPECT_TRUE(s.client.copyBeforeDele.empty()) << "no DELE sent";
    // The message stays on the server, since the failed copy stopped its deletion.
    EXPECT_EQ(MailboxMessages(user).size(), 1U);
}

}  // namespace
