// The window against what servers and users do to a run: a connection lost
// mid-run (even with a hostile message count), the application quitting or
// the window being deleted while a wait is under way, and closing the window
// while connected, which says goodbye so that the deletions take effect.

#include "gui_test_env.h"

#include "platform/qt/panel.h"
#include "support/dovecot_mailbox.h"
#include "support/scripted_server.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

using Script = std::vector<std::string>;

Script Login(const std::string& count)
{
    return {"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS secret", "S: +OK", "C: STAT", "S: +OK " + count + " 999"};
}

// A run starts by asking the ids of the messages (this server has none),
// then what the server can do; this one cannot pipeline.
// A count above a thousand is checked against the server's list, which this
// one refuses.
Script RunStart(bool largeCount = false)
{
    if (largeCount)
        return {"C: UIDL", "S: -ERR", "C: CAPA", "S: -ERR", "C: LIST", "S: -ERR"};
    return {"C: UIDL", "S: -ERR", "C: CAPA", "S: -ERR"};
}

Script Served(int n, const std::string& subject)
{
    const std::string number = std::to_string(n);
    return {"C: RETR " + number, "S: +OK", "S: Subject: " + subject, "S:", "S: body", "S: .",
            "C: DELE " + number, "S: +OK deleted"};
}

Script Concat(std::initializer_list<Script> parts)
{
    Script all;
    for (const Script& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

bool HasReceived(const ScriptedServer& server, const std::string& line)
{
    const auto received = server.Received();
    return std::ranges::find(received, line) != received.end();
}

// Runs action once, as soon as the server has received line.
class WhenReceived {
public:
    WhenReceived(const ScriptedServer& server, std::string line, std::function<void()> action)
    {
        QObject::connect(&poll_, &QTimer::timeout, [this, &server, line = std::move(line), action = std::move(action)] {
            if (!HasReceived(server, line))
                return;
            poll_.stop();
            fired = true;
            action();
        });
        poll_.start(5);
    }
    bool fired = false;

private:
    QTimer poll_;
};

class SurvivingWindow : public WindowTest {
protected:
    void StartOn(const ScriptedServer& server) { Start({{"acct", "127.0.0.1", "joe", "secret", server.Port()}}); }
};

struct LossCase {
    const char* name;
    Script afterFirst;  // the server's part after message 1
    int timeOutMs;
    QStringList errors;
    QString errorLabel;
    QString progressLabel;
};

}  // namespace

// Once the connection is gone the run stops asking: the message that met the
// loss lists its own error, the rest are counted in one line.
TEST_F(SurvivingWindow, LostConnectionEndsTheRunWithOneLineForTheRest)
{
    const LossCase cases[] = {
        // A hostile count must neither freeze the window nor fill the list.
        {"largest count, hang-up after message 1", {"C: RETR 2", "CLOSE"}, 0,
         {u"Connection closed by the server"_s, u"Not Connected (2147483645 messages not retrieved)"_s},
         u"取得Err数：2147483646"_s, u"現取得数：2"_s},
        {"time-out on message 2", {"C: RETR 2", "SILENT"}, 300,
         {u"Socket readln aborted: no reply within 300 ms"_s, u"Not Connected (2147483645 messages not retrieved)"_s},
         u"取得Err数：2147483646"_s, u"現取得数：2"_s},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(Concat({Login("2147483647"), RunStart(true), Served(1, "one"), c.afterFirst}));
        StartOn(server);
        halvorn->Pop3Client1.TimeOut = c.timeOutMs;
        Click("conctDisconctBtn");
        ASSERT_EQ(Caption("totalCntLbl"), u"総件数：2147483647"_s);

        Click("mailGetBtn");

        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_EQ(Lines("Memo1"), c.errors);
        EXPECT_EQ(Caption("messageGetErrCntLbl"), c.errorLabel);
        EXPECT_EQ(Caption("messageGetCntLbl"), c.progressLabel);
        // The failed RETR still ends with its retrieve-end event.
        EXPECT_EQ(Lines("messageGetMemo"), (QStringList{u"one"_s, u"one"_s}));
        EXPECT_EQ(Panel().Caption(), u"切断"_s);
        ASSERT_TRUE(server.WaitFinished());
        EXPECT_FALSE(HasReceived(server, "QUIT"));
        hostInfo.reset();
        halvorn.reset();
    }
}

// A count beyond the server's list: the listed messages are retrieved and
// the rest is one line, never asked for.
TEST_F(SurvivingWindow, ACountBeyondTheListingEndsTheRunWithOneLine)
{
    ScriptedServer server(Concat({Login("2147483647"),
                                  {"C: UIDL", "S: -ERR", "C: CAPA", "S: -ERR", "C: LIST", "S: +OK", "S: 1 40", "S: ."},
                                  Served(1, "one"),
                                  {"C: QUIT", "S: +OK"}}));
    StartOn(server);
    Click("conctDisconctBtn");
    Click("mailGetBtn");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Lines("Memo1"), QStringList{u"Not Listed (2147483646 messages not retrieved)"_s});
    EXPECT_EQ(Caption("messageGetErrCntLbl"), u"取得Err数：2147483646"_s);
    EXPECT_EQ(Lines("messageGetMemo"), QStringList{u"one"_s});
    Click("conctDisconctBtn");
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// A server that hangs up after the last DELE's +OK deleted nothing: the
// goodbye shows it as an error, not as a run that went well.
TEST_F(SurvivingWindow, AHangUpAfterTheLastDeleShowsAsAnError)
{
    ScriptedServer server(Concat({Login("1"), RunStart(), Served(1, "one"), {"CLOSE"}}));
    StartOn(server);
    Click("conctDisconctBtn");
    Click("mailGetBtn");
    // The window idles; the server's close arrives.
    for (int turn = 0; turn < 300 && Panel().Caption() != u"切断"_s; ++turn)
        QTest::qWait(10);
    EXPECT_EQ(Panel().Caption(), u"切断"_s);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Lines("Memo1"),
              QStringList{u"The server closed the connection before QUIT, so the messages it had marked were not deleted"_s});
    EXPECT_EQ(Lines("messageGetMemo"), QStringList{u"one"_s});
    EXPECT_TRUE(server.WaitFinished());
}

// After the application is asked to quit, every nested event loop returns at
// once; the run's wait gives up instead of spinning, and the run ends.
TEST_F(SurvivingWindow, QuittingTheApplicationEndsARunWaitingForTheServer)
{
    ScriptedServer server(Concat({Login("3"), RunStart(), Served(1, "one"), {"C: RETR 2", "SILENT"}}));
    StartOn(server);
    Click("conctDisconctBtn");
    WhenReceived quit(server, "RETR 2", [] { QCoreApplication::quit(); });
    bool runEnded = false;
    QTimer::singleShot(0, halvorn.get(), [&] {
        halvorn->mailGetBtn->click();
        runEnded = true;
    });

    QCoreApplication::exec();

    ASSERT_TRUE(quit.fired);
    EXPECT_TRUE(runEnded);
    EXPECT_EQ(Lines("Memo1"), (QStringList{u"Socket readln aborted"_s, u"Not Connected (1 message not retrieved)"_s}));
    EXPECT_EQ(Caption("messageGetErrCntLbl"), u"取得Err数：2"_s);
    EXPECT_FALSE(halvorn->Pop3Client1.Connected());
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_FALSE(HasReceived(server, "QUIT"));
}

// A handler deletes the window (and with it its client) while a button's call
// waits for the server: the call must return touching nothing of either, and
// no error box may appear (the address sanitizer watches the first part).
TEST_F(SurvivingWindow, WindowDeletedDuringAWaitIsLeftAlone)
{
    struct Case {
        const char* name;
        Script script;
        bool connectFirst;
        const char* button;
        std::string deleteWhen;  // the line the server receives just before
        // A run that deletes comes first: only then does the goodbye wait
        // for QUIT's reply.
        bool runFirst = false;
    };
    const Case cases[] = {
        {"connect", {"C: USER joe", "SILENT"}, false, "conctDisconctBtn", ""},
        {"run", Concat({Login("3"), RunStart(), Served(1, "one"), {"C: RETR 2", "SILENT"}}), true, "mailGetBtn",
         "RETR 2"},
        {"disconnect", Concat({Login("1"), RunStart(), Served(1, "one"), {"C: QUIT", "SILENT"}}), true,
         "conctDisconctBtn", "QUIT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = c.script;
        if (!c.connectFirst)
            script.insert(script.begin(), "S: +OK ready");
        ScriptedServer server(script);
        StartOn(server);
        if (c.connectFirst)
            Click("conctDisconctBtn");
        if (c.runFirst)
            Click("mailGetBtn");
        WhenReceived remove(server, c.deleteWhen.empty() ? "USER joe" : c.deleteWhen, [this] { halvorn.reset(); });

        Find<QPushButton>(c.button).click();  // returns when the call has ended

        EXPECT_TRUE(remove.fired);
        EXPECT_FALSE(halvorn);
        EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text.toStdString();
        ASSERT_TRUE(server.WaitFinished());
        EXPECT_EQ(HasReceived(server, "QUIT"), std::string(c.name) == "disconnect");
        hostInfo.reset();
    }
}

// Closing while connected and idle says goodbye, with the window already
// hidden, so that the server carries out the deletions; a server that never
// answers keeps the program at most a few seconds. During a run closing
// aborts without QUIT, so that nothing half-done is committed.
TEST_F(SurvivingWindow, ClosingSaysGoodbyeWhenIdleAndAbortsARun)
{
    struct Case {
        const char* name;
        Script afterLogin;
        bool closeDuringRun;
        QString panel;
        bool quitSent;
    };
    const Case cases[] = {
        {"idle, QUIT answered late", Concat({Served(1, "one"), {"C: QUIT", "WAIT 300", "S: +OK bye", "CLOSE"}}),
         false, u"切断"_s, true},
        {"idle, QUIT never answered", Concat({Served(1, "one"), {"C: QUIT", "SILENT"}}), false, u"切断"_s, true},
        {"during a run", {"C: RETR 1", "SILENT"}, true, u"切断"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(Concat({Login("1"), RunStart(), c.afterLogin}));
        StartOn(server);
        Click("conctDisconctBtn");
        bool visibleAtQuit = true;
        WhenReceived watchQuit(server, "QUIT", [&] { visibleAtQuit = halvorn->isVisible(); });
        if (c.closeDuringRun) {
            WhenReceived closer(server, "RETR 1", [this] { halvorn->close(); });
            Click("mailGetBtn");
            EXPECT_TRUE(closer.fired);
        } else {
            Click("mailGetBtn");
            ASSERT_EQ(Lines("messageGetMemo"), QStringList{u"one"_s});
            halvorn->close();  // returns once the goodbye is over
        }

        EXPECT_FALSE(halvorn->isVisible());
        EXPECT_FALSE(halvorn->Pop3Client1.Connected());
        EXPECT_EQ(Panel().Caption(), c.panel);
        EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text.toStdString();
        ASSERT_TRUE(server.WaitFinished());
        EXPECT_EQ(HasReceived(server, "QUIT"), c.quitSent);
        if (c.quitSent) {
            EXPECT_TRUE(watchQuit.fired);
            EXPECT_FALSE(visibleAtQuit);
        }
        hostInfo.reset();
        halvorn.reset();
    }
}

TEST_F(SurvivingWindow, DovecotCarriesOutTheDeletionsWhenTheWindowIsClosed)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n", "Subject: b\r\n\r\n2\r\n"});
    Start({{"dovecot", "127.0.0.1", user, kDovecotPassword, DovecotPort()}});
    ASSERT_TRUE(Find<QCheckBox>("messageDelChkBx").isChecked());
    Click("conctDisconctBtn");
    Click("mailGetBtn");
    ASSERT_EQ(Lines("messageGetMemo"), (QStringList{u"a"_s, u"b"_s}));
    ASSERT_EQ(MailboxMessages(user).size(), 2u);  // DELE alone deletes nothing yet

    halvorn->close();

    EXPECT_FALSE(halvorn->Pop3Client1.Connected());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(MailboxMessages(user).empty());
}
