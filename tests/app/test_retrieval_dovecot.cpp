// A whole session against a real POP3 server: connect, fetch three messages
// (one with an ISO-2022-JP subject), disconnect.

#include "gui_test_env.h"

#include "platform/qt/panel.h"
#include "support/delivered_mail.h"
#include "support/dovecot_mailbox.h"
#include "support/temp_dir.h"

#include <QCheckBox>

using namespace Qt::Literals::StringLiterals;

namespace {

// Each of the three messages uses CRLF line ends and has a blank line after its header. The second
// gives its Subject as an ISO-2022-JP encoded-word with a matching charset, so the window must
// decode it rather than copy it. Every test seeds its mailbox from this list, which is where the
// counts of three come from.
const std::vector<std::string> kMessages = {
    "From: a@example.com\r\nSubject: Hello there\r\n\r\nfirst body\r\n",
    "From: b@example.com\r\nSubject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\nsecond body\r\n",
    "From: c@example.com\r\nSubject: third\r\n\r\nthird body\r\n",
};

// One session's parameters: the state the delete check box must be in, and how many of the three
// messages the mailbox still holds after the closing disconnect.
struct DeleteCase {
    const char* name;
    bool deleteChecked;
    std::size_t messagesLeft;
};

// Makes gtest print a case by its name alone in failure messages instead of dumping the struct's
// bytes.
void PrintTo(const DeleteCase& c, std::ostream* out)
{
    *out << c.name;
}

// The WindowTest fixture driven by DeleteCase, so the session below runs once per value in the
// instantiation.
class DovecotRun : public WindowTest, public ::testing::WithParamInterface<DeleteCase> {};

}  // namespace

TEST_P(DovecotRun, FetchesEverySubjectDecodedAndDeletesAsTheBoxSays)
{
    TOVIK_REQUIRE_DOVECOT();
    // The returned name is the login user, so MailboxMessages at the end reads the same mailbox
    // the window emptied or kept.
    const std::string user = NewMailbox(kMessages);
    Start({{"dovecot", "127.0.0.1", user, kDovecotPassword, DovecotPort()}});
    auto& deleteBox = Find<QCheckBox>("messageDelChkBx");
    // A click toggles the box, so it is clicked only when the box differs from the case; an
    // unconditional click would invert a box that already starts in the wanted state.
    if (deleteBox.isChecked() != GetParam().deleteChecked)
        MouseClick(deleteBox);

    Click("conctDisconctBtn");
    // The streamed text is evaluated only when the assertion fails, so front() runs only when at
    // least one box exists and names the first box shown while connecting.
    ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text.toStdString();
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数：3"_s);
    EXPECT_EQ(Panel().Caption(), u"接続中"_s);

    Click("mailGetBtn");

    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Lines("messageGetMemo"),
              (QStringList{u"Hello there"_s, u"日本語"_s, u"third"_s}));
    EXPECT_EQ(Caption("messageGetCntLbl"), u"現取得数：3"_s);
    // When no message failed, the error label stops at its prefix with no number rather than
    // showing zero.
    EXPECT_EQ(Caption("messageGetErrCntLbl"), u"取得Err数："_s);
    EXPECT_TRUE(Lines("Memo1").isEmpty());

    // POP3 removes messages marked by DELE only when the session ends with QUIT, so the mailbox
    // count is read only after this disconnect.
    Click("conctDisconctBtn");
    EXPECT_EQ(Panel().Caption(), u"切断"_s);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(MailboxMessages(user).size(), GetParam().messagesLeft);
}

INSTANTIATE_TEST_SUITE_P(Dovecot, DovecotRun,
                         ::testing::Values(DeleteCase{"DeleteChecked", true, 0},
                                           DeleteCase{"DeleteCleared", false, 3}),
                         [](const ::testing::TestParamInfo<DeleteCase>& param) {
                             // Case names become test-name suffixes, so they must stay valid gtest
                             // identifiers with no spaces.
                             return std::string(param.param.name);
                         });

TEST_F(WindowTest, DovecotSessionOverTls)
{
    TOVIK_REQUIRE_DOVECOT();
    // Runs the whole session twice: once with implicit TLS on the POP3S port, and once upgrading a
    // plain connection with STARTTLS.
    for (const bool implicitTls : {true, false}) {
        const std::string user = NewMailbox(kMessages);
        // The extra settings are CRLF-separated key=value lines; cafile names the file from
        // DovecotCaFile, against which the server certificate is checked.
        const std::string keys = std::string(implicitTls ? "ssl=pop3s" : "ssl=starttls") + "\r\ncafile=" +
                                 DovecotCaFile() + "\r\n";
        Start({{"secure", "localhost", user, kDovecotPassword, implicitTls ? DovecotPop3sPort() : DovecotPort(), keys}});

        Click("conctDisconctBtn");
        ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text.toStdString();
        // Matching labels alone would also pass over plain text; this checks that encryption
        // actually came up.
        EXPECT_TRUE(halvorn->Pop3Client1.TlsActive());
        EXPECT_EQ(Caption("totalCntLbl"), u"総件数：3"_s);
        Click("mailGetBtn");
        EXPECT_EQ(Lines("messageGetMemo"), (QStringList{u"Hello there"_s, u"日本語"_s, u"third"_s}));
        Click("conctDisconctBtn");
        EXPECT_EQ(Panel().Caption(), u"切断"_s);
        // Both are dropped so that the next pass's Start builds a new window for the next mailbox.
        hostInfo.reset();
        halvorn.reset();
    }
}

// With retrieve=new the window fetches only mail not delivered before, and
// says how many it passed over; 総件数 stays the server's count.
TEST_F(WindowTest, DovecotRetrieveNewSaysHowManyWereSkipped)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox(kMessages);
    // delete=no leaves the three messages on the server, so the second connect finds them again
    // and has to skip them as already fetched.
    Start({{"dovecot", "127.0.0.1", user, kDovecotPassword, DovecotPort(), "retrieve=new\r\ndelete=no\r\n"}});
    // Confirms that the delete=no setting, not the default, cleared the box.
    ASSERT_FALSE(Find<QCheckBox>("messageDelChkBx").isChecked());

    Click("conctDisconctBtn");
    Click("mailGetBtn");
    EXPECT_EQ(Lines("messageGetMemo"), (QStringList{u"Hello there"_s, u"日本語"_s, u"third"_s}));
    EXPECT_TRUE(Lines("Memo1").isEmpty());
    Click("conctDisconctBtn");

    // Delivered while the client is disconnected, so this is the only message the client has not
    // seen.
    DeliverMessages(user, {"From: d@example.com\r\nSubject: fourth\r\n\r\nnew body\r\n"});
    Click("conctDisconctBtn");
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数：4"_s);
    Click("mailGetBtn");
    EXPECT_EQ(Lines("messageGetMemo"), QStringList{u"fourth"_s});
    EXPECT_EQ(Caption("messageGetCntLbl"), u"現取得数：1"_s);
    EXPECT_EQ(Caption("messageGetErrCntLbl"), u"取得Err数："_s);
    // The three skipped messages are the ones fetched in the first session.
    EXPECT_EQ(Lines("Memo1"), QStringList{u"3 件は取得済みのため取得しませんでした"_s});
    halvorn->grab().save(ArtefactPath(u"main-window-retrieve-new.png"_s));
    Click("conctDisconctBtn");
    EXPECT_TRUE(boxes.Boxes().empty());
    // With deletion off, all four messages remain on the server.
    EXPECT_EQ(MailboxMessages(user).size(), 4U);
}

// With retrieve=all every run lists every Subject, but a message already in
// the mailbox is not delivered again; a deleting run then deletes them
// without a new copy, and once QUIT deleted them their ids leave the record.
TEST_F(WindowTest, DovecotRetrieveAllListsEverySubjectAndDeliversEachOnce)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox(kMessages);
    // A scratch directory for the maildir the account delivers into, so delivered copies can be
    // counted.
    const TempDir mail;
    const std::string maildir = mail.Path() + "box";
    Start({{"dovecot", "127.0.0.1", user, kDovecotPassword, DovecotPort(),
            "delete=no\r\nmaildir=" + maildir + "\r\n"}});
    const QStringList subjects = {u"Hello there"_s, u"日本語"_s, u"third"_s};
    // Two identical runs: the second must list the same three subjects yet leave the delivered
    // count at three, so already-delivered messages are recognised.
    for (int run = 0; run < 2; ++run) {
        Click("conctDisconctBtn");
        Click("mailGetBtn");
        EXPECT_EQ(Lines("messageGetMemo"), subjects) << "run " << run;
        EXPECT_EQ(Caption("messageGetCntLbl"), u"現取得数：3"_s);
        EXPECT_TRUE(Lines("Memo1").isEmpty()) << Lines("Memo1").join(u'\n').toStdString();
        if (run == 1)
            halvorn->grab().save(ArtefactPath(u"main-window-retrieve-all-again.png"_s));
        Click("conctDisconctBtn");
        EXPECT_EQ(DeliveredMessages(maildir).size(), 3U) << "run " << run;
    }

    // The box starts cleared because of delete=no; one click turns deletion on for the third run.
    MouseClick(Find<QCheckBox>("messageDelChkBx"));
    Click("conctDisconctBtn");
    Click("mailGetBtn");
    EXPECT_EQ(Lines("messageGetMemo"), subjects);
    Click("conctDisconctBtn");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(MailboxMessages(user).empty());
    EXPECT_EQ(DeliveredMessages(maildir).size(), 3U);
    // Once QUIT has removed the messages, the record of delivered ids must hold no bytes at all.
    EXPECT_EQ(ReadFileBytes(maildir + "/tovik-delivered-ids"), "");
}
