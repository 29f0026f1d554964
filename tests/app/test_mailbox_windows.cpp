// The mailbox window lists what was delivered, newest first, searches
// sender and Subject, and opens a message in the reader, marking it read;
// the reader shows the decoded header and body and saves attachments, says
// why 開く failed, names a missing Subject, and closes with Esc and Ctrl+W.

#include "gui_test_env.h"

#include "app/mailbox_window.h"
#include "app/message_body_view.h"
#include "app/reader_window.h"
#include "mailbox/maildir.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QImage>
#include <QProcess>
#include <QTcpSocket>
#include <QTextBlock>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QPointer>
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

// The From and Subject use encoded words and the body is ISO-2022-JP. The tests below expect their
// decoded forms. The +0900 Date makes this the newest of the three once compared in UTC.
const std::string kJapanese =
    "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\n"
    "To: you@example.jp\nCc: boss@example.jp\n"
    "Date: Wed, 2 Jul 2003 09:00:00 +0900\n"
    "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\n\n"
    "\x1b$B$3$s$K$A$O!#\x1b(B \x1b$B-!-j\x1b(B\n";
// An HTML body with an entity, a remote image and a link, used to check that markup becomes text.
const std::string kHtml =
    "From: news@example.com\nDate: Tue, 1 Jul 2003 10:00:00 +0000\nSubject: HTML letter\n"
    "Content-Type: text/html; charset=UTF-8\n\n"
    "<html><body><p>Hello <b>world</b> &amp; friends</p><img src=\"http://127.0.0.1:9/track.png\">"
    "<p><a href=\"https://example.com/\">a link</a></p></body></html>\n";
// A text part, a base64 PDF with an encoded name, and a nested message. That message's own
// multipart carries a PNG whose filename climbs folders. The reader lists two attachments: the PDF
// and the PNG.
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
    // setUrlHandler calls the receiver's method by this name, so the slot must be called open.
    void open(const QUrl& url) { urls.append(url); }
};

void SavePicture(QWidget& widget, const QString& name)
{
    // The folder is made first because saving into a missing folder fails. The save's result is
    // not checked, so a picture that cannot be written fails no test.
    QDir().mkpath(QStringLiteral(TOVIK_ARTEFACT_DIR));
    widget.grab().save(QDir(QStringLiteral(TOVIK_ARTEFACT_DIR)).filePath(name));
}

// Linear search on column 2, the Subject. Returns null when no row matches.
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

    // The second argument is the folder that attachments are saved into.
    TMailboxWindow window(root, dir.Path() + "attach");
    window.show();
    QTreeWidget& list = *window.messageList;
    // Column 0 is the date, column 1 the sender shown by display name only, and column 2 the
    // Subject.
    ASSERT_EQ(list.topLevelItemCount(), 3);
    // Newest first: the Japanese one (00:00 UTC on the 2nd), then HTML, then the report.
    EXPECT_EQ(list.topLevelItem(0)->text(2), u"日本語"_s);
    EXPECT_EQ(list.topLevelItem(0)->text(1), u"山田"_s);
    EXPECT_EQ(list.topLevelItem(1)->text(2), u"HTML letter"_s);
    EXPECT_EQ(list.topLevelItem(2)->text(2), u"report"_s);
    // Unread rows are drawn bold.
    EXPECT_TRUE(list.topLevelItem(0)->font(2).bold());
    SavePicture(window, u"mailbox_window.png"_s);

    // Search over sender and Subject, in any letter case.
    window.searchEdt->setText(u"SATO"_s);
    EXPECT_FALSE(RowWithSubject(list, u"report"_s)->isHidden());
    EXPECT_TRUE(RowWithSubject(list, u"日本語"_s)->isHidden());
    // The Japanese search matches the decoded Subject, not the raw encoded header.
    window.searchEdt->setText(u"日本"_s);
    EXPECT_FALSE(RowWithSubject(list, u"日本語"_s)->isHidden());
    EXPECT_TRUE(RowWithSubject(list, u"report"_s)->isHidden());
    // Clearing the search shows every row again before a row is opened.
    window.searchEdt->clear();

    // Enter on the first row opens it and marks it read.
    list.setFocus();
    list.setCurrentItem(list.topLevelItem(0));
    // Return on the current row opens it. The reader is a child of the mailbox window, so
    // findChild reaches it.
    QTest::keyClick(&list, Qt::Key_Return);
    auto* reader = window.findChild<TReaderWindow*>();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->subjectLbl->text(), u"日本語"_s);
    // The From label joins the decoded display name and the address.
    EXPECT_EQ(reader->fromLbl->text(), u"山田 <yamada@example.jp>"_s);
    EXPECT_EQ(reader->ccLbl->text(), u"boss@example.jp"_s);
    // The Date label is in the machine's local time, so the expected text is computed from the
    // instant instead of being written out.
    EXPECT_EQ(reader->dateLbl->text(), QDateTime::fromSecsSinceEpoch(1057104000).toLocalTime().toString(u"yyyy/MM/dd HH:mm:ss"_s));
    EXPECT_EQ(reader->bodyView->toPlainText(), u"こんにちは。 ①㈱\n"_s);
    // Opening the message clears the bold.
    EXPECT_FALSE(list.topLevelItem(0)->font(2).bold());
    SavePicture(*reader, u"reader_japanese.png"_s);

    // The read flags on disk must show exactly one message read.
    std::size_t read = 0;
    for (const auto& message : maildir.List())
        read += message.Read() ? 1 : 0;
    EXPECT_EQ(read, 1u);
    // Only the opened message has moved into cur.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/cur"), {}), 1);

    // Sorting by Subject, then back by date.
    list.sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(list.topLevelItem(0)->text(2), u"HTML letter"_s);
    // Ascending by date puts the oldest first: the report.
    list.sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(list.topLevelItem(0)->text(2), u"report"_s);
}

TEST(MailboxWindows, TheReaderShowsHtmlAsTextAndSavesAttachments)
{
    TempDir dir;
    const std::string root = dir.Path() + "mail";
    mailbox::TMaildir maildir(root);
    // Deliver returns an id, and Find(id)->path turns it into the message's file.
    const std::string htmlId = maildir.Deliver(kHtml);
    const std::string reportId = maildir.Deliver(kAttachments);

    TReaderWindow html(maildir.Find(htmlId)->path, dir.Path() + "attach");
    html.show();
    const QString text = html.bodyView->toPlainText();
    // The entity is decoded and the tags are dropped, so no "<" is left in the text.
    EXPECT_TRUE(text.contains(u"Hello world & friends"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"<"_s)) << text.toStdString();
    // With no attachments, the attachment list is hidden.
    EXPECT_FALSE(html.attachmentList->isVisible());
    SavePicture(html, u"reader_html.png"_s);

    TOpenedUrls opened;
    // File URLs go to the recorder instead of the desktop, for as long as this handler is set.
    QDesktopServices::setUrlHandler(u"file"_s, &opened, "open");
    TReaderWindow report(maildir.Find(reportId)->path, dir.Path() + "attach");
    report.show();
    EXPECT_EQ(report.bodyView->toPlainText(), u"See the files."_s);
    ASSERT_EQ(report.attachmentList->topLevelItemCount(), 2);
    EXPECT_EQ(report.attachmentList->topLevelItem(0)->text(0), u"報告.pdf"_s);
    // The size is the decoded one: "%PDF-1.4\n" is 9 bytes.
    EXPECT_EQ(report.attachmentList->topLevelItem(0)->text(1), u"9 バイト"_s);
    // The list shows the name as the message gives it. Making it safe happens only when it is
    // saved.
    EXPECT_EQ(report.attachmentList->topLevelItem(1)->text(0), u"../../evil.png"_s);
    EXPECT_FALSE(report.ccLbl->isVisible());  // no Cc field: no row
    SavePicture(report, u"reader_attachments.png"_s);

    // 開く saves into the attachment folder and hands the file to the desktop.
    report.attachmentList->setCurrentItem(report.attachmentList->topLevelItem(0));
    // Opening the same attachment twice saves a second copy, 報告_2.pdf, instead of overwriting the
    // first.
    QTest::mouseClick(report.openBtn, Qt::LeftButton);
    QTest::mouseClick(report.openBtn, Qt::LeftButton);
    // A name with folders stays in the attachment folder.
    report.attachmentList->setCurrentItem(report.attachmentList->topLevelItem(1));
    // The climbing name is saved as evil.png inside the attachment folder.
    QTest::mouseClick(report.openBtn, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(u"file"_s);

    EXPECT_EQ(dir.Names("attach"), (std::set<std::string>{"報告.pdf", "報告_2.pdf", "evil.png"}));
    EXPECT_EQ(ReadFileBytes(dir.Path() + "attach/報告.pdf"), "%PDF-1.4\n");
    // One open per click, three in all. The first points at the original name's path.
    ASSERT_EQ(opened.urls.size(), 3);
    EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), dir.Path() + "attach/報告.pdf");
    // Nothing was written above the temporary folder.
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

TEST(MailboxWindows, LongLinesAreShownBrokenWithNothingLost)
{
    const QString a1000(kLongestShownLine, u'a');
    const QString emoji = u"😀"_s;  // two UTF-16 units
    // A line of exactly the limit stays whole, and two more characters get a break before "bc".
    // Existing line ends restart the count. The emoji's two units straddle the limit: limit−1 plus
    // 2 gives limit+1 units. The break goes after the emoji instead of splitting it.
    const std::pair<QString, QString> cases[] = {
        {u"short\nlines\n"_s, u"short\nlines\n"_s},
        {a1000, a1000},
        {a1000 + u"bc"_s, a1000 + u"\nbc"_s},
        {a1000 + a1000 + u"x"_s, a1000 + u"\n"_s + a1000 + u"\nx"_s},
        {u"x\n"_s + a1000 + u"\n"_s + a1000, u"x\n"_s + a1000 + u"\n"_s + a1000},  // line ends count
        {a1000.left(kLongestShownLine - 1) + emoji + u"z"_s, a1000.left(kLongestShownLine - 1) + emoji + u"\nz"_s},
        {QString(), QString()},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(WithLongLinesBroken(text), shown) << text.left(20).toStdString() << " (" << text.size() << ")";

    // A message of one line of 300,000 characters opens; its text is all there.
    TempDir dir;
    // One line of 300,000 characters. Removing the inserted breaks must give back the original,
    // and 299 breaks were added.
    WriteFileBytes(dir.Path() + "m.eml", "Subject: one line\n\n" + std::string(300000, 'q'));
    TReaderWindow reader(dir.Path() + "m.eml", dir.Path());
    reader.show();
    const QString text = reader.bodyView->toPlainText();
    EXPECT_EQ(QString(text).remove(u'\n'), QString(300000, u'q'));
    EXPECT_EQ(text.count(u'\n'), 299);
}

TEST(MailboxWindows, BrokenAndEmptyFilesStillOpen)
{
    TempDir dir;
    // An empty file, 10 bytes that include a NUL (the explicit length keeps bytes after it), and
    // an unknown charset. Each must open with some text set, even if that text is empty.
    for (const std::string& bytes : {std::string(), std::string("\xff\xfe\x00garbage", 10),
                                    std::string("Content-Type: text/plain; charset=x-unknown\n\n\xe9t\xe9\n")}) {
        WriteFileBytes(dir.Path() + "m.eml", bytes);
        TReaderWindow reader(dir.Path() + "m.eml", dir.Path());
        reader.show();
        EXPECT_FALSE(reader.bodyView->toPlainText().isNull());
    }
    // A missing file gives an empty body without the window being shown.
    TReaderWindow missing(dir.Path() + "no-such-file", dir.Path());
    EXPECT_TRUE(missing.bodyView->toPlainText().isEmpty());
}

// A loopback HTTP server that records the requests it gets.
class TRequestRecorder {
public:
    // Only in builds that define TOVIK_REQUEST_RECORDER. The Python script's first output line is
    // its port. If starting or reading fails, the port stays 0, and the test skips.
    TRequestRecorder()
    {
#ifdef TOVIK_REQUEST_RECORDER
        process_.start(QStringLiteral(TOVIK_PYTHON3), {QStringLiteral(TOVIK_REQUEST_RECORDER)});
        if (process_.waitForStarted(5000) && process_.waitForReadyRead(10000))
            port_ = QString::fromLatin1(process_.readLine()).trimmed().toUShort();
#endif
    }
    ~TRequestRecorder()
    {
        // Closes the script's input, then kills it if it has not exited within 5 seconds.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    quint16 Port() const { return port_; }
    // Asks for Path itself, so that a recorder that records nothing is caught.
    bool Get(const QString& Path)
    {
        // A plain HTTP/1.0 GET. It succeeds once any reply byte arrives.
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_s, port_);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET " + Path.toLatin1() + " HTTP/1.0\r\n\r\n");
        return socket.waitForBytesWritten(5000) && socket.waitForReadyRead(5000);
    }
    // The paths asked for so far, once Expected lines came or a second passed.
    QStringList Requests(int Expected)
    {
        // Polls in 50 ms steps for up to about a second, keeping non-empty lines. It returns every
        // line collected so far, including those from earlier calls.
        for (int waited = 0; waited < 1000; waited += 50) {
            while (process_.canReadLine())
                if (const QString line = QString::fromLatin1(process_.readLine()).trimmed(); !line.isEmpty())
                    lines_.append(line);
            if (lines_.size() >= Expected)
                break;
            process_.waitForReadyRead(50);
        }
        return lines_;
    }

private:
    QProcess process_;
    quint16 port_ = 0;
    QStringList lines_;
};

TEST(ReaderHtml, RendersWithoutAnyRequestOrFileRead)
{
    TRequestRecorder server;
    if (server.Port() == 0)
        GTEST_SKIP() << "no python3 to run the recording server";
    TempDir dir;
    // A red picture on the disk that the message names: it must not show.
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(dir.Path() + "red.png")));
    const std::string remote = "http://127.0.0.1:" + std::to_string(server.Port());
    // The recorder is named by a stylesheet link, a CSS background, a body background, a 1×1 image
    // and a link. Only the link could be followed, and only on a click.
    const std::string message =
        "From: news@example.com\nSubject: tracking\nContent-Type: text/html; charset=UTF-8\n\n"
        "<html><head><link rel=\"stylesheet\" href=\"" + remote + "/style.css\">"
        "<style>p { background-image: url(" + remote + "/css-bg.png) }</style></head>"
        "<body background=\"" + remote + "/body-bg.png\"><p>Dear reader,</p>"
        "<img src=\"" + remote + "/track.png\" width=1 height=1>"
        "<img src=\"file://" + dir.Path() + "red.png\"><img src=\"" + dir.Path() + "red.png\">"
        "<img src=\"red.png\"><p><a href=\"" + remote + "/click\">read on</a></p></body></html>\n";
    WriteFileBytes(dir.Path() + "m.eml", message);
    const QString oldCurrent = QDir::currentPath();
    // A relative "red.png" would resolve here if the reader loaded it. The old folder is restored
    // after the grab.
    QDir::setCurrent(QString::fromStdString(dir.Path()));  // where a relative name would be looked for

    TReaderWindow reader(dir.Path() + "m.eml", dir.Path() + "attach");
    reader.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reader));
    const QImage shown = reader.bodyView->viewport()->grab().toImage();
    // Gives any late load time to reach the recorder before it is asked.
    QTest::qWait(300);
    QDir::setCurrent(oldCurrent);
    SavePicture(reader, u"reader_html_remote.png"_s);

    EXPECT_TRUE(reader.bodyView->toPlainText().contains(u"Dear reader,"_s));
    int redPixels = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            redPixels += shown.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
    // Any red pixel in the body would mean one of the local pictures was drawn.
    EXPECT_EQ(redPixels, 0);
    ASSERT_TRUE(server.Get(u"/control"_s));
    // /control alone proves the recorder was listening and got nothing from the reader before it.
    EXPECT_EQ(server.Requests(1), QStringList{u"/control"_s});
}

TEST(ReaderHtml, ALinkOpensOnlyWhenClickedAndOnlyForSafeSchemes)
{
    // http and https in any letter case pass, as does mailto with an address. A missing host, an
    // empty mailto, a relative link and every other scheme fail.
    const std::pair<QString, bool> cases[] = {
        {u"https://example.com/a?b=c"_s, true},
        {u"http://example.com/"_s, true},
        {u"HTTPS://EXAMPLE.COM/"_s, true},
        {u"mailto:taro@example.jp"_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"data:text/html,<b>x</b>"_s, false},
        {u"ftp://example.com/file"_s, false},
        {u"smb://server/share"_s, false},
        {u"relative/page.html"_s, false},
        {u"http:///no-host"_s, false},
        {u"mailto:"_s, false},
        {u""_s, false},
    };
    for (const auto& [url, opens] : cases)
        EXPECT_EQ(LinkOpensOnClick(QUrl(url)), opens) << url.toStdString();

    // A real click on each link of a message: only the safe one reaches the desktop.
    TempDir dir;
    WriteFileBytes(dir.Path() + "m.eml",
                   "Content-Type: text/html\n\n<p><a href=\"https://example.com/news\">news</a></p>"
                   "<p><a href=\"file:///etc/passwd\">passwd</a></p>\n");
    TOpenedUrls opened;
    QDesktopServices::setUrlHandler(u"https"_s, &opened, "open");
    // Both schemes are caught, so a file link opened by mistake would be recorded too.
    QDesktopServices::setUrlHandler(u"file"_s, &opened, "open");
    TReaderWindow reader(dir.Path() + "m.eml", dir.Path());
    reader.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reader));
    EXPECT_TRUE(opened.urls.isEmpty());  // nothing opens on its own
    for (const QString& word : {u"news"_s, u"passwd"_s}) {
        QTextCursor at = reader.bodyView->document()->find(word);
        ASSERT_FALSE(at.isNull());
        // Moves one character into the word, so the click lands inside the link text rather than
        // on its edge.
        at.setPosition(at.selectionStart() + 1);
        const QPoint point = reader.bodyView->cursorRect(at).center();
        QTest::mouseClick(reader.bodyView->viewport(), Qt::LeftButton, {}, point);
    }
    QDesktopServices::unsetUrlHandler(u"https"_s);
    QDesktopServices::unsetUrlHandler(u"file"_s);
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(u"https://example.com/news"_s)});
}

TEST(ReaderHtml, LongWordsGetBreakOpportunitiesAndMarkupStaysAsItIs)
{
    // U+200B is the break opportunity the function inserts.
    const QChar zw(0x200B);
    const auto repeat = [](char16_t c, qsizetype n) { return QString(n, QChar(c)); };
    const qsizetype n = kLongestUnbrokenWord;
    // A run of 2n+7 letters gets a break after each n: n, break, n, break, 7. Blanks and tags
    // restart the count. Attribute values, style and script stay whole, whatever their letter
    // case. "&amp;" counts as one character: n−1 letters plus it make n. An unclosed "&" counts as
    // text: it plus n−1 r's make n, then a break and "rr".
    const std::pair<QString, QString> cases[] = {
        {u"<p>"_s + repeat(u'a', 2 * n + 7) + u"</p>"_s,
         u"<p>"_s + repeat(u'a', n) + zw + repeat(u'a', n) + zw + repeat(u'a', 7) + u"</p>"_s},
        // Blanks break a run; so do tags.
        {repeat(u'a', n - 1) + u" "_s + repeat(u'a', n), repeat(u'a', n - 1) + u" "_s + repeat(u'a', n)},
        {repeat(u'a', n) + u"<b>"_s + repeat(u'a', n) + u"</b>"_s, repeat(u'a', n) + u"<b>"_s + repeat(u'a', n) + u"</b>"_s},
        // Attribute values (with ">" inside quotes), style sheets and scripts stay whole.
        {u"<a title=\"x>y\" href=\""_s + repeat(u'h', 3 * n) + u"\">ok</a>"_s,
         u"<a title=\"x>y\" href=\""_s + repeat(u'h', 3 * n) + u"\">ok</a>"_s},
        {u"<STYLE type=text/css>"_s + repeat(u'c', 3 * n) + u"</style>x"_s,
         u"<STYLE type=text/css>"_s + repeat(u'c', 3 * n) + u"</style>x"_s},
        {u"<script>"_s + repeat(u's', 3 * n) + u"</script>"_s, u"<script>"_s + repeat(u's', 3 * n) + u"</script>"_s},
        // A character reference is never split; one that is not closed is text.
        {repeat(u'a', n - 1) + u"&amp;b"_s, repeat(u'a', n - 1) + u"&amp;"_s + zw + u"b"_s},
        {u"&"_s + repeat(u'r', n + 1), u"&"_s + repeat(u'r', n - 1) + zw + u"rr"_s},
        {QString(), QString()},
    };
    for (const auto& [html, shown] : cases)
        EXPECT_EQ(HtmlWithBreakOpportunities(html), shown) << html.left(40).toStdString() << " (" << html.size() << ")";

    // A message of one word of 300,000 characters opens with all its text.
    TempDir dir;
    WriteFileBytes(dir.Path() + "m.eml", "Content-Type: text/html\n\n<p>" + std::string(300000, 'w') + "</p>\n");
    TReaderWindow reader(dir.Path() + "m.eml", dir.Path());
    reader.show();
    // With the breaks removed and the ends trimmed, the word comes back whole.
    EXPECT_EQ(reader.bodyView->toPlainText().remove(zw).trimmed(), QString(300000, u'w'));
}

#include "test_mailbox_windows.moc"

TEST(MailboxWindows, AMessageWithoutSubjectSaysSoAndTheReaderClosesByKey)
{
    TempDir dir;
    const std::string root = dir.Path() + "mail";
    mailbox::TMaildir maildir(root);
    maildir.Deliver("From: a@example.com\nDate: Tue, 1 Jul 2003 10:00:00 +0000\n\nno Subject field\n");
    maildir.Deliver("From: b@example.com\nDate: Wed, 2 Jul 2003 10:00:00 +0000\nSubject:  \n\nblank Subject\n");

    TMailboxWindow window(root, dir.Path() + "attach");
    window.show();
    ASSERT_EQ(window.messageList->topLevelItemCount(), 2);
    // A missing Subject and one of only blanks both show the same placeholder.
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(window.messageList->topLevelItem(row)->text(2), u"（件名なし）"_s) << row;

    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // QPointer turns null if closing deletes the reader, which the check below allows.
        const QPointer<TReaderWindow> reader = window.Open(window.messageList->topLevelItem(0));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->subjectLbl->text(), u"（件名なし）"_s);
        EXPECT_EQ(reader->windowTitle(), u"（件名なし）"_s);
        if (keys == QKeySequence(Qt::Key_Escape))
            SavePicture(*reader, u"reader_no_subject.png"_s);
        reader->activateWindow();
        // Waits until the reader is active, so the key reaches it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(reader.data()));
        QTest::keySequence(reader.data(), keys);
        EXPECT_TRUE(reader.isNull() || !reader->isVisible()) << keys.toString().toStdString();
        // Runs pending deletions, so the next pass starts without the old reader.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(MailboxWindows, OpenThatFailsSaysWhy)
{
    TempDir dir;
    mailbox::TMaildir maildir(dir.Path() + "mail");
    const std::string id = maildir.Deliver(kAttachments);
    // The attachment folder cannot be made: a file is where it would go.
    WriteFileBytes(dir.Path() + "blocked", "a file");
    BoxRecorder boxes;
    TOpenedUrls opened;
    QDesktopServices::setUrlHandler(u"file"_s, &opened, "open");
    TReaderWindow report(maildir.Find(id)->path, dir.Path() + "blocked/attach");
    report.show();
    QTest::mouseClick(report.openBtn, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(u"file"_s);

    // Nothing reaches the desktop. A single warning box names the folder that could not be made.
    EXPECT_TRUE(opened.urls.isEmpty());
    ASSERT_EQ(boxes.Boxes().size(), 1U);
    EXPECT_EQ(boxes.Boxes().front().icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.Boxes().front().text,
              u"添付ファイルを開けません。\n添付ファイルのフォルダ "_s + QString::fromStdString(dir.Path()) +
                  u"blocked/attach を作れません。"_s);
}
