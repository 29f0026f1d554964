// tovik-cli password set|clear: the account's entry in the desktop keyring.

#include "accounts/keyring.h"
#include "cli/account_choice.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/terminal_text.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Setting a password may wait for the user to unlock the keyring in a prompt.
constexpr int kInteractiveKeyringLimitMs = 60000;

// Turns the terminal's echo off for as long as it lives.
class EchoOff {
public:
    // The original settings are kept for the destructor. active_ is true only when echo was
    // actually turned off, so a stdin that is no terminal is never touched. TCSAFLUSH drops input
    // typed before the change.
    EchoOff()
    {
        if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff()
    {
        if (active_)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

// On a terminal, the prompt goes to stderr so that stdout stays free; input that is not a terminal
// is read as one line without a prompt. A trailing '\r' from CRLF input is dropped, and an empty
// line ends with a usage status.
std::string ReadPassword(const std::string& who)
{
    std::string line;
    if (::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "Password for %s: ", who.c_str());
        std::fflush(stderr);
        {
            // The inner scope restores echo before the newline is printed; the user's Enter was
            // not echoed.
            const EchoOff quiet;
            std::getline(std::cin, line);
        }
        std::fputs("\n", stderr);
    } else {
        std::getline(std::cin, line);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        throw CliError("no password given", kExitUsage);
    return line;
}

}  // namespace

int RunPassword(const CliOptions& options)
{
    const Thostrec account = ChooseAccount(LoadAccountTable(options), options);
    const TextEncoding encoding = options.encoding.value_or(TextEncoding::Utf8);
    // Built before the check below because the later messages all name the account this way.
    const std::string who = TerminalLine(account.userId + "@" + account.popServer, encoding);
    if (account.popServer.empty() || account.userId.empty())
        throw CliError("account " + TerminalLine(account.hostName, encoding) + " needs host_pop and id first", kExitSettings);

    if (options.action == "set") {
        const std::string password = ReadPassword(who);
        const TKeyringResult stored =
            KeyringStore(account.popServer, account.userId, password, kInteractiveKeyringLimitMs);
        if (stored.status != TKeyringStatus::Ok)
            throw CliError("cannot store the password: " + KeyringProblemText(stored), kExitLocal);
        std::fprintf(stderr, "password for %s stored in the keyring\n", who.c_str());
        // The stored password is still saved, but the notice says which source the account uses
        // ahead of the keyring.
        if (account.passwordInFile || !account.passwordCommand.empty())
            std::fprintf(stderr, "note: the account's %s comes first; remove it to use the keyring\n",
                         account.passwordInFile ? "passwd key" : "password_command");
        return kExitOk;
    }

    const TKeyringResult cleared = KeyringClear(account.popServer, account.userId, kInteractiveKeyringLimitMs);
    // A password that was never stored counts as success: the end state the user asked for already
    // holds.
    if (cleared.status == TKeyringStatus::NotFound) {
        std::fprintf(stderr, "no password for %s in the keyring\n", who.c_str());
        return kExitOk;
    }
    if (cleared.status != TKeyringStatus::Ok)
        throw CliError("cannot remove the password: " + KeyringProblemText(cleared), kExitLocal);
    std::fprintf(stderr, "password for %s removed from the keyring\n", who.c_str());
    return kExitOk;
}
