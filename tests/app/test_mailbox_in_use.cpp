// The window and the mailbox lock: a connect holds the account's Maildir
// until the disconnect, so that no tovik-cli retrieves or deletes there
// meanwhile; a connect while another run holds it says who does, in
// Japanese, and logs in nowhere. A run that cannot write the mailbox stops
// at the first such message, says so, and the server deletes nothing.

#include "gui_test_env.h"

#include "accounts/mailbox_lock.h"
#include "platform/qt/panel.h"
#include "support/dovecot_mailbox.h"
#include "support/file_size_limit.h"

#include <QCheckBox>
#include <QDir>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Two small messages with CRLF line ends, as they are put into the mailbox.
const std::vector<std::string> kMessages = {
    "Subject: one\r\n\r\nfirst\r\n",
    "Subject: two\r\n\r\nsecond\r\n",
};

class MailboxInUse : public WindowTest {
protected:
    // The account's Maildir lives in the fixture's temporary folder.
    std::string Maildir() const { return dir.filePath(u"mail"_s).toStdString(); }

    void StartOnDovecot(const std::string& user)
    {
        // The sixth field carries a maildir setting that points this account at Maildir().
        Start({{"dovecot", "127.0.0.1", user, kDovecotPassword, DovecotPort(), "maildir=" + Maildir() + "\r\n"}});
    }
};

TEST_F(MailboxInUse, DovecotConnectHoldsTheMailboxUntilTheDisconnect)
{
    TOVIK_REQUIRE_DOVECOT();
    StartOnDovecot(NewMailbox(kMessages));
    Click("conctDisconctBtn");
    ASSERT_EQ(Panel().Caption(), u"接続中"_s);
    // While the window is connected, TryLock from the test must fail. The lock file's text must
    // name the holder as tovik, with this process's pid.
    const std::string lockFile = Maildir() + "/tovik-lock";
    EXPECT_FALSE(TFileLock::TryLock(lockFile)) << "the window's session does not hold the mailbox";
    EXPECT_EQ(TFileLock::ReadText(lockFile), "tovik " + std::to_string(::getpid()) + "\n");

    Click("conctDisconctBtn");
    EXPECT_EQ(Panel().Caption(), u"切断"_s);
    // After the disconnect the same TryLock succeeds, so the window released the mailbox.
    EXPECT_TRUE(TFileLock::TryLock(lockFile)) << "the mailbox stayed locked after the disconnect";
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MailboxInUse, DovecotConnectWhileAnotherRunHoldsTheMailboxNamesIt)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox(kMessages);
    StartOnDovecot(user);
    // The test itself takes the lock under the name tovik-cli. That is why the expected message
    // carries this process's pid.
    std::optional<TMailboxLock> other = LockMailbox(Maildir(), "tovik-cli", DefaultWaitPump(), 0);

    Click("conctDisconctBtn");  // waits a few seconds for the mailbox first
    ASSERT_EQ(boxes.Boxes().size(), 1U);
    // The box names both the holder and its pid, taken from the lock.
    EXPECT_EQ(boxes.Boxes()[0].text, u"メールボックスは tovik-cli (pid %1) が使用中です。終わってから、もう一度接続してください。"_s
                                         .arg(::getpid()));
    EXPECT_NE(Panel().Caption(), u"接続中"_s);
    // Dovecot logged no logout for this user, so the window never logged in.
    EXPECT_TRUE(DovecotLogoutLines(user, 1).empty()) << "the window logged in anyway";

    // Once the lock is released, the next connect succeeds. The last click disconnects again.
    other.reset();
    Click("conctDisconctBtn");
    EXPECT_EQ(Panel().Caption(), u"接続中"_s);
    Click("conctDisconctBtn");
}

TEST_F(MailboxInUse, DovecotRunThatCannotWriteTheMailboxStopsAndDeletesNothing)
{
    TOVIK_REQUIRE_DOVECOT();
    std::string big = "Subject: big\r\n\r\n";
    // 2000 lines of 72 bytes come to 144,000 bytes, over the 64 KiB limit set below, so only this
    // message fails to save.
    for (int i = 0; i < 2000; ++i)
        big += std::string(70, 'x') + "\r\n";
    const std::vector<std::string> messages = {kMessages[0], big, kMessages[1]};
    const std::string user = NewMailbox(messages);
    StartOnDovecot(user);
    auto& deleteBox = Find<QCheckBox>("messageDelChkBx");
    // Deleting is turned on, so the test shows the server kept every message even so.
    if (!deleteBox.isChecked())
        MouseClick(deleteBox);
    Click("conctDisconctBtn");
    {
        // The limit covers only the retrieval click and ends with the block.
        const FileSizeLimit limit(64 * 1024);
        Click("mailGetBtn");
    }
    // Message 1 is saved and message 2 is listed but not saved. Message 3 is never reached.
    EXPECT_EQ(Lines("messageGetMemo"), (QStringList{u"one"_s, u"big"_s}));
    const QStringList errors = Lines("Memo1");
    // Three error lines: the failed save, the summary, and the Japanese notice that the run
    // stopped with nothing deleted.
    ASSERT_EQ(errors.size(), 3) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(u"Cannot save a copy of message 2, so it was not deleted: "_s)) << errors[0].toStdString();
    EXPECT_EQ(errors[1], u"Not Saved (1 message not retrieved)"_s);
    EXPECT_EQ(errors[2], u"ファイルを書き込めないため、取得を中止しました。この接続ではサーバーのメールを削除していません。"_s);
    EXPECT_EQ(Caption("messageGetErrCntLbl"), u"取得Err数：2"_s);
    EXPECT_EQ(Panel().Caption(), u"切断"_s) << "the session went on after the failure";
    halvorn->grab().save(QDir(QStringLiteral(TOVIK_ARTEFACT_DIR)).filePath(u"main-window-local-failure.png"_s));
    // The server still holds all three messages unchanged and in order.
    EXPECT_EQ(MailboxMessages(user), messages) << "the server deleted a message of the stopped session";
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
