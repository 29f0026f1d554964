#pragma once
// What the windows say when an account's password cannot be had.

#include "accounts/account_password.h"

#include <QString>

// Plain Japanese, with the English detail where it names the cause.
QString PasswordProblemText(const EPasswordError& error);
