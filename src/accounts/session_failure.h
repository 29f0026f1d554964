#pragma once
// What kind of trouble ended a session with a mail server: the account's
// settings, the way to the server, or the login. tovik-cli turns it into its
// exit status; the windows may turn it into plain words.

#include "platform/exception.h"

enum class TSessionFailure {
    Settings,        // the account's settings cannot be used (ESettingsError)
    Connection,      // the server was not reached, broke off or refused to serve
    Authentication,  // the user ID or password was refused, or is missing
};

// An account setting that cannot be used, found before anything is sent.
class ESettingsError : public Exception {
public:
    using Exception::Exception;
};

// failure: what the POP3 client (or ApplyAccount) threw.
TSessionFailure SessionFailureOf(const Exception& failure);
