#pragma once
// Exit statuses of tovik-cli, and the failures that end a command early.
// Scripts rely on them: the man page and README list them; keep them.

#include "accounts/session_failure.h"

#include <stdexcept>
#include <string>

inline constexpr int kExitOk = 0;
inline constexpr int kExitSomeFailed = 1;      // fetch: a message failed; new --status: no new mail
inline constexpr int kExitConnection = 2;      // no server, a broken or refused session
inline constexpr int kExitAuthentication = 3;  // user ID or password refused or missing
inline constexpr int kExitSettings = 4;        // no settings file, no such account, bad values
inline constexpr int kExitUsage = 5;           // a command line that makes no sense
inline constexpr int kExitLocal = 6;           // standard streams, files and directories here

inline int ExitStatusFor(TSessionFailure failure)
{
    switch (failure) {
    case TSessionFailure::Settings:
        return kExitSettings;
    case TSessionFailure::Authentication:
        return kExitAuthentication;
    case TSessionFailure::Connection:
        break;
    }
    return kExitConnection;
}

// Ends the command with one line "tovik-cli: <message>" and the status.
// The message is already terminal text.
class CliError : public std::runtime_error {
public:
    CliError(const std::string& message, int status) : std::runtime_error(message), status_(status) {}
    int Status() const noexcept { return status_; }

private:
    int status_;
};

// A command line that makes no sense; main adds a hint to --help and ends
// with kExitUsage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
