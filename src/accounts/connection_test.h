#pragma once
// The account dialog's connection test: log in, STAT, QUIT, and what went
// wrong in words a user can act on. Runs on any thread; everything it uses
// belongs to the calling thread.

#include "accounts/account_password.h"
#include "accounts/check_stop.h"
#include "accounts/host_data.h"
#include "pop3/auth_error.h"

#include <optional>
#include <string>

struct TConnectionTestResult {
    enum class Outcome {
        Ok,
        WrongPassword,  // the server refused USER or PASS
        Refused,        // no connection: refused, unreachable, no such host
        Certificate,    // the server's certificate was not accepted
        Tls,            // STLS refused, or the TLS handshake failed
        TimedOut,       // the server did not answer in time
        NoPassword,     // password_command or the keyring gave none (see passwordProblem)
        NoSignInMethod, // the server offers no method the settings allow, or failed SCRAM's proof (see signInProblem)
        Stopped,        // the dialog went away
        Other,
    };
    Outcome outcome = Outcome::Other;
    int messageCount = 0;  // Ok: what STAT said
    std::optional<EPasswordError::Kind> passwordProblem;
    std::optional<EAuthError> signInProblem;
    std::string detail;    // the error as the client reported it (one line)
};

TConnectionTestResult TestConnection(const Thostrec& account, int timeoutMs, CheckStop& stop);
