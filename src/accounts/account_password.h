#pragma once
// The password an account logs in with. In this order:
//   1. passwd= in the account's section, when the key is there (even empty);
//   2. password_command=: a program run without a shell, whose first output
//      line is the password (for pass, gpg and the like);
//   3. the desktop keyring's entry for the account's server and user.
// The window, the background check and tovik-cli all go through here.

#include "accounts/host_data.h"
#include "accounts/keyring.h"
#include "platform/exception.h"

#include <string>
#include <vector>

// Why no password could be had. The message is English; the window puts the
// kind into Japanese.
class EPasswordError : public Exception {
public:
    enum class Kind {
        CommandFailed,
        NotInKeyring,
        KeyringLocked,
        KeyringUnavailable,
        KeyringTimedOut,
        NoAccessToken,  // an OAuth2 account without a token to sign in with
    };
    EPasswordError(Kind kind, std::string message) : Exception(std::move(message)), kind_(kind) {}
    Kind WhatKind() const { return kind_; }

private:
    Kind kind_;
};

// password_command is split into words at blanks and tabs; a word may be
// quoted with "..." or '...' to hold blanks (no escapes, no variables, no
// globbing). An unclosed quote runs to the end.
std::vector<std::string> SplitCommandWords(const std::string& commandLine);

inline constexpr int kPasswordCommandLimitMs = 30000;

// Runs a secret's command line (password_command, oauth2_token_command; key
// names it in errors) without a shell and returns its first output line,
// CR LF or LF taken off. EPasswordError (CommandFailed) when it cannot be run,
// takes longer than limitMs, or fails; the message never holds the output.
std::string SecretFromCommand(const std::string& key, const std::string& commandLine, int limitMs);

// The password for host, or EPasswordError. Without a server or a user ID
// there is nothing to look up: the password is empty, and the login fails as
// it always did.
std::string AccountPassword(const Thostrec& host, int keyringLimitMs = kKeyringLimitMs,
                            int commandLimitMs = kPasswordCommandLimitMs);
