// tovik-cli auth: the browser sign-in of an OAuth2 account.

#include "accounts/oauth2_error.h"
#include "accounts/oauth2_sign_in.h"
#include "accounts/session_failure.h"
#include "cli/account_choice.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/terminal_text.h"
#include "platform/command_output.h"

#include <cstdio>

namespace {

// How long xdg-open may take to hand the address to a browser.
constexpr int kBrowserLaunchMs = 10000;

// Sorts a failed sign-in into an exit status: settings 4, an unreachable endpoint 2, the keyring
// 6. Every other kind falls through to authentication, 3.
int ExitStatusOf(const EOAuth2Error& e)
{
    switch (e.WhatKind()) {
    case EOAuth2Error::Kind::Settings:
        return kExitSettings;
    case EOAuth2Error::Kind::Unreachable:
        return kExitConnection;
    case EOAuth2Error::Kind::Keyring:
        return kExitLocal;
    default:
        break;
    }
    return kExitAuthentication;
}

}  // namespace

int RunAuth(const CliOptions& options)
{
    const Thostrec account = ChooseAccount(LoadAccountTable(options), options);
    const TextEncoding encoding = options.encoding.value_or(TextEncoding::Utf8);
    const std::string who = TerminalLine(account.userId + "@" + account.popServer, encoding);
    const int limitMs = options.timeoutMs.value_or(kSignInLimitMs);
    // Whole seconds for the wait messages: a limit of 300000 ms reads " (up to 300 s)", and a
    // limit of 0 or less leaves the text out.
    const std::string waitText = limitMs > 0 ? " (up to " + std::to_string(limitMs / 1000) + " s)" : "";

    TSignInHooks hooks;
    // A --timeout of 0 or less never reaches SignIn as a limit; kSignInLimitMs takes its place,
    // though the wait text above stays empty for it.
    hooks.timeoutMs = limitMs > 0 ? limitMs : kSignInLimitMs;
    if (!options.noBrowser) {
        // Captures who and waitText by reference, and both outlive SignIn. The address is printed
        // even after a launch that worked, since a launch that succeeded need not have shown a
        // page.
        hooks.openBrowser = [&](const std::string& url) {
            if (!LaunchProgram({"xdg-open", url}, kBrowserLaunchMs))
                return false;
            std::fprintf(stderr, "The sign-in page for %s is open in the browser; waiting for it%s...\n",
                         who.c_str(), waitText.c_str());
            std::fprintf(stderr, "If no browser showed it, open this address:\n%s\n", url.c_str());
            return true;
        };
    }
    hooks.showUrl = [&](const std::string& url) {
        std::fprintf(stderr, "Open this address in a browser to sign %s in:\n%s\nWaiting for the browser to come back%s...\n",
                     who.c_str(), url.c_str(), waitText.c_str());
    };
    try {
        SignIn(account, hooks);
    } catch (const EOAuth2Error& e) {
        // Both the account name and the error's message go through TerminalLine, because CliError
        // expects terminal text.
        throw CliError("account " + TerminalLine(account.hostName, encoding) + ": " + TerminalLine(e.Message(), encoding),
                       ExitStatusOf(e));
    }
    std::fprintf(stderr, "%s is signed in; the refresh token is in the keyring\n", who.c_str());
    return kExitOk;
}
