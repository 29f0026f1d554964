/*
 * These are the shared helpers for GUI tests. BoxRecorder records each message box its closer
 * handles, IniText turns account descriptions into Shift-JIS settings text, and WaitFor polls a
 * condition while the event loop runs. WindowTest's SetUp moves the current directory and the XDG
 * config and data homes into a temporary directory. Start then writes tovik.ini there and shows
 * the main window. TearDown destroys the windows before putting the directory and environment
 * back.
 */
#include "gui_test_env.h"

#include "platform/qt/label.h"
#include "platform/qt/memo.h"
#include "platform/qt/panel.h"
#include "platform/sjis.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>

// The closer's lambda captures the two shared pointers rather than this. A probe set later through
// SetProbe replaces the function those pointers share, so the callback sees it.
BoxRecorder::BoxRecorder(std::function<void(const SeenBox&)> probe)
    : boxes_(std::make_shared<std::vector<SeenBox>>()),
      probe_(std::make_shared<std::function<void(const SeenBox&)>>(std::move(probe))),
      closer_([boxes = boxes_, probe = probe_](const QMessageBox& box) {
          // The box is copied while it is still up. The probe runs before the copy is appended, so
          // inside the probe Boxes() does not yet include this box.
          SeenBox seen{box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                       box.frameGeometry()};
          if (*probe)
              (*probe)(seen);
          boxes->push_back(std::move(seen));
      })
{
}

std::string IniText(const std::vector<Account>& accounts)
{
    // Every line ends in CR LF. Two accounts "a" and "b" give [SetInfo], count=2, host1=a and
    // host2=b, then a blank line before each account's section. extra is appended as it is, so it
    // must end its own lines.
    std::string text = "[SetInfo]\r\ncount=" + std::to_string(accounts.size()) + "\r\n";
    for (std::size_t n = 0; n < accounts.size(); ++n)
        text += "host" + std::to_string(n + 1) + "=" + accounts[n].name + "\r\n";
    for (const Account& account : accounts) {
        text += "\r\n[" + account.name + "]\r\nhost_pop=" + account.server + "\r\nid=" +
                account.id + "\r\npasswd=" + account.password +
                "\r\nport=" + std::to_string(account.port) + "\r\n" + account.extra;
    }
    // The whole text is converted once, so non-ASCII account names appear in Shift-JIS, as in a
    // real settings file.
    return Utf8ToSjis(text);
}

QString ArtefactPath(const QString& file)
{
    QDir().mkpath(QStringLiteral(TOVIK_ARTEFACT_DIR));
    return QDir(QStringLiteral(TOVIK_ARTEFACT_DIR)).filePath(file);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the first wait, so an already true condition returns at
    // once. Otherwise it polls every 10 ms while processing events, and gives false once the limit
    // has passed.
    while (!done()) {
        if (clock.elapsed() > limit.count())
            return false;
        QTest::qWait(10);
    }
    return true;
}

void WindowTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    savedCurrentDir_ = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // The environment guards are held by unique_ptr so that TearDown can release them at a chosen
    // point.
    configHome_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", ConfigHome().toStdString());
    dataHome_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", DataHome().toStdString());
}

void WindowTest::TearDown()
{
    // The windows are destroyed while the temporary directory and environment they were created
    // under are still in place.
    hostInfo.reset();
    halvorn.reset();
    QDir::setCurrent(savedCurrentDir_);
    configHome_.reset();
    dataHome_.reset();
}

void WindowTest::Start(const std::optional<std::string>& ini)
{
    const QString path = dir.filePath(QStringLiteral("tovik.ini"));
    if (ini) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini->data(), static_cast<qint64>(ini->size()));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    halvorn = std::make_unique<THalvorn>(path.toStdString());
    hostInfo = std::make_unique<THostInfo>();
    halvorn->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(halvorn.get()));
}

void MouseClick(QAbstractButton& button)
{
    QTest::mouseClick(&button, Qt::LeftButton);
}

void WindowTest::Click(const char* name)
{
    MouseClick(Find<QAbstractButton>(name));
}

QString WindowTest::Caption(const char* labelName) const
{
    return Find<TLabel>(labelName).Caption();
}

TPanel& WindowTest::Panel() const
{
    return Find<TPanel>("cnctStatusPanel");
}

QStringList WindowTest::Lines(const char* memoName) const
{
    return MemoLines(Find<QPlainTextEdit>(memoName));
}

// Opens the popup, waits for it to show, clicks the item's centre and waits for the popup to
// close. This takes the same path as a user, unlike setCurrentIndex, which emits no activated
// signal.
void WindowTest::ChooseAccount(int index)
{
    auto& combo = Find<QComboBox>("hostCmbBx");
    combo.showPopup();
    QAbstractItemView* view = combo.view();
    ASSERT_TRUE(WaitFor([view] { return view->isVisible(); }));
    const QRect item = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(WaitFor([view] { return !view->isVisible(); }));
}
