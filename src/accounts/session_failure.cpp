#include "accounts/session_failure.h"

#include "accounts/account_password.h"
#include "accounts/oauth2_error.h"
#include "pop3/auth_error.h"

TSessionFailure SessionFailureOf(const Exception& failure)
{
    if (dynamic_cast<const ESettingsError*>(&failure) != nullptr)
        return TSessionFailure::Settings;
    // No password to be had (password_command failed, nothing in the keyring,
    // a keyring locked or absent): the login cannot be tried.
    if (dynamic_cast<const EPasswordError*>(&failure) != nullptr)
        return TSessionFailure::Authentication;
    // No access token: not signed in, revoked or refused count as the login;
    // a token endpoint out of reach as the way to the server.
    if (const auto* oauth2 = dynamic_cast<const EOAuth2Error*>(&failure)) {
        if (oauth2->WhatKind() == EOAuth2Error::Kind::Settings)
            return TSessionFailure::Settings;
        return oauth2->WhatKind() == EOAuth2Error::Kind::Unreachable ? TSessionFailure::Connection
                                                                     : TSessionFailure::Authentication;
    }
    // Refused, or no sign-in method the server and the settings agree on.
    if (dynamic_cast<const EAuthError*>(&failure) != nullptr)
        return TSessionFailure::Authentication;
    // Socket and TLS errors, time-outs, a refused greeting or STAT, QUIT.
    return TSessionFailure::Connection;
}
