// The background new-mail check beside the window: news reaches the signal,
// the title or tooltip; the window's own session is neither disturbed nor
// checked behind its back; closing hides while the tray icon shows.

#include "gui_test_env.h"

#include "accounts/settings.h"
#include "app/new_mail_watch.h"
#include "support/dovecot_mailbox.h"
#include "support/scripted_server.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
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

    DeliverMessages(second, {Mail("=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=")});
    ASSERT_TRUE(WaitFor([&] { return news.count() >= 1; }));
    EXPECT_EQ(news.front().at(0).toInt(), 2);
    EXPECT_EQ(news.front().at(1).toString(), u"second"_s);
    EXPECT_EQ(news.front().at(2).toStringList(), QStringList{u"日本語"_s});
    EXPECT_EQ(halvorn->windowTitle(), u"tovik - 新着メール 2 通"_s);
    EXPECT_TRUE(watch->ToolTip().contains(u"second: 新着メール 1 通"_s)) << watch->ToolTip().toStdString();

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
    EXPECT_EQ(captions, (QStringList{u"今すぐ確認"_s, u"表示"_s, u"終了"_s}));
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
