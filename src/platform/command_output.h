#pragma once
// Runs a small helper program and takes what it prints.

#include <optional>
#include <string>
#include <vector>

// How a helper run ended.
struct TCommandRun {
    bool started = false;   // false: no such program, or it could not be run
    bool timedOut = false;  // killed at the time limit
    bool exited = false;    // ended by exit() rather than a signal
    int status = 0;         // exit status when exited
    std::string output;     // standard output, as far as it came

    bool Succeeded() const { return started && !timedOut && exited && status == 0; }
};

// Runs argv[0] (looked up in PATH, never through a shell) with the given
// arguments, standard input and standard error on /dev/null, and waits for
// it; limitMs > 0 kills it (SIGKILL) once that many milliseconds have passed.
TCommandRun RunCommand(const std::vector<std::string>& argv, int limitMs = 0);

// Its standard output, or nothing when it cannot be started or does not
// exit with status 0.
std::optional<std::string> CommandOutput(const std::vector<std::string>& argv);

// Starts argv[0] (PATH, no shell) with its standard streams on /dev/null and
// leaves it running: a program that opens a window of its own, e.g. xdg-open
// and the browser it starts. Waits up to waitMs for it: true when it exited
// with 0 or is still running then, false when it could not be started or
// failed.
bool LaunchProgram(const std::vector<std::string>& argv, int waitMs);
