#pragma once
// What the windows say when an account's password cannot be had, or when
// no sign-in method fits.

#include "accounts/account_password.h"
#include "accounts/oauth2_error.h"
#include "pop3/auth_error.h"

#include <QString>

// Plain Japanese, with the English detail where it names the cause.
QString PasswordProblemText(const EPasswordError& error);

// A sign-in that did not happen because the server offers no method the
// settings allow, or its SCRAM proof was wrong; empty for a plain refusal,
// which keeps its own words.
QString SignInProblemText(const EAuthError& error);

// An OAuth2 sign-in or access token that could not be had.
QString OAuth2ProblemText(const EOAuth2Error& error);
// A provider no longer takes the account's sign-in: sign in again.
QString SignInRevokedText();
