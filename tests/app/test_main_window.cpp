// The main window: start-up with the settings file, connecting and
// disconnecting with the status panel, and the choice of account.

#include "gui_test_env.h"

#include "platform/qt/colors.h"
#include "platform/qt/label.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/panel.h"
#include "pop3/pop3_reply.h"
#include "support/scripted_server.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// Three accounts on the loopback address that share one port. The default of 110 is for tests that
// never reach a server. The first name is non-ASCII, so the list shows whether the file's encoding
// was read right. A sixth, optional string of extra setting lines is used by later tests.
std::vector<Account> ThreeAccounts(int port = 110)
{
    return {{"テスト口座", "127.0.0.1", "joe", "secret", port},
            {"second", "127.0.0.1", "ann", "pw2", port},
            {"third", "127.0.0.1", "bob", "pw3", port}};
}

// The dialogue up to a STAT reply.
std::vector<std::string> LoginWithStat(const std::string& user, const std::string& password,
                                       const std::string& statReply)
{
    // In a script, "S: " lines are sent by the server and "C: " lines are the lines it expects
    // from the client. The STAT reply is passed whole, so a test picks the total. For example,
    // "+OK 12 34000" is later shown as a total of 12.
    return {"S: +OK ready", "C: USER " + user, "S: +OK", "C: PASS " + password, "S: +OK",
            "C: STAT", "S: " + statReply};
}

// Takes a by value, so the caller's vector is left alone. Returns a followed by b, which lets a
// test add its own steps after the login.
std::vector<std::string> Append(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// --- start-up ---------------------------------------------------------------

TEST_F(WindowTest, StartsWithTheAccountsOfTheFileAndAnIdlePanel)
{
    // Port 110 is never contacted here, because this test only inspects the window after start-up.
    Start(ThreeAccounts());

    // A good settings file raises no message box at all.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(halvorn->windowTitle(), u"tovik"_s);
    const auto& combo = Find<QComboBox>("hostCmbBx");
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), u"テスト口座"_s);  // Shift-JIS in the file
    EXPECT_EQ(combo.itemText(1), u"second"_s);
    EXPECT_EQ(combo.itemText(2), u"third"_s);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.currentText(), u"テスト口座"_s);
    // CurrentHost follows the combo's selected index, so 0 here means the first account.
    EXPECT_EQ(CurrentHost, 0);

    // Each counter label starts as its caption prefix with no number after it.
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数："_s);
    EXPECT_EQ(Caption("messageGetCntLbl"), u"現取得数："_s);
    EXPECT_EQ(Caption("messageGetErrCntLbl"), u"取得Err数："_s);
    // At rest the panel is grey with no caption, and both memos are empty.
    EXPECT_EQ(Panel().Color(), clGray);
    EXPECT_TRUE(Panel().Caption().isEmpty());
    EXPECT_TRUE(Lines("messageGetMemo").isEmpty());
    EXPECT_TRUE(Lines("Memo1").isEmpty());
    // The delete box starts ticked, the blink timer is stopped and the update button is hidden.
    EXPECT_TRUE(Find<QCheckBox>("messageDelChkBx").isChecked());
    EXPECT_FALSE(Find<QTimer>("Timer1").isActive());
    EXPECT_FALSE(Find<QPushButton>("hostUpdBtn").isVisible());
}

TEST_F(WindowTest, MissingSettingsFileShowsTheWarningAndAnEmptyList)
{
    // std::nullopt means no settings file is written at all.
    Start(std::nullopt);

    // Exactly one warning is shown, before the window is used.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const SeenBox& box = boxes.Boxes().front();
    EXPECT_EQ(box.title, u"警告"_s);
    // Both places where the file may lie are named.
    EXPECT_EQ(box.text, u"設定ファイル tovik.ini が見つかりません。\n次のどちらかに作成してください。\n\n"_s +
                            dir.filePath(u"tovik.ini"_s) + u"\n"_s + ConfigHome() + u"/tovik/tovik.ini"_s);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The box must be centred on the primary screen's free area, within 4 pixels of Manhattan
    // distance.
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((box.frame.center() - screenCentre).manhattanLength(), 4);

    // With no accounts the combo is empty, and QComboBox then reports index -1.
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").count(), 0);
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").currentIndex(), -1);
}

// Here the window is built directly from a path under /usr/bin, without Start, so no file beside
// the program is offered.
TEST_F(WindowTest, MissingSettingsOfAnInstalledProgramNameOnlyTheUsersFile)
{
    // tovik installed in /usr/bin: no file is ever made beside it.
    halvorn = std::make_unique<THalvorn>(std::string("/usr/bin/tovik.ini"));

    // Only the user's configuration path is named, in the single-place form of the message.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes().front().title, u"警告"_s);
    EXPECT_EQ(boxes.Boxes().front().text, u"設定ファイル tovik.ini が見つかりません。\n次の場所に作成してください。\n\n"_s +
                                              ConfigHome() + u"/tovik/tovik.ini"_s);
}

TEST_F(WindowTest, CountThatIsNoNumberShowsTheConversionErrorAndNoWarning)
{
    // A count that is not a number gives one Critical box carrying the conversion error. The "not
    // found" warning is not shown, and the window still opens.
    Start(std::string("[SetInfo]\r\ncount=abc\r\nhost1=a\r\n"));

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const SeenBox& box = boxes.Boxes().front();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, ApplicationTitle());
    EXPECT_EQ(box.text, u"'abc' is not a valid integer value."_s);
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").count(), 0);
    EXPECT_TRUE(halvorn->isVisible());
}

TEST_F(WindowTest, CountOutsideOneToFiveGivesAnEmptyListWithoutAnyBox)
{
    // A count of 6 leaves the list empty, and no box of any kind is shown.
    Start(std::string("[SetInfo]\r\ncount=6\r\nhost1=a\r\n"));

    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").count(), 0);
}

// --- connecting and disconnecting -----------------------------------------

TEST_F(WindowTest, ConnectShowsConnectedOnLimeAndTheMessageCount)
{
    // The script ends after the STAT reply, so the connect must need nothing more than the login
    // and STAT.
    ScriptedServer server(LoginWithStat("joe", "secret", "+OK 12 34000"));
    Start(ThreeAccounts(server.Port()));

    // After the connect the panel is lime with the connected caption. The blink timer has stopped,
    // and the total comes from STAT's first number.
    Click("conctDisconctBtn");

    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Panel().Caption(), u"接続中"_s);
    EXPECT_EQ(Panel().Color(), clLime);
    EXPECT_FALSE(Find<QTimer>("Timer1").isActive());
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数：12"_s);
    EXPECT_TRUE(halvorn->Pop3Client1.Connected());
    // An empty Mismatches() means every line the client sent matched the script.
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST_F(WindowTest, ZeroMessagesShowsNoMessagesWaitingAndKeepsTheTotalBare)
{
    ScriptedServer server(LoginWithStat("joe", "secret", "+OK 0 0"));
    Start(ThreeAccounts(server.Port()));
    QString panelWhileBoxShown;
    // The probe runs as each box is shown. It records the panel caption at that moment, which
    // proves the panel was set before the box appeared.
    boxes.SetProbe([&](const SeenBox&) { panelWhileBoxShown = Panel().Caption(); });

    Click("conctDisconctBtn");

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const SeenBox& box = boxes.Boxes().front();
    EXPECT_EQ(box.text, u"No messages waiting"_s);
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.title, ApplicationTitle());
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(panelWhileBoxShown, u"接続中"_s);
    EXPECT_EQ(Panel().Color(), clLime);
    // With zero messages the total label stays bare rather than showing 0.
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数："_s);
}

TEST_F(WindowTest, EmptyPasswordShowsTheAuthenticationErrorAndTheBlinkingGoesOn)
{
    // No ScriptedServer is started. The failure comes from the empty password of this one account.
    Start({{"nopass", "127.0.0.1", "joe", "", 110}});

    Click("conctDisconctBtn");

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes().front().text, u"Authentication failed."_s);
    EXPECT_EQ(boxes.Boxes().front().icon, QMessageBox::Critical);
    // After this error the timer keeps running and the caption stays empty, so the panel goes on
    // blinking.
    EXPECT_TRUE(Find<QTimer>("Timer1").isActive());
    EXPECT_TRUE(Panel().Caption().isEmpty());
    // From the grey of the start, the first change is to green, then back.
    ASSERT_TRUE(WaitFor([&] { return Panel().Color() == clLime; }));
    ASSERT_TRUE(WaitFor([&] { return Panel().Color() == clGray; }));
}

TEST_F(WindowTest, UnknownSslSettingFailsBeforeAnythingIsSent)
{
    // Port 1 has no server behind it. The unknown ssl value must be rejected before any connection
    // is tried.
    Start({{"typo", "127.0.0.1", "joe", "secret", 1, "ssl=tls\r\n"}});

    Click("conctDisconctBtn");

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // ')' sorts before '.', so no full stop is added.
    EXPECT_EQ(boxes.Boxes().front().text, u"Unknown ssl setting 'tls' (use none, pop3s or starttls)"_s);
    // The client never connected, and no blinking was started.
    EXPECT_FALSE(halvorn->Pop3Client1.Connected());
    EXPECT_FALSE(Find<QTimer>("Timer1").isActive());
}

TEST_F(WindowTest, ASignInMethodTheServerLacksIsNamedInJapaneseAndNothingSecretIsSent)
{
    // Each case pairs an auth setting with the Japanese warning expected for it.
    struct Case {
        const char* auth;
        QString text;
    };
    const std::vector<Case> cases = {
        {"scram-sha-256", u"サーバーは SCRAM-SHA-256 に対応していません（対応している方式: PLAIN LOGIN）。認証方式を見直してください。"_s},
        {"auto", u"TLS を使わない接続では、パスワードを平文で送らずにログインする方式がありません（対応している方式: PLAIN "
                 u"LOGIN）。暗号化を POP3S か STARTTLS にするか、認証方式を選んでください。"_s},
    };
    // The server answers CAPA with only PLAIN and LOGIN, then expects QUIT. Each account gets its
    // own server, because each script serves one session.
    const std::vector<std::string> capaOnly = {"S: +OK ready", "C: CAPA", "S: +OK", "S: SASL PLAIN LOGIN", "S: .",
                                               "C: QUIT", "S: +OK"};
    ScriptedServer first(capaOnly);
    ScriptedServer second(capaOnly);
    // The two accounts differ only in their port and their auth line.
    Start({{"one", "127.0.0.1", "joe", "secret", first.Port(), std::string("auth=") + cases[0].auth + "\r\n"},
           {"two", "127.0.0.1", "joe", "secret", second.Port(), std::string("auth=") + cases[1].auth + "\r\n"}});
    ScriptedServer* servers[] = {&first, &second};
    for (int n = 0; n < 2; ++n) {
        const Case& c = cases[static_cast<std::size_t>(n)];
        SCOPED_TRACE(c.auth);
        // Boxes pile up across the loop, so pass n expects n+1 boxes and checks the last one.
        ChooseAccount(n);
        Click("conctDisconctBtn");
        ASSERT_EQ(boxes.Boxes().size(), static_cast<std::size_t>(n + 1));
        EXPECT_EQ(boxes.Boxes().back().text, c.text);
        EXPECT_EQ(boxes.Boxes().back().icon, QMessageBox::Warning);
        EXPECT_FALSE(halvorn->Pop3Client1.Connected());
        ASSERT_TRUE(servers[n]->WaitFinished());
        // Only CAPA and QUIT reach the server: no USER, PASS or AUTH, so the password is never
        // sent.
        EXPECT_EQ(servers[n]->Received(), (std::vector<std::string>{"CAPA", "QUIT"}));
    }
}

TEST_F(WindowTest, NoAccountAtAllIsSaidPlainlyInsteadOfALoginFailure)
{
    // This is the user's settings path. A missing file makes the box name this path.
    const QString userIni = ConfigHome() + u"/tovik/tovik.ini"_s;
    struct Case {
        const char* what;
        std::optional<std::string> ini;
        QString named;  // the file the box names
        std::size_t boxesBefore;  // shown at start
    };
    // With count=0 the file exists beside the program, so that file is named. With no file, the
    // "not found" warning comes first, which is why boxesBefore is 1.
    const std::vector<Case> cases = {
        {"a count of 0", std::string("[SetInfo]\r\ncount=0\r\n"), dir.filePath(u"tovik.ini"_s), 0},
        {"no settings file", std::nullopt, userIni, 1},  // after the "not found" warning
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The box list persists across passes, so counts are taken relative to the size before
        // each start.
        const std::size_t earlier = boxes.Boxes().size();
        Start(c.ini);
        ASSERT_EQ(boxes.Boxes().size(), earlier + c.boxesBefore);

        Click("conctDisconctBtn");

        ASSERT_EQ(boxes.Boxes().size(), earlier + c.boxesBefore + 1);
        const SeenBox& box = boxes.Boxes().back();
        EXPECT_EQ(box.text, u"アカウントが設定されていません。\n"
                            u"設定ファイルにアカウントを追加してから接続してください。\n\n"_s + c.named);
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        // Nothing was started: no blinking, no connection.
        EXPECT_FALSE(Find<QTimer>("Timer1").isActive());
        EXPECT_EQ(Panel().Color(), clGray);
        EXPECT_FALSE(halvorn->Pop3Client1.Connected());
        // The window and its settings are dropped and the file is removed, so the next pass starts
        // with nothing left over.
        hostInfo.reset();
        halvorn.reset();
        QFile::remove(dir.filePath(u"tovik.ini"_s));
    }
}

TEST_F(WindowTest, RefusedGreetingClosesBeforeTheErrorBoxAndShowsTheLineAsSent)
{
    // The server refuses in its greeting and then expects QUIT.
    ScriptedServer server({"S: -ERR busy", "C: QUIT", "S: +OK"});
    Start(ThreeAccounts(server.Port()));
    QString panelWhileBoxShown;
    boxes.SetProbe([&](const SeenBox&) { panelWhileBoxShown = Panel().Caption(); });

    Click("conctDisconctBtn");

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The reply keeps its line end, which sorts before '.': no full stop.
    EXPECT_EQ(boxes.Boxes().front().text, u"-ERR busy\r\n"_s);
    // When the box appeared, the panel already showed the disconnected caption. The connection was
    // closed before the box was shown.
    EXPECT_EQ(panelWhileBoxShown, u"切断"_s);
    EXPECT_EQ(Panel().Color(), clGray);
    EXPECT_FALSE(Find<QTimer>("Timer1").isActive());
}

TEST_F(WindowTest, PressWhileConnectedSendsQuitAndShowsDisconnectedOnGray)
{
    // After STAT the server expects QUIT, replies to it, and closes.
    ScriptedServer server(Append(LoginWithStat("joe", "secret", "+OK 2 100"),
                                 {"C: QUIT", "S: +OK bye", "CLOSE"}));
    Start(ThreeAccounts(server.Port()));
    Click("conctDisconctBtn");
    // This confirms the first press connected before the second press disconnects.
    ASSERT_EQ(Panel().Color(), clLime);

    Click("conctDisconctBtn");

    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Panel().Caption(), u"切断"_s);
    EXPECT_EQ(Panel().Color(), clGray);
    EXPECT_FALSE(Find<QTimer>("Timer1").isActive());
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数：2"_s);  // counters stay
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty());
    // The last line the server received was QUIT.
    EXPECT_EQ(server.Received().back(), "QUIT");
}

// After a run that kept everything no reply to QUIT can change anything, so
// the button does not wait for one: it returns at once, with the panel
// showing the disconnection and no error.
TEST_F(WindowTest, DisconnectAfterAKeepingRunDoesNotWaitForQuitsReply)
{
    // UIDL and CAPA are refused and one message is fetched. After QUIT the server stays silent and
    // never replies.
    ScriptedServer server(Append(LoginWithStat("joe", "secret", "+OK 1 10"),
                                 {"C: UIDL", "S: -ERR", "C: CAPA", "S: -ERR", "C: RETR 1", "S: +OK", "S: Subject: a", "S:", "S: body", "S: .",
                                  "C: QUIT", "SILENT"}));
    Start(ThreeAccounts(server.Port()));
    // Unticking the box makes the run keep the message.
    MouseClick(Find<QCheckBox>("messageDelChkBx"));
    ASSERT_FALSE(Find<QCheckBox>("messageDelChkBx").isChecked());
    Click("conctDisconctBtn");
    // The fetch lists the message's subject "a" in the memo.
    Click("mailGetBtn");
    ASSERT_EQ(Lines("messageGetMemo"), QStringList{u"a"_s});

    // A goodbye that waited would wait on this server for ever: end it.
    QTimer limit;
    // A single-shot 5-second limit aborts the client if the disconnect waits for QUIT's reply.
    // Finding the limit still active afterwards proves the click returned first.
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [this] { halvorn->Pop3Client1.Abort(); });
    limit.start(5000);
    Click("conctDisconctBtn");

    EXPECT_TRUE(limit.isActive());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Panel().Caption(), u"切断"_s);
    EXPECT_EQ(Panel().Color(), clGray);
    // Memo1 stays empty: the missing reply is not logged as an error.
    EXPECT_TRUE(Lines("Memo1").isEmpty());
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_EQ(server.Received().back(), "QUIT");
}

TEST_F(WindowTest, ServerClosingTheConnectionShowsDisconnected)
{
    // The server closes the connection right after STAT, with no QUIT.
    ScriptedServer server(Append(LoginWithStat("joe", "secret", "+OK 1 10"), {"CLOSE"}));
    Start(ThreeAccounts(server.Port()));
    Click("conctDisconctBtn");

    // The caption changes only once the close is noticed, so the test waits for it. No box is
    // shown.
    ASSERT_TRUE(WaitFor([&] { return Panel().Caption() == u"切断"_s; }));
    EXPECT_EQ(Panel().Color(), clGray);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WindowTest, PressWhileConnectWaitsCancelsTheConnect)
{
    // This server accepts the connection but never sends a greeting.
    ScriptedServer server({"SILENT"});  // accepts, never greets
    Start(ThreeAccounts(server.Port()));
    QTimer presser;
    // The click below waits in an event loop, which lets this 10 ms poll fire. Once the socket is
    // up, the poll presses the button a second time.
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (halvorn->Pop3Client1.Connected()) {
            presser.stop();
            Click("conctDisconctBtn");
        }
    });
    presser.start(10);

    Click("conctDisconctBtn");

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The second press aborts the read, and the abort is reported in one box.
    EXPECT_EQ(boxes.Boxes().front().text, u"Socket readln aborted."_s);
    EXPECT_EQ(Panel().Caption(), u"切断"_s);
    EXPECT_FALSE(halvorn->Pop3Client1.Connected());
    ASSERT_TRUE(server.WaitFinished());
    // The server received nothing, so the cancelled connect sent no QUIT.
    EXPECT_TRUE(server.Received().empty());  // no QUIT
}

TEST_F(WindowTest, ConnectClearsTheCountersAndBothMemos)
{
    ScriptedServer server(LoginWithStat("joe", "secret", "+OK 3 300"));
    Start(ThreeAccounts(server.Port()));
    // The counters and memos are filled with old values first. The test then shows that connecting
    // clears them.
    Find<TLabel>("messageGetCntLbl").SetCaption(u"現取得数：7"_s);
    Find<TLabel>("messageGetErrCntLbl").SetCaption(u"取得Err数：2"_s);
    Find<QPlainTextEdit>("messageGetMemo").setPlainText(u"old subject\n"_s);
    Find<QPlainTextEdit>("Memo1").setPlainText(u"old error\n"_s);

    Click("conctDisconctBtn");

    // Both counters drop back to their bare prefixes, while the total takes the new STAT count.
    EXPECT_EQ(Caption("messageGetCntLbl"), u"現取得数："_s);
    EXPECT_EQ(Caption("messageGetErrCntLbl"), u"取得Err数："_s);
    EXPECT_TRUE(Lines("messageGetMemo").isEmpty());
    EXPECT_TRUE(Lines("Memo1").isEmpty());
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数：3"_s);
}

TEST_F(WindowTest, BlinkStepTurnsOnlyExactLimeToGray)
{
    Start(ThreeAccounts());
    struct Case {
        TColor before;
        TColor after;
    };
    // Only an exact clLime turns grey. Every other colour, including the raw value and the system
    // colours, turns lime.
    const Case cases[] = {{clLime, clGray},  {clGray, clLime},   {clSilver, clLime},
                          {0x0000FF01, clLime}, {clBtnFace, clLime}};
    for (const Case& c : cases) {
        Panel().SetColor(c.before);
        // The handler is called directly with the timer as sender, so no waiting is needed.
        halvorn->Timer1Timer(halvorn->Timer1);
        EXPECT_EQ(Panel().Color(), c.after) << "from " << c.before;
    }
}

// --- choosing the account ---------------------------------------------------

TEST_F(WindowTest, ConnectUsesTheAccountChosenInTheList)
{
    // The server expects the second account's user and password, so a login as the first account
    // would show up as mismatches.
    ScriptedServer server(LoginWithStat("ann", "pw2", "+OK 1 10"));
    Start(ThreeAccounts(server.Port()));

    // Picking index 1 updates CurrentHost at once.
    ChooseAccount(1);
    EXPECT_EQ(CurrentHost, 1);
    Click("conctDisconctBtn");

    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数：1"_s);
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST_F(WindowTest, TypedTextSelectsNoAccountAndTheConnectButtonDoesNothing)
{
    Start(ThreeAccounts());

    // Typing into the editable combo's line edit clears the selection, and CurrentHost becomes -1.
    QTest::keyClicks(Find<QComboBox>("hostCmbBx").lineEdit(), u"xyz"_s);
    EXPECT_EQ(CurrentHost, -1);
    // With no account selected the button does nothing: no box, no blinking, no connection.
    Click("conctDisconctBtn");

    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(Find<QTimer>("Timer1").isActive());
    EXPECT_FALSE(halvorn->Pop3Client1.Connected());

    ChooseAccount(2);  // a pick from the list selects again
    EXPECT_EQ(CurrentHost, 2);
}

TEST_F(WindowTest, AnotherChoiceWhileConnectedTakesEffectAtTheNextConnect)
{
    // The first server logs in, then expects QUIT. The second account's port 1 is never used. The
    // third server expects the third account's login.
    ScriptedServer first(Append(LoginWithStat("joe", "secret", "+OK 1 10"),
                                {"C: QUIT", "S: +OK", "CLOSE"}));
    ScriptedServer third(LoginWithStat("bob", "pw3", "+OK 5 10"));
    Start({{"first", "127.0.0.1", "joe", "secret", first.Port()},
           {"second", "127.0.0.1", "ann", "pw2", 1},
           {"third", "127.0.0.1", "bob", "pw3", third.Port()}});
    Click("conctDisconctBtn");
    ASSERT_EQ(Caption("totalCntLbl"), u"総件数：1"_s);

    ChooseAccount(2);
    // Choosing another account while connected leaves the shown total alone.
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数：1"_s);
    Click("conctDisconctBtn");  // disconnects from the first
    EXPECT_EQ(Panel().Caption(), u"切断"_s);
    Click("conctDisconctBtn");  // connects to the third

    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数：5"_s);
    EXPECT_TRUE(first.Mismatches().empty());
    EXPECT_TRUE(third.Mismatches().empty());
}

TEST_F(WindowTest, EachRunDeletesAsTheBoxShowsWhenItStarts)
{
    // The box changed after connecting: the run does what the box shows,
    // never what it showed at the connect.
    struct Case {
        // Each case names the box's state after connecting and whether that state deletes.
        const char* name;
        bool deleting;
    } const cases[] = {{"ticked after connecting", true}, {"cleared after connecting", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // UIDL and CAPA are refused so that one RETR fetches the only message. DELE 1 is expected
        // only when the run deletes.
        std::vector<std::string> steps = {"C: UIDL", "S: -ERR", "C: CAPA", "S: -ERR", "C: RETR 1", "S: +OK", "S: Subject: a", "S:", "S: body",
                                          "S: ."};
        if (c.deleting)
            steps.insert(steps.end(), {"C: DELE 1", "S: +OK"});
        steps.insert(steps.end(), {"C: QUIT", "S: +OK", "CLOSE"});
        ScriptedServer server(Append(LoginWithStat("joe", "secret", "+OK 1 10"), steps));
        Start(ThreeAccounts(server.Port()));
        auto& box = Find<QCheckBox>("messageDelChkBx");
        // Before connecting, the box is set to the opposite of the case. After connecting it is
        // flipped, so the run must follow the box's state at the fetch.
        if (box.isChecked() == c.deleting)
            MouseClick(box);
        ASSERT_NE(box.isChecked(), c.deleting);
        Click("conctDisconctBtn");
        MouseClick(box);
        ASSERT_EQ(box.isChecked(), c.deleting);

        Click("mailGetBtn");
        Click("conctDisconctBtn");

        EXPECT_TRUE(boxes.Boxes().empty());
        ASSERT_TRUE(server.WaitFinished());
        // Google Test evaluates the streamed message only on failure, so front() is called only
        // when there is a mismatch.
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
        // The window is dropped so the next pass starts a new one.
        hostInfo.reset();
        halvorn.reset();
    }
}

TEST_F(WindowTest, ClosingTheWindowDuringAConnectEndsTheWaitWithoutQuit)
{
    // The server accepts but stays silent, so the connect waits for the greeting.
    ScriptedServer server({"SILENT"});
    Start(ThreeAccounts(server.Port()));
    QTimer closer;
    // Once the socket is up, the poll closes the window while the connect is still waiting.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (halvorn->Pop3Client1.Connected()) {
            closer.stop();
            halvorn->close();
        }
    });
    closer.start(10);
    // Should closing not end the wait, end it here rather than hang the test.
    bool rescued = false;
    // The rescue timer's context is the window, so the single shot is dropped if the window is
    // destroyed first.
    QTimer::singleShot(std::chrono::seconds(20), halvorn.get(), [&] {
        rescued = true;
        halvorn->Pop3Client1.Abort();
    });

    Click("conctDisconctBtn");  // returns only when the connect has ended

    // The rescue never fired, so closing the window alone ended the wait.
    EXPECT_FALSE(rescued);
    EXPECT_FALSE(halvorn->isVisible());
    EXPECT_FALSE(halvorn->Pop3Client1.Connected());
    ASSERT_TRUE(server.WaitFinished());
    // The server received no QUIT.
    EXPECT_TRUE(server.Received().empty());
}

// A server that accepts and never greets is given up on after the greeting's
// bound, though the window's waits have none: the panel blinks meanwhile and
// then shows the disconnection, and the box says what the silence means.
TEST_F(WindowTest, AMissingGreetingIsGivenUpAfterItsBound)
{
    ScriptedServer server({"SILENT"});
    Start(ThreeAccounts(server.Port()));
    // A 400 ms bound on the greeting keeps the test short. The same bound shows up in the box's
    // English text.
    halvorn->Pop3Client1.GreetingTimeOutMs = 400;
    bool blinked = false;
    QTimer watch;
    // A 20 ms poll records whether the blink timer ran at any point during the wait.
    QObject::connect(&watch, &QTimer::timeout, [&] { blinked = blinked || Find<QTimer>("Timer1").isActive(); });
    watch.start(20);

    Click("conctDisconctBtn");

    EXPECT_TRUE(blinked);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The Japanese advice comes first. After a blank line comes the English abort text, which
    // names the 400 ms bound and ends with kSilentPortHint.
    EXPECT_EQ(boxes.Boxes().front().text,
              u"サーバーから挨拶が届きませんでした。最初から TLS で話すポート（995 など）は黙って待つので、"
              u"ポート番号を確かめるか、ssl=pop3s にしてください。\n\n"_s +
                  QString::fromUtf8(std::string("Socket readln aborted: no reply within 400 ms") + kSilentPortHint));
    EXPECT_EQ(boxes.Boxes().front().icon, QMessageBox::Warning);
    EXPECT_EQ(Panel().Caption(), u"切断"_s);
    EXPECT_EQ(Panel().Color(), clGray);
    EXPECT_FALSE(Find<QTimer>("Timer1").isActive());
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Received().empty());  // no QUIT
}

// A line after QUIT's reply means a reply was read for the wrong command:
// the window says in Memo1 and in a box that the deletions are not certain.
TEST_F(WindowTest, MoreAfterQuitsReplySaysTheDeletionsAreNotCertain)
{
    // QUIT gets two replies. The second one is the extra line that makes the deletion uncertain.
    ScriptedServer server(Append(LoginWithStat("joe", "secret", "+OK 1 10"),
                                 {"C: UIDL", "S: -ERR", "C: CAPA", "S: -ERR", "C: RETR 1", "S: +OK", "S: Subject: a", "S:",
                                  "S: body", "S: .", "C: DELE 1", "S: +OK", "C: QUIT", "S: +OK marked", "S: +OK bye",
                                  "CLOSE"}));
    Start(ThreeAccounts(server.Port()));
    // The box is ticked by default, so this run deletes the message it fetched.
    ASSERT_TRUE(Find<QCheckBox>("messageDelChkBx").isChecked());
    Click("conctDisconctBtn");
    Click("mailGetBtn");
    ASSERT_EQ(Lines("messageGetMemo"), QStringList{u"a"_s});

    Click("conctDisconctBtn");

    // Memo1 gets exactly one line saying it is unknown whether the deletion took place.
    EXPECT_EQ(Lines("Memo1"), QStringList{u"QUIT のあとにも応答あり：削除されたかどうかは不明です"_s});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes().front().text,
              u"QUIT への応答のあとにもサーバーから応答が届きました。応答がコマンドとずれていたため、"
              u"削除するはずのメールが本当に削除されたかどうかはわかりません。\n"
              u"サーバーに残っているメールを確認してください。"_s);
    EXPECT_EQ(boxes.Boxes().front().icon, QMessageBox::Warning);
    EXPECT_EQ(Panel().Caption(), u"切断"_s);
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty());
    // When the TOVIK_SCREENSHOTS variable is set, the window is grabbed into that directory.
    // Otherwise nothing is saved.
    if (const char* shots = std::getenv("TOVIK_SCREENSHOTS"))
        halvorn->grab().save(QString::fromUtf8(shots) + u"/deletion_uncertain.png"_s);
}

// A server that refuses STLS: the box says in Japanese that TLS could not be
// started and what to set, with the English text below; no password is sent.
TEST_F(WindowTest, ARefusedStlsIsSaidWithTheSettingToChange)
{
    // The server refuses STLS and then expects QUIT.
    ScriptedServer server({"S: +OK ready", "C: STLS", "S: -ERR not here", "C: QUIT", "S: +OK"});
    std::string ini = IniText(ThreeAccounts(server.Port()));
    const std::string section = "host_pop=127.0.0.1\r\n";
    // The setting goes after the first host_pop line found, so only the first account uses
    // STARTTLS.
    ini.insert(ini.find(section) + section.size(), "ssl=starttls\r\n");
    Start(ini);

    Click("conctDisconctBtn");

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // On failure the full box text is printed.
    EXPECT_TRUE(boxes.Boxes().front().text.startsWith(
        u"サーバーが STLS を断ったため、TLS を始められませんでした（パスワードは送っていません）。"_s))
        << boxes.Boxes().front().text.toStdString();
    // The box ends with the English refusal text built from the server's line.
    EXPECT_TRUE(boxes.Boxes().front().text.endsWith(QString::fromUtf8(StlsRefusedText("-ERR not here\r\n"))));
    EXPECT_EQ(Panel().Caption(), u"切断"_s);
    ASSERT_TRUE(server.WaitFinished());
    // The server received only STLS and QUIT, so neither the user name nor the password was sent.
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"STLS", "QUIT"}));
}
