#pragma once
// The command line of tovik. --help and --version are answered before the
// application object exists, so that they work without a display; the
// options of unattended runs are read once it does.
//
// For unattended runs (demo scripts, xvfb-run):
//   --connect          press "接続／切断" once the window shows
//   --retrieve         then press "取得"
//   --screenshot FILE  then save the main window as PNG, print FILE, and quit
// Message boxes are then answered with OK and their texts printed.

#include <QString>

#include <optional>

class QCoreApplication;

struct TStartOptions {
    bool connect = false;
    bool retrieve = false;
    QString screenshot;

    bool Unattended() const { return connect || retrieve || !screenshot.isEmpty(); }
};

// The whole command line, the toolkit's own options (-platform ...) still in
// it; they are left alone. With --help or --version the answer goes to
// standard output and the exit status comes back; otherwise nothing.
std::optional<int> AnswerWithoutDisplay(int argc, const char* const* argv);

// The options of an unattended run from the application's arguments. An
// unknown option or a missing value is reported on standard error and ends
// the program with status 1.
TStartOptions ParseStartOptions(const QCoreApplication& app);
