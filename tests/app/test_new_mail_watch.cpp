// The background new-mail check beside the window: news reaches the signal,
// the title or tooltip, the tray icon's badge and a real notification server
// (dunst, in the private session of scripts/desktop-session.sh); the window's
// own session is neither disturbed nor checked behind its back; closing hides
// while the tray icon shows, and the window comes back when the tray goes.

#include "gui_test_env.h"

#include "accounts/settings.h"
#include "app/new_mail_icon.h"
#include "app/mailbox_window.h"
#include "app/new_mail_watch.h"
#include "mailbox/maildir.h"
#include "support/dovecot_mailbox.h"
#include "support/scripted_server.h"

#include <QComboBox>
#include <QTreeWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <fstream>

using namespace Qt::Literals::StringLiterals;

namespace {

std::string Mail(const std::string& subject)
{
    return "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
}

// A settings file with check_minutes set, as a user would write it.
std::string IniWithCheck(const std::vector<Account>& accounts)
{
    std::string text = IniText(accounts);
    text.insert(text.find("\r\n") + 2, "check_minutes=1\r\n");
    return text;
}

// Dovecot's logout lines of user's sessions, once at least `least` are
// written (the log is written a moment after the session ends).
int LoggedOutSessions(const std::string& user, int least)
{
    const auto count = [&user] {
        std::ifstream in(DovecotLogPath());
        int found = 0;
        for (std::string line; std::getline(in, line);)
            found += line.find("pop3(" + user + ")") != std::string::npos && line.find("Logged out") != std::string::npos;
        return found;
    };
    WaitFor([&] { return count() >= least; }, std::chrono::seconds(5));
    QTest::qWait(200);  // room for one that should not be there
    return count();
}

// One message on the bus as dbus-monitor prints it: the header's fields
// (member, sender, serial, reply_serial, ...) and the top-level arguments,
// strings without their quotes, containers as printed.
struct BusMessage {
    QString kind;  // "method call", "method return", "signal", "error"
    std::map<QString, QString> fields;
    std::vector<QString> args;
};

std::vector<BusMessage> ReadMonitorLog()
{
    QFile file(qEnvironmentVariable("TOVIK_NOTIFY_LOG"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression header(u"^(method call|method return|signal|error) time="_s);
    // A value's first line: its type name, indented by three.
    static const QRegularExpression argument(u"^   [a-z]"_s);
    std::vector<BusMessage> messages;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (const auto match = header.match(line); match.hasMatch()) {
            BusMessage& message = messages.emplace_back();
            message.kind = match.captured(1);
            for (const QString& field : line.split(QRegularExpression(u"[ ;]"_s), Qt::SkipEmptyParts))
                if (const qsizetype equals = field.indexOf(u'='); equals > 0)
                    message.fields[field.left(equals)] = field.mid(equals + 1);
        } else if (!messages.empty() && argument.match(line).hasMatch()) {
            messages.back().args.push_back(line.trimmed());
        } else if (!messages.empty() && !messages.back().args.empty()) {
            messages.back().args.back() += u'\n' + line;  // a string's next line, or a container's
        }
    }
    for (BusMessage& message : messages)
        for (QString& arg : message.args) {
            while (arg.endsWith(u'\n'))  // the log's last line
                arg.chop(1);
            if (arg.startsWith(u"string \""_s) && arg.endsWith(u'"'))
                arg = arg.mid(8, arg.size() - 9);
        }
    return messages;
}

std::vector<BusMessage> NotifyCalls(const std::vector<BusMessage>& log)
{
    std::vector<BusMessage> calls;
    for (const BusMessage& message : log)
        if (message.kind == u"method call"_s && message.fields.at(u"member"_s) == u"Notify"_s)
            calls.push_back(message);
    return calls;
}

// The id the notification server gave back for a Notify call.
QString ReturnedId(const std::vector<BusMessage>& log, const BusMessage& call)
{
    for (const BusMessage& message : log)
        if (message.kind == u"method return"_s && message.fields.count(u"reply_serial"_s) > 0 &&
            message.fields.at(u"reply_serial"_s) == call.fields.at(u"serial"_s) &&
            message.fields.at(u"destination"_s) == call.fields.at(u"sender"_s) && !message.args.empty())
            return message.args.front();
    return {};
}

QString Dunstctl(const QStringList& arguments)
{
    QProcess process;
    process.start(u"dunstctl"_s, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class NewMailWatchTest : public WindowTest {
protected:
    QTemporaryDir state;
    std::unique_ptr<TNewMailWatch> watch;

    void TearDown() override
    {
        watch.reset();  // before the window it watches
        WindowTest::TearDown();
    }

    // The watch as main() makes it, with a short interval.
    void StartWatch(bool trayAvailable = false, std::chrono::milliseconds interval = std::chrono::milliseconds(300))
    {
        ASSERT_NE(IniData, nullptr);
        ASSERT_EQ(IniData->checkMinutes, 1);
        watch = std::make_unique<TNewMailWatch>(
            *halvorn, *HostData, TNewMailWatchSettings{interval, state.path().toStdString(), trayAvailable});
    }
};

}  // namespace

TEST_F(NewMailWatchTest, DovecotNewMessageRaisesTheSignalWithAccountAndDecodedSubject)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string first = NewMailbox({Mail("already there")});
    const std::string second = NewMailbox({});
    Start(IniWithCheck({{"first", "127.0.0.1", first, kDovecotPassword, DovecotPort()},
                        {"second", "127.0.0.1", second, kDovecotPassword, DovecotPort()}}));
    StartWatch();
    QSignalSpy checked(watch.get(), &TNewMailWatch::accountChecked);
    QSignalSpy news(watch.get(), &TNewMailWatch::newMail);

    // The check at start counts what is there and notifies nothing.
    ASSERT_TRUE(WaitFor([&] { return checked.count() >= 2; }));
    EXPECT_EQ(news.count(), 0);
    EXPECT_EQ(halvorn->windowTitle(), u"tovik - 新着メール 1 通"_s);

    // One without a Subject says so, newest first.
    DeliverMessages(second, {Mail("=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?="), "From: a@example.com\r\n\r\nbody\r\n"});
    ASSERT_TRUE(WaitFor([&] { return news.count() >= 1; }));
    EXPECT_EQ(news.front().at(0).toInt(), 2);
    EXPECT_EQ(news.front().at(1).toString(), u"second"_s);
    EXPECT_EQ(news.front().at(2).toStringList(), (QStringList{u"（件名なし）"_s, u"日本語"_s}));
    EXPECT_EQ(halvorn->windowTitle(), u"tovik - 新着メール 3 通"_s);
    EXPECT_TRUE(watch->ToolTip().contains(u"second: 新着メール 2 通"_s)) << watch->ToolTip().toStdString();

    // Reported once: later rounds find nothing new.
    const qsizetype seen = checked.count();
    ASSERT_TRUE(WaitFor([&] { return checked.count() >= seen + 4; }));
    EXPECT_EQ(news.count(), 1);

    // Showing the window for the news picks the account and clears the count.
    watch->ShowWindow(2);
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").currentIndex(), 1);
    EXPECT_EQ(CurrentHost, 1);
    EXPECT_EQ(halvorn->windowTitle(), u"tovik"_s);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(NewMailWatchTest, DovecotWindowConnectsWhileACheckWaitsAndItsAccountIsSkipped)
{
    TOVIK_REQUIRE_DOVECOT();
    // Account 1 answers the background check slowly; account 2 is the
    // window's.
    ScriptedServer slow({"WAIT 1500", "S: +OK ready", "C: USER joe", "S: +OK", "C: PASS secret", "S: +OK",
                         "C: STAT", "S: +OK 0 0", "C: UIDL", "S: +OK", "S: .", "C: QUIT", "S: +OK"});
    const std::string user = NewMailbox({Mail("a"), Mail("b")});
    Start(IniWithCheck({{"slow", "127.0.0.1", "joe", "secret", slow.Port()},
                        {"mine", "127.0.0.1", user, kDovecotPassword, DovecotPort()}}));
    ChooseAccount(1);
    StartWatch(false, std::chrono::hours(1));
    QSignalSpy checked(watch.get(), &TNewMailWatch::accountChecked);
    QSignalSpy requested(watch.get(), &TNewMailWatch::checkRequested);
    ASSERT_TRUE(WaitFor([&] { return requested.count() == 1; }));

    QElapsedTimer clock;
    clock.start();
    Click("conctDisconctBtn");
    EXPECT_LT(clock.elapsed(), 1000) << "the window waited for the background check";
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数：2"_s);
    EXPECT_TRUE(halvorn->Pop3Client1.Connected());
    EXPECT_EQ(checked.count(), 0);

    ASSERT_TRUE(WaitFor([&] { return checked.count() == 1; }));
    EXPECT_EQ(checked.front().at(0).toInt(), 1);
    EXPECT_TRUE(watch->ToolTip().contains(u"slow: 新着メール 0 通"_s)) << watch->ToolTip().toStdString();
    EXPECT_TRUE(slow.Mismatches().empty()) << slow.Mismatches().front();
    // The round ends without touching the window's mailbox.
    QTest::qWait(300);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_TRUE(halvorn->Pop3Client1.Connected());
    Click("conctDisconctBtn");
    EXPECT_FALSE(halvorn->Pop3Client1.Connected());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(LoggedOutSessions(user, 1), 1);
}

TEST_F(NewMailWatchTest, FailuresGoToTheTooltipAndAreRetriedWithoutADialog)
{
    Start(IniWithCheck({{"gone", "127.0.0.1", "joe", "secret", 1}}));
    StartWatch();
    QSignalSpy checked(watch.get(), &TNewMailWatch::accountChecked);
    ASSERT_TRUE(WaitFor([&] { return checked.count() >= 2; }));  // tried again at the next interval
    EXPECT_TRUE(watch->ToolTip().contains(u"gone: 確認できません: Connection Failed"_s))
        << watch->ToolTip().toStdString();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(halvorn->windowTitle(), u"tovik"_s);
}

TEST_F(NewMailWatchTest, ServerTextIsShownAsTextNotMarkup)
{
    ScriptedServer server({"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS secret", "S: +OK", "C: STAT",
                           "S: -ERR <b>locked</b> & \x1b[31mred", "C: QUIT", "S: +OK"});
    Start(IniWithCheck({{"<i>odd</i>", "127.0.0.1", "joe", "secret", server.Port()}}));
    StartWatch(false, std::chrono::hours(1));
    QSignalSpy checked(watch.get(), &TNewMailWatch::accountChecked);
    ASSERT_TRUE(WaitFor([&] { return checked.count() == 1; }));
    EXPECT_TRUE(watch->ToolTip().contains(u"＜i＞odd＜/i＞: 確認できません: -ERR ＜b＞locked＜/b＞ ＆ ?[31mred"_s))
        << watch->ToolTip().toStdString();
}

TEST_F(NewMailWatchTest, QuitStopsACheckAtOnce)
{
    ScriptedServer silent({"S: +OK ready", "SILENT"});
    Start(IniWithCheck({{"silent", "127.0.0.1", "joe", "secret", silent.Port()}}));
    StartWatch();
    QSignalSpy requested(watch.get(), &TNewMailWatch::checkRequested);
    ASSERT_TRUE(WaitFor([&] { return requested.count() == 1; }));
    QTest::qWait(100);  // the worker is now waiting for the server

    QElapsedTimer clock;
    clock.start();
    watch->Menu().actions().back()->trigger();  // "終了"
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(halvorn->isVisible());
    ASSERT_TRUE(silent.WaitFinished(std::chrono::seconds(5)));
}

TEST_F(NewMailWatchTest, DovecotClosingHidesWhileTheTrayIconShowsAndEndsTheSession)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({Mail("a")});
    Start(IniWithCheck({{"box", "127.0.0.1", user, kDovecotPassword, DovecotPort()}}));
    StartWatch(true, std::chrono::hours(1));
    if (!watch->TrayShown())
        GTEST_SKIP() << "this platform shows no tray icon";
    Click("conctDisconctBtn");
    ASSERT_TRUE(halvorn->Pop3Client1.Connected());

    EXPECT_FALSE(halvorn->close());  // refused: hidden instead
    EXPECT_FALSE(halvorn->isVisible());
    EXPECT_FALSE(halvorn->Pop3Client1.Connected());
    EXPECT_EQ(LoggedOutSessions(user, 1), 1);

    watch->ShowWindow(0);
    EXPECT_TRUE(halvorn->isVisible());
    watch.reset();
    EXPECT_TRUE(halvorn->close());  // without the watch, closing closes
}

TEST_F(NewMailWatchTest, TheTrayMenuOpensTheChosenAccountsMailbox)
{
    const std::string root = dir.filePath(u"mail"_s).toStdString();
    mailbox::TMaildir(root).Deliver("Subject: stored\n\nx\n");
    Start(IniWithCheck({{"gone", "127.0.0.1", "joe", "secret", 1, "maildir=" + root + "\r\n"}}));
    StartWatch(false, std::chrono::hours(1));
    for (QAction* action : watch->Menu().actions())
        if (action->text() == u"メールボックス"_s)
            action->trigger();
    auto* window = halvorn->findChild<TMailboxWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(window->messageList->topLevelItemCount(), 1);
    EXPECT_EQ(window->messageList->topLevelItem(0)->text(2), u"stored"_s);
}

TEST_F(NewMailWatchTest, RendersTheTrayMenuAndTheTitle)
{
    Start(IniWithCheck({{"gone", "127.0.0.1", "joe", "secret", 1}}));
    StartWatch(false, std::chrono::hours(1));
    halvorn->setWindowTitle(u"tovik - 新着メール 3 通"_s);  // as a check with news leaves it

    QMenu& menu = watch->Menu();
    QStringList captions;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator())
            captions.push_back(action->text());
    EXPECT_EQ(captions, (QStringList{u"今すぐ確認"_s, u"表示"_s, u"メールボックス"_s, u"終了"_s}));
    // The tray's icon is built into the program.
    EXPECT_EQ(QIcon(u":/icons/tovik-48.png"_s).pixmap(48, 48).size(), QSize(48, 48));

    menu.popup(halvorn->mapToGlobal(QPoint(200, 100)));
    ASSERT_TRUE(WaitFor([&] { return menu.isVisible(); }));
    const QPixmap window = halvorn->grab();
    const QPixmap menuImage = menu.grab();
    menu.hide();

    // The offscreen platform draws no title bar: draw the title above the window.
    const int bar = 24;
    QImage image(window.width() + menuImage.width() + 16, window.height() + bar, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, window.width(), bar, QColor(0xdd, 0xdd, 0xee));
    painter.drawText(QRect(8, 0, window.width() - 16, bar), Qt::AlignVCenter, halvorn->windowTitle());
    painter.drawPixmap(0, bar, window);
    painter.drawPixmap(window.width() + 16, bar, menuImage);
    painter.end();
    QDir().mkpath(QStringLiteral(TOVIK_ARTEFACT_DIR));
    const QString path = QDir(QStringLiteral(TOVIK_ARTEFACT_DIR)).filePath(u"new_mail_tray.png"_s);
    EXPECT_TRUE(image.save(path, "PNG"));
    std::printf("rendered %s\n", qUtf8Printable(path));
}

TEST_F(NewMailWatchTest, DesktopSessionDovecotNewMailGoesToTheNotificationServerOneNotificationPerAccount)
{
    TOVIK_REQUIRE_DOVECOT();
    if (qEnvironmentVariableIsEmpty("TOVIK_NOTIFY_LOG"))
        GTEST_SKIP() << "runs in the private session of scripts/desktop-session.sh";
    const std::string first = NewMailbox({});
    const std::string second = NewMailbox({});
    Start(IniWithCheck({{"first", "127.0.0.1", first, kDovecotPassword, DovecotPort()},
                        {"second", "127.0.0.1", second, kDovecotPassword, DovecotPort()}}));
    // No tray, as on a stock GNOME desktop: the notification goes out all the same.
    StartWatch(false);
    QSignalSpy checked(watch.get(), &TNewMailWatch::accountChecked);
    ASSERT_TRUE(WaitFor([&] { return checked.count() >= 2; }));

    DeliverMessages(second, {Mail("=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=")});
    // The monitor may write the server's answer a moment after the call.
    const auto notifiedAndAnswered = [](std::size_t calls) {
        const std::vector<BusMessage> log = ReadMonitorLog();
        const std::vector<BusMessage> sent = NotifyCalls(log);
        return sent.size() == calls && !ReturnedId(log, sent.back()).isEmpty();
    };
    ASSERT_TRUE(WaitFor([&] { return notifiedAndAnswered(1); }));
    std::vector<BusMessage> log = ReadMonitorLog();
    const BusMessage call = NotifyCalls(log).front();
    ASSERT_EQ(call.args.size(), 8u);
    EXPECT_EQ(call.args[0], u"tovik"_s);     // app_name
    EXPECT_EQ(call.args[1], u"uint32 0"_s);  // replaces_id: a new one
    EXPECT_EQ(call.args[2], u"tovik"_s);     // app_icon: the installed icon's name
    EXPECT_EQ(call.args[3], u"second"_s);    // summary: the account
    EXPECT_EQ(call.args[4], u"新着メール 1 通\n日本語"_s);
    EXPECT_TRUE(call.args[5].contains(u"string \"default\""_s)) << call.args[5].toStdString();
    EXPECT_TRUE(call.args[6].contains(u"desktop-entry"_s)) << call.args[6].toStdString();
    const QString id = ReturnedId(log, call);
    ASSERT_TRUE(id.startsWith(u"uint32 "_s)) << id.toStdString();

    // More mail for the same account replaces what is on screen.
    DeliverMessages(second, {Mail("two"), Mail("three")});
    ASSERT_TRUE(WaitFor([&] { return notifiedAndAnswered(2); }));
    log = ReadMonitorLog();
    const BusMessage again = NotifyCalls(log).back();
    ASSERT_EQ(again.args.size(), 8u);
    EXPECT_EQ(again.args[1], id);
    EXPECT_EQ(again.args[3], u"second"_s);
    EXPECT_TRUE(again.args[4].startsWith(u"新着メール 2 通\n"_s)) << again.args[4].toStdString();
    EXPECT_TRUE(again.args[4].contains(u"two"_s) && again.args[4].contains(u"three"_s));
    EXPECT_EQ(ReturnedId(log, again), id);
    EXPECT_TRUE(WaitFor([] { return Dunstctl({u"count"_s, u"displayed"_s}) == u"1"_s; }))
        << Dunstctl({u"count"_s}).toStdString();

    // Its default action, as a click on it gives, shows the window on that account.
    halvorn->hide();
    ASSERT_EQ(CurrentHost, 0);
    Dunstctl({u"action"_s, u"0"_s});
    ASSERT_TRUE(WaitFor([&] { return halvorn->isVisible(); }));
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").currentIndex(), 1);
    EXPECT_EQ(CurrentHost, 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(NewMailWatchTest, DovecotTheTrayIconCarriesTheCountOfNewMail)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({});
    Start(IniWithCheck({{"box", "127.0.0.1", user, kDovecotPassword, DovecotPort()}}));
    StartWatch(true);
    QSignalSpy checked(watch.get(), &TNewMailWatch::accountChecked);
    ASSERT_TRUE(WaitFor([&] { return checked.count() >= 1; }));
    const auto image = [](const QIcon& icon) { return icon.pixmap(22, 22).toImage(); };
    EXPECT_EQ(image(watch->TrayIcon()), image(NewMailIcon(0)));

    DeliverMessages(user, {Mail("a"), Mail("b")});
    ASSERT_TRUE(WaitFor([&] { return image(watch->TrayIcon()) == image(NewMailIcon(2)); }));
    EXPECT_TRUE(watch->ToolTip().contains(u"box: 新着メール 2 通"_s)) << watch->ToolTip().toStdString();
    watch->ShowWindow(0);  // looked at: the badge goes
    EXPECT_EQ(image(watch->TrayIcon()), image(NewMailIcon(0)));
}

TEST(NewMailIcon, TheBadgeShowsWhetherAndHowMuchMailCame)
{
    const auto image = [](int count, int size) { return NewMailIcon(count).pixmap(size, size).toImage(); };
    const QColor badgeRed(0xe8, 0x47, 0x3c);
    const auto reddish = [&](const QImage& icon, QPoint at) {
        const QColor c = icon.pixelColor(at);
        return std::abs(c.red() - badgeRed.red()) < 40 && c.green() < 110 && c.blue() < 110;
    };
    for (const int size : {16, 22, 48}) {
        SCOPED_TRACE(size);
        // The badge's left edge, clear of its figure: red with mail, the blue tile without.
        const QPoint edge(size * 48 / 100, size / 3);
        EXPECT_FALSE(reddish(image(0, size), edge));
        EXPECT_TRUE(reddish(image(7, size), edge));
        EXPECT_NE(image(7, size), image(8, size));
        EXPECT_NE(image(99, size), image(100, size));
        EXPECT_EQ(image(100, size), image(5000, size));  // "99+"
        EXPECT_EQ(image(-1, size), image(0, size));
    }

    // 48 and 22 pixels, and the 22-pixel one three times enlarged, as a
    // person looks at it.
    QImage sheet(4 * 72, 56 + 28 + 70, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int x = 4;
    for (const int count : {0, 7, 42, 120}) {
        painter.drawImage(x, 4, image(count, 48));
        painter.drawImage(x, 56, image(count, 22));
        painter.drawImage(x, 84, image(count, 22).scaled(66, 66));
        x += 72;
    }
    painter.end();
    QDir().mkpath(QStringLiteral(TOVIK_ARTEFACT_DIR));
    const QString path = QDir(QStringLiteral(TOVIK_ARTEFACT_DIR)).filePath(u"new_mail_icon.png"_s);
    EXPECT_TRUE(sheet.save(path, "PNG"));
    std::printf("rendered %s\n", qUtf8Printable(path));
}

TEST_F(NewMailWatchTest, AWindowHiddenInTheTrayComesBackWhenTheTrayGoes)
{
    Start(IniWithCheck({{"gone", "127.0.0.1", "joe", "secret", 1}}));
    StartWatch(true, std::chrono::hours(1));
    EXPECT_FALSE(halvorn->close());  // hidden in the tray
    EXPECT_FALSE(halvorn->isVisible());

    watch->SetTrayAvailable(false);  // the panel went away
    EXPECT_TRUE(halvorn->isVisible());
    EXPECT_FALSE(watch->TrayShown());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    watch->SetTrayAvailable(true);  // back: closing hides again
    EXPECT_TRUE(halvorn->isVisible());
    EXPECT_FALSE(halvorn->close());
    EXPECT_FALSE(halvorn->isVisible());
    watch->SetTrayAvailable(false);
    EXPECT_TRUE(halvorn->isVisible());
    EXPECT_TRUE(halvorn->close());  // without a tray, closing closes
}

TEST_F(NewMailWatchTest, DesktopTrayHostGoingAwayBringsTheHiddenWindowBack)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "runs on the X display of scripts/desktop-session.sh";
    // A real tray host (XEmbed), stopped as a crashing panel would stop.
    QProcess trayer;
    trayer.start(u"trayer"_s, {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));

    Start(IniWithCheck({{"gone", "127.0.0.1", "joe", "secret", 1}}));
    watch = std::make_unique<TNewMailWatch>(*halvorn, *HostData,
                                            TNewMailWatchSettings{std::chrono::hours(1), state.path().toStdString(), std::nullopt});
    ASSERT_TRUE(WaitFor([&] { return watch->TrayShown(); }));
    EXPECT_FALSE(halvorn->close());  // hidden in the tray
    EXPECT_FALSE(halvorn->isVisible());

    trayer.kill();
    trayer.waitForFinished(5000);
    EXPECT_TRUE(WaitFor([&] { return halvorn->isVisible(); }, std::chrono::seconds(15)));
    EXPECT_FALSE(watch->TrayShown());
    EXPECT_TRUE(halvorn->close());  // nothing to hide in now: closing closes
}
