// Reading retrieved mail from the main window: a line of the subject list
// opens its delivered copy in the reader (double-click or Enter) and marks
// it read; a line without one opens nothing. The メールボックス button opens
// the chosen account's mailbox.

#include "gui_test_env.h"

#include "app/mailbox_window.h"
#include "app/message_body_view.h"
#include "app/reader_window.h"
#include "mailbox/maildir.h"
#include "support/scripted_server.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include <filesystem>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Two messages as the server sends them; the first is delivered, the second
// is not (as when its delivery failed).
const std::vector<std::string> kFirst = {"From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>",
                                         "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=",
                                         "Content-Type: text/plain; charset=ISO-2022-JP", "",
                                         "\x1b$B$3$s$K$A$O!#\x1b(B"};
const std::vector<std::string> kSecond = {"Subject: not delivered", "", "x"};

std::vector<std::string> Retr(int number, const std::vector<std::string>& lines)
{
    std::vector<std::string> script = {"C: RETR " + std::to_string(number), "S: +OK"};
    for (const auto& line : lines)
        script.push_back("S: " + line);
    script.push_back("S: .");
    return script;
}

class ReadingMailTest : public WindowTest {
protected:
    std::string MailRoot() const { return dir.filePath(u"mail"_s).toStdString(); }

    // Runs the retrieval of both messages; the first one's copy is delivered
    // into the account's Maildir the way retrieval delivers it, before the
    // subject list hears of it.
    void RetrieveBoth()
    {
        std::vector<std::string> script = {"S: +OK ready", "C: USER joe",   "S: +OK", "C: PASS secret",
                                           "S: +OK",       "C: STAT",       "S: +OK 2 99", "C: UIDL", "S: -ERR", "C: CAPA", "S: -ERR"};
        for (const auto& step : Retr(1, kFirst))
            script.push_back(step);
        for (const auto& step : Retr(2, kSecond))
            script.push_back(step);
        server = std::make_unique<ScriptedServer>(script);
        Start({{"acct", "127.0.0.1", "joe", "secret", server->Port(), "delete=no\r\nmaildir=" + MailRoot() + "\r\n"}});
        // The second message's copy is taken away before its line is made,
        // as if it had never been delivered.
        halvorn->Pop3Client1.OnRetrieveEnd = [this, retrieved = 0](TComponent* sender) mutable {
            TMailMessage& message = halvorn->Pop3Client1.MailMessage();
            if (++retrieved == 2) {
                if (const auto stored = mailbox::TMaildir(MailRoot()).Find(message.DeliveredId))
                    std::filesystem::remove(stored->path);
                message.DeliveredId.clear();
            }
            halvorn->Pop3Client1RetrieveEnd(sender);
        };
        Click("conctDisconctBtn");
        Click("mailGetBtn");
        ASSERT_EQ(Lines("messageGetMemo"), (QStringList{u"日本語"_s, u"not delivered"_s}));
    }

    QPoint LineCentre(int line) const
    {
        auto& memo = Find<QPlainTextEdit>("messageGetMemo");
        QTextCursor cursor(memo.document()->findBlockByNumber(line));
        return memo.cursorRect(cursor).center() + QPoint(4, 0);
    }

    std::vector<TReaderWindow*> Readers() const
    {
        std::vector<TReaderWindow*> readers;
        for (auto* reader : halvorn->findChildren<TReaderWindow*>(Qt::FindDirectChildrenOnly))
            readers.push_back(reader);
        return readers;
    }

    std::unique_ptr<ScriptedServer> server;
};

}  // namespace

TEST_F(ReadingMailTest, DoubleClickOpensTheDeliveredMessageAndMarksItRead)
{
    RetrieveBoth();
    auto& memo = Find<QPlainTextEdit>("messageGetMemo");
    QTest::mouseDClick(memo.viewport(), Qt::LeftButton, {}, LineCentre(0));
    ASSERT_EQ(Readers().size(), 1u);
    TReaderWindow& reader = *Readers().front();
    EXPECT_EQ(reader.subjectLbl->text(), u"日本語"_s);
    EXPECT_EQ(reader.fromLbl->text(), u"山田 <yamada@example.jp>"_s);
    EXPECT_EQ(reader.bodyView->toPlainText(), u"こんにちは。\n"_s);
    ASSERT_TRUE(reader.grab().save(ArtefactPath(u"reader-from-list.png"_s)));

    const auto stored = mailbox::TMaildir(MailRoot()).List();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored.front().Read());

    // The line whose message was not delivered opens nothing, by mouse or key.
    QTest::mouseDClick(memo.viewport(), Qt::LeftButton, {}, LineCentre(1));
    EXPECT_EQ(Readers().size(), 1u);
    memo.setFocus();
    memo.setTextCursor(QTextCursor(memo.document()->findBlockByNumber(1)));
    QTest::keyClick(&memo, Qt::Key_Return);
    EXPECT_EQ(Readers().size(), 1u);
    EXPECT_EQ(Lines("messageGetMemo"), (QStringList{u"日本語"_s, u"not delivered"_s}));  // Enter typed nothing
}

TEST_F(ReadingMailTest, EnterOpensTheLineAndAGoneMessageOpensNothing)
{
    RetrieveBoth();
    auto& memo = Find<QPlainTextEdit>("messageGetMemo");
    memo.setFocus();
    memo.setTextCursor(QTextCursor(memo.document()->findBlockByNumber(0)));
    QTest::keyClick(&memo, Qt::Key_Enter);
    ASSERT_EQ(Readers().size(), 1u);
    EXPECT_EQ(Readers().front()->subjectLbl->text(), u"日本語"_s);
    Readers().front()->close();
    ASSERT_TRUE(WaitFor([&] { return Readers().empty(); }));

    // Removed by another mail program meanwhile: nothing opens, nothing fails.
    for (const auto& message : mailbox::TMaildir(MailRoot()).List())
        std::filesystem::remove(message.path);
    QTest::keyClick(&memo, Qt::Key_Return);
    EXPECT_TRUE(Readers().empty());
    EXPECT_TRUE(Lines("Memo1").isEmpty());
}

TEST_F(ReadingMailTest, TheMailboxButtonOpensTheChosenAccountsMailbox)
{
    RetrieveBoth();
    ASSERT_TRUE(halvorn->grab().save(ArtefactPath(u"halvorn-with-mailbox-button.png"_s)));
    Click("mailboxBtn");
    auto* window = halvorn->findChild<TMailboxWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Root(), MailRoot());
    ASSERT_EQ(window->messageList->topLevelItemCount(), 1);
    EXPECT_EQ(window->messageList->topLevelItem(0)->text(2), u"日本語"_s);

    // A double-click on the row opens it too.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTreeWidget& list = *window->messageList;
    const QPoint row = list.visualItemRect(list.topLevelItem(0)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row);  // the first click of the two
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, row);
    auto* reader = window->findChild<TReaderWindow*>();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->bodyView->toPlainText(), u"こんにちは。\n"_s);

    // A second click brings the same window forward, read again.
    mailbox::TMaildir(MailRoot()).Deliver("Subject: later\n\nx\n");
    Click("mailboxBtn");
    EXPECT_EQ(halvorn->findChildren<TMailboxWindow*>().size(), 1);
    EXPECT_EQ(window->messageList->topLevelItemCount(), 2);
}

TEST_F(ReadingMailTest, EachAccountHasItsOwnMailbox)
{
    const std::string first = MailRoot() + "/first";
    const std::string second = MailRoot() + "/second";
    mailbox::TMaildir(first).Deliver("Subject: for the first\n\nx\n");
    mailbox::TMaildir(second).Deliver("Subject: for the second\n\nx\n");
    Start({{"first", "127.0.0.1", "joe", "secret", 110, "maildir=" + first + "\r\n"},
           {"second", "127.0.0.1", "ann", "secret", 110, "maildir=" + second + "\r\n"}});
    Click("mailboxBtn");
    ChooseAccount(1);
    Click("mailboxBtn");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto windows = halvorn->findChildren<TMailboxWindow*>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.front()->Root(), second);
    EXPECT_TRUE(windows.front()->isVisible());
    EXPECT_EQ(windows.front()->messageList->topLevelItem(0)->text(2), u"for the second"_s);
}
