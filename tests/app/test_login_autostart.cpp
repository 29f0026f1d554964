// "ログイン時に起動" in the main window's 設定 menu: it writes and removes
// the user's XDG autostart entry, and its check mark is the entry on disk.

#include "gui_test_env.h"

#include "app/login_autostart.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

class LoginAutostartTest : public WindowTest {
protected:
    // The autostart file under the test's config home. The action's check mark is tested against
    // whether this file exists and what it says.
    QString Entry() const { return ConfigHome() + u"/autostart/tovik.desktop"_s; }
    QMenu& Menu() const { return *Find<QToolButton>("settingsMenuBtn").menu(); }
    // Throws instead of returning null, so a missing action fails the test with its name.
    QAction& Action() const
    {
        auto* action = Menu().findChild<QAction*>(u"loginStartAct"_s);
        if (action == nullptr)
            throw std::runtime_error("no action loginStartAct");
        return *action;
    }
    // As the user does it: open the menu, pick the entry.
    void Pick()
    {
        // aboutToShow comes first, as it would in an opened menu, so the check mark is refreshed
        // from disk before trigger toggles it.
        emit Menu().aboutToShow();
        Action().trigger();
    }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        // A missing or unreadable file yields an empty array, which callers treat as "no entry".
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // An ASSERT here ends only this helper. The test goes on, and its later checks show the
        // effect of the unwritten file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

}  // namespace

TEST(LoginAutostart, ExecQuotesAndEscapesAsADesktopEntryNeeds)
{
    // Each pair is a program path and its Exec value. A path with no space or special character
    // stays bare. Anything else is quoted. For "/tmp/say \"hi\"/tovik", each quote gets a
    // backslash inside the quotes, and the file's own escaping doubles that backslash, so two
    // backslashes precede each quote.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tovik", "tovik"},
        {"/usr/local/bin/tovik", "/usr/local/bin/tovik"},
        {"/home/taro/my apps/tovik", "\"/home/taro/my apps/tovik\""},
        // Inside quotes $ is escaped with a backslash, which the file then doubles.
        {"/opt/a$b/tovik", "\"/opt/a\\\\$b/tovik\""},
        {"/tmp/say \"hi\"/tovik", "\"/tmp/say \\\\\"hi\\\\\"/tovik\""},
        // A percent sign would start a field code.
        {"/tmp/100%/tovik", "\"/tmp/100%%/tovik\""},
        {"/home/太郎/tovik", "\"/home/太郎/tovik\""},
    };
    for (const auto& [program, exec] : cases) {
        SCOPED_TRACE(program);
        EXPECT_EQ(AutostartExec(program), exec);
    }
}

TEST_F(LoginAutostartTest, MenuActionWritesAValidEntryAndRemovesIt)
{
    Start({{"acct", "127.0.0.1", "joe", "secret", 110}});
    EXPECT_EQ(Find<QToolButton>("settingsMenuBtn").text(), u"設定"_s);
    EXPECT_EQ(Action().text(), u"ログイン時に起動"_s);
    EXPECT_TRUE(Action().isCheckable());
    // Nothing has been written yet in this test, so the action starts unticked.
    EXPECT_FALSE(Action().isChecked());

    Pick();
    EXPECT_TRUE(Action().isChecked());
    // The first pick must have created the file.
    const QByteArray text = Read(Entry());
    ASSERT_FALSE(text.isEmpty()) << Entry().toStdString();
    // The test program is not on PATH under the name tovik: its full path.
    EXPECT_EQ(ProgramToStartAtLogin(), QCoreApplication::applicationFilePath().toStdString());
    // The Exec line must equal AutostartExec of the program exactly. The surrounding newlines stop
    // a longer or shorter line from matching.
    EXPECT_TRUE(text.contains("\nExec=" + QByteArray::fromStdString(AutostartExec(ProgramToStartAtLogin())) + "\n"))
        << text.toStdString();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\n")) << text.toStdString();
    // The validator is optional. Where it is installed, the entry must pass it within 30 seconds.
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (!validator.isEmpty()) {
        QProcess check;
        check.start(validator, {Entry()});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
    }
    // Writing the entry shows no message box.
    EXPECT_TRUE(boxes.Boxes().empty());

    // A second pick removes the file and clears the mark.
    Pick();
    EXPECT_FALSE(Action().isChecked());
    EXPECT_FALSE(QFile::exists(Entry()));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(LoginAutostartTest, CheckMarkFollowsTheEntryOnDisk)
{
    Start({{"acct", "127.0.0.1", "joe", "secret", 110}});
    // Makes the folder, so Write can put entries straight into it.
    ASSERT_TRUE(QDir().mkpath(ConfigHome() + u"/autostart"_s));
    struct Case {
        const char* what;
        QByteArray entry;  // empty: no file
        bool checked;
    };
    // Hidden=true and X-GNOME-Autostart-enabled=false each count as off even though the file
    // exists. An entry with neither counts as on, even one written by someone else with a bare
    // Exec.
    const std::vector<Case> cases = {
        {"written elsewhere", "[Desktop Entry]\nType=Application\nName=tovik\nExec=tovik\n", true},
        {"switched off by the desktop", "[Desktop Entry]\nType=Application\nExec=tovik\nHidden=true\n", false},
        {"switched off in GNOME", "[Desktop Entry]\nExec=tovik\nX-GNOME-Autostart-enabled=false\n", false},
        {"removed", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is removed before each case, so one case's entry cannot leak into the next.
        QFile::remove(Entry());
        if (!c.entry.isEmpty())
            Write(Entry(), c.entry);
        // Only the refresh is triggered, not a toggle, so the mark shows exactly what the code
        // read from disk.
        emit Menu().aboutToShow();
        EXPECT_EQ(Action().isChecked(), c.checked);
    }
    // Ticking a switched-off entry replaces it with one that starts tovik.
    Write(Entry(), "[Desktop Entry]\nType=Application\nExec=tovik\nHidden=true\n");
    // The switched-off entry reads as unticked, so this pick ticks. The file is then rewritten
    // instead of being kept with Hidden=true.
    Pick();
    EXPECT_TRUE(Action().isChecked());
    EXPECT_FALSE(Read(Entry()).contains("Hidden=true"));
}

TEST_F(LoginAutostartTest, AnEntryThatCannotBeWrittenIsReportedAndStaysUnticked)
{
    Start({{"acct", "127.0.0.1", "joe", "secret", 110}});
    // A file where the autostart directory should be.
    ASSERT_TRUE(QDir().mkpath(ConfigHome()));
    // A plain file where the autostart folder belongs makes the entry impossible to write.
    Write(ConfigHome() + u"/autostart"_s, "not a directory");

    Pick();
    // Exactly one warning box. Its text starts with a fixed sentence and then the entry's path on
    // the next line.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes().front().title, u"警告"_s);
    EXPECT_TRUE(boxes.Boxes().front().text.startsWith(u"ログイン時の起動を設定できませんでした。\n"_s + Entry()))
        << boxes.Boxes().front().text.toStdString();
    // After the failure the mark stays off, matching the disk.
    EXPECT_FALSE(Action().isChecked());
}

TEST_F(LoginAutostartTest, RendersTheMenuForInspection)
{
    Start({{"acct", "127.0.0.1", "joe", "secret", 110}});
    // The window is shown first, so the popup has an exposed parent to open from.
    halvorn->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(halvorn.get()));
    Pick();
    ASSERT_TRUE(halvorn->grab().save(ArtefactPath(u"halvorn-settings-button.png"_s)));
    auto& button = Find<QToolButton>("settingsMenuBtn");
    // Opens the menu just below the button's bottom-left corner, mapped to screen coordinates.
    Menu().popup(button.mapToGlobal(QPoint(0, button.height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Menu()));
    ASSERT_TRUE(Menu().grab().save(ArtefactPath(u"halvorn-settings-menu.png"_s)));
    // Hidden so the popup does not outlive the test.
    Menu().hide();
}
