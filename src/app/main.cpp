// tovik: start the application, the main window, then the account window.
// The command line: app/start_options.h.

#include "accounts/settings.h"
#include "app/background_check.h"
#include "app/halvorn_window.h"
#include "app/host_info_window.h"
#include "app/new_mail_watch.h"
#include "app/single_instance.h"
#include "app/start_options.h"
#include "platform/guard.h"
#include "platform/memory_reuse.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/modal_box_closer.h"
#include "platform/qt/qt_wait_pump.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

void PrintBox(const QMessageBox& box)
{
    std::printf("[%s] %s\n", qUtf8Printable(box.windowTitle()), qUtf8Printable(box.text()));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    ReuseFreedMemory();
    if (const std::optional<int> status = AnswerWithoutDisplay(argc, argv))
        return *status;
    QApplication app(argc, argv);
    // Ties the windows to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(u"tovik"_s);
    // Run from a build tree, where no theme knows the icon: the built-in copy.
    QApplication::setWindowIcon(QIcon::fromTheme(u"tovik"_s, QIcon(u":/icons/tovik-48.png"_s)));
    QtWaitPump pump;
    SetDefaultWaitPump(&pump);
    InstallDefaultErrorDisplay();

    const TStartOptions run = ParseStartOptions(app);
    // One tovik per user: a second start shows the first one's window.
    // Unattended runs are scripts and stand apart.
    TSingleInstance::Claim claim;
    if (!run.Unattended() && !(claim = TSingleInstance::ClaimSession()).instance)
        return claim.exitStatus;
    std::unique_ptr<TModalBoxCloser> closer;
    if (run.Unattended())
        closer = std::make_unique<TModalBoxCloser>(PrintBox);

    int status = 0;
    {
        THalvorn halvorn;
        THostInfo hostInfo;
        // check_minutes set: the background new-mail check and the tray,
        // following the settings whenever the window reads them again.
        TBackgroundCheck backgroundCheck(halvorn, TNewMailWatchSettings{});
        if (IniData != nullptr && HostData != nullptr)
            backgroundCheck.Follow(*IniData, *HostData);
        halvorn.show();
        if (claim.instance)
            QObject::connect(claim.instance.get(), &TSingleInstance::showRequested, &halvorn, [&] {
                RunGuarded([&] {
                    if (TNewMailWatch* watch = backgroundCheck.Watch())
                        watch->ShowWindow(0);
                    else
                        BringForward(halvorn);
                });
            });
        // A first start: no settings yet, so the account dialog comes up.
        if (halvorn.SettingsMissing() && !run.Unattended())
            QTimer::singleShot(0, &halvorn, [&halvorn] { halvorn.accountSetBtn->click(); });

        if (run.Unattended()) {
            QTimer::singleShot(0, &halvorn, [&halvorn, &run, &app] {
                if (run.connect)
                    halvorn.conctDisconctBtn->click();
                if (run.retrieve)
                    halvorn.mailGetBtn->click();
                if (!run.screenshot.isEmpty()) {
                    const bool saved = halvorn.grab().save(run.screenshot, "PNG");
                    std::printf("%s\n", qUtf8Printable(run.screenshot));
                    std::fflush(stdout);
                    app.exit(saved ? 0 : 1);
                }
            });
        }
        status = QApplication::exec();
        // However the program was asked to end, a session left open says
        // goodbye now, so that the server carries out the deletions.
        RunGuarded([&halvorn] { halvorn.EndSession(); });
    }
    SetDefaultWaitPump(nullptr);
    return status;
}
