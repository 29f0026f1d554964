// The GUI tests run in one QApplication with the program's wait pump and
// error display, as main() sets them up.

#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_wait_pump.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();  // test discovery needs no display

    // Notifications of the tests never reach the desktop of whoever runs
    // them: outside a private session (scripts/desktop-session.sh sets
    // TOVIK_DESKTOP_SESSION, tests/support/with_keyring.sh TOVIK_TEST_KEYRING)
    // there is no session bus; the programs the tests start inherit this.
    if (std::getenv("TOVIK_DESKTOP_SESSION") == nullptr && std::getenv("TOVIK_TEST_KEYRING") == nullptr)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovik-tests-have-no-bus", 1);
    QApplication app(argc, argv);
    int status = 0;
    {
        QtWaitPump pump;
        SetDefaultWaitPump(&pump);
        InstallDefaultErrorDisplay();
        status = RUN_ALL_TESTS();
        SetDefaultWaitPump(nullptr);
    }
    return status;
}
