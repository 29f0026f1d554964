// The mailbox window lists what was delivered, newest first, searches
// sender and Subject, and opens a message in the reader, marking it read;
// the reader shows the decoded header and body and saves attachments.

#include "app/mailbox_window.h"
#include "app/reader_window.h"
#include "mailbox/maildir.h"
#include "pop3/temp_dir.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>

#include <QDateTime>

#include <filesystem>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace {

const std::string kJapanese =
    "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\n"
    "To: you@example.jp\nCc: boss@example.jp\n"
    "Date: Wed, 2 Jul 2003 09:00:00 +0900\n"
    "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\n\n"
    "\x1b$B$3$s$K$A$O!#\x1b(B \x1b$B-!-j\x1b(B\n";
const std::string kHtml =
    "From: news@example.com\nDate: Tue, 1 Jul 2003 10:00:00 +0000\nSubject: HTML letter\n"
    "Content-Type: text/html; charset=UTF-8\n\n"
    "<html><body><p>Hello <b>world</b> &amp; friends</p><img src=\"http://127.0.0.1:9/track.png\">"
    "<p><a href=\"https://example.com/\">a link</a></p></body></html>\n";
const std::string kAttachments =
    "From: Sato <sato@example.jp>\nDate: Mon, 30 Jun 2003 08:00:00 +0000\nSubject: report\n"
    "Content-Type: multipart/mixed; boundary=b\n\n"
    "--b\nContent-Type: text/plain; charset=UTF-8\n\nSee the files.\n"
    "--b\nContent-Type: application/pdf; name=\"=?UTF-8?B?5aCx5ZGK?=.pdf\"\nContent-Transfer-Encoding: base64\n\n"
    "JVBERi0xLjQK\n"
    "--b\nContent-Type: message/rfc822\n\nSubject: inner\nContent-Type: multipart/mixed; boundary=c\n\n"
    "--c\nContent-Type: text/plain\n\ninner text\n"
    "--c\nContent-Type: image/png\nContent-Disposition: attachment; filename=\"../../evil.png\"\n\nPNG\n"
    "--c--\n--b--\n";

// Records what would be opened instead of starting a desktop program.
class TOpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

void SavePicture(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(TOVIK_ARTEFACT_DIR));
    widget.grab().save(QDir(QStringLiteral(TOVIK_ARTEFACT_DIR)).filePath(name));
}

QTreeWidgetItem* RowWithSubject(QTreeWidget& list, const QString& subject)
{
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        if (list.topLevelItem(row)->text(2) == subject)
            return list.topLevelItem(row);
    return nullptr;
}

}  // namespace

TEST(MailboxWindows, ListSearchOpenAndMarkRead)
{
    TempDir dir;
    const std::string root = dir.Path() + "mail/work";
    mailbox::TMaildir maildir(root);
    maildir.DeliverAll({kAttachments, kJapanese, kHtml});

    TMailboxWindow window(root, dir.Path() + "attach");
    window.show();
    QTreeWidget& list = *window.messageList;
    ASSERT_EQ(list.topLevelItemCount(), 3);
    // Newest first: the Japanese one (00:00 UTC on the 2nd), then HTML, then the report.
    EXPECT_EQ(list.topLevelItem(0)->text(2), u"日本語"_s);
    EXPECT_EQ(list.topLevelItem(0)->text(1), u"山田"_s);
    EXPECT_EQ(list.topLevelItem(1)->text(2), u"HTML letter"_s);
    EXPECT_EQ(list.topLevelItem(2)->text(2), u"report"_s);
    EXPECT_TRUE(list.topLevelItem(0)->font(2).bold());
    SavePicture(window, u"mailbox_window.png"_s);

    // Search over sender and Subject, in any letter case.
    window.searchEdt->setText(u"SATO"_s);
    EXPECT_FALSE(RowWithSubject(list, u"report"_s)->isHidden());
    EXPECT_TRUE(RowWithSubject(list, u"日本語"_s)->isHidden());
    window.searchEdt->setText(u"日本"_s);
    EXPECT_FALSE(RowWithSubject(list, u"日本語"_s)->isHidden());
    EXPECT_TRUE(RowWithSubject(list, u"report"_s)->isHidden());
    window.searchEdt->clear();

    // Enter on the first row opens it and marks it read.
    list.setFocus();
    list.setCurrentItem(list.topLevelItem(0));
    QTest::keyClick(&list, Qt::Key_Return);
    auto* reader = window.findChild<TReaderWindow*>();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->subjectLbl->text(), u"日本語"_s);
    EXPECT_EQ(reader->fromLbl->text(), u"山田 <yamada@example.jp>"_s);
    EXPECT_EQ(reader->ccLbl->text(), u"boss@example.jp"_s);
    EXPECT_EQ(reader->dateLbl->text(), QDateTime::fromSecsSinceEpoch(1057104000).toLocalTime().toString(u"yyyy/MM/dd HH:mm:ss"_s));
    EXPECT_EQ(reader->bodyView->toPlainText(), u"こんにちは。 ①㈱\n"_s);
    EXPECT_FALSE(list.topLevelItem(0)->font(2).bold());
    SavePicture(*reader, u"reader_japanese.png"_s);

    std::size_t read = 0;
    for (const auto& message : maildir.List())
        read += message.Read() ? 1 : 0;
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/cur"), {}), 1);

    // Sorting by Subject, then back by date.
    list.sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(list.topLevelItem(0)->text(2), u"HTML letter"_s);
    list.sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(list.topLevelItem(0)->text(2), u"report"_s);
}

TEST(MailboxWindows, TheReaderShowsHtmlAsTextAndSavesAttachments)
{
    TempDir dir;
    const std::string root = dir.Path() + "mail";
    mailbox::TMaildir maildir(root);
    const std::string htmlId = maildir.Deliver(kHtml);
    const std::string reportId = maildir.Deliver(kAttachments);

    TReaderWindow html(maildir.Find(htmlId)->path, dir.Path() + "attach");
    html.show();
    const QString text = html.bodyView->toPlainText();
    EXPECT_TRUE(text.contains(u"Hello world & friends"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"<"_s)) << text.toStdString();
    EXPECT_FALSE(html.attachmentList->isVisible());
    SavePicture(html, u"reader_html.png"_s);

    TOpenedUrls opened;
    QDesktopServices::setUrlHandler(u"file"_s, &opened, "open");
    TReaderWindow report(maildir.Find(reportId)->path, dir.Path() + "attach");
    report.show();
    EXPECT_EQ(report.bodyView->toPlainText(), u"See the files."_s);
    ASSERT_EQ(report.attachmentList->topLevelItemCount(), 2);
    EXPECT_EQ(report.attachmentList->topLevelItem(0)->text(0), u"報告.pdf"_s);
    EXPECT_EQ(report.attachmentList->topLevelItem(1)->text(0), u"../../evil.png"_s);
    SavePicture(report, u"reader_attachments.png"_s);

    // 開く saves into the attachment folder and hands the file to the desktop.
    report.attachmentList->setCurrentItem(report.attachmentList->topLevelItem(0));
    QTest::mouseClick(report.openBtn, Qt::LeftButton);
    QTest::mouseClick(report.openBtn, Qt::LeftButton);
    // A name with folders stays in the attachment folder.
    report.attachmentList->setCurrentItem(report.attachmentList->topLevelItem(1));
    QTest::mouseClick(report.openBtn, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(u"file"_s);

    EXPECT_EQ(dir.Names("attach"), (std::set<std::string>{"報告.pdf", "報告_2.pdf", "evil.png"}));
    EXPECT_EQ(ReadFileBytes(dir.Path() + "attach/報告.pdf"), "%PDF-1.4\n");
    ASSERT_EQ(opened.urls.size(), 3);
    EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), dir.Path() + "attach/報告.pdf");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "../evil.png"));
}

TEST(MailboxWindows, AttachmentNamesAreMadeSafe)
{
    const std::pair<QString, QString> cases[] = {
        {u"report.pdf"_s, u"report.pdf"_s},
        {u"../../etc/passwd"_s, u"passwd"_s},
        {u"C:\\Windows\\evil.exe"_s, u"evil.exe"_s},
        {u".hidden"_s, u"hidden"_s},
        {u"a\u0007b\u202Ec.txt"_s, u"abc.txt"_s},
        {u""_s, u"attachment"_s},
        {u"..."_s, u"attachment"_s},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(SafeAttachmentName(name), safe) << name.toStdString();
}

TEST(MailboxWindows, BrokenAndEmptyFilesStillOpen)
{
    TempDir dir;
    for (const std::string& bytes : {std::string(), std::string("\xff\xfe\x00garbage", 10),
                                    std::string("Content-Type: text/plain; charset=x-unknown\n\n\xe9t\xe9\n")}) {
        WriteFileBytes(dir.Path() + "m.eml", bytes);
        TReaderWindow reader(dir.Path() + "m.eml", dir.Path());
        reader.show();
        EXPECT_FALSE(reader.bodyView->toPlainText().isNull());
    }
    TReaderWindow missing(dir.Path() + "no-such-file", dir.Path());
    EXPECT_TRUE(missing.bodyView->toPlainText().isEmpty());
}

#include "test_mailbox_windows.moc"
