#pragma once
// Why no OAuth2 access token could be had. The message is English and never
// holds a token; the window puts the kind into Japanese.

#include "platform/exception.h"

#include <string>

class EOAuth2Error : public Exception {
public:
    enum class Kind {
        Settings,       // no client id, an endpoint that is not https://, ...
        NotSignedIn,    // no refresh token in the keyring: sign in first
        Revoked,        // the provider no longer takes the refresh token
        Refused,        // the provider refused a request (its error in the text)
        Unreachable,    // the provider's endpoint could not be reached or broke off
        Keyring,        // the keyring could not keep or give the refresh token
        StateMismatch,  // the redirect did not carry our state: not our sign-in
        Denied,         // the user (or the provider) turned the sign-in down
        TimedOut,       // no redirect came within the wait, or it was cancelled
    };
    EOAuth2Error(Kind kind, std::string message) : Exception(std::move(message)), kind_(kind) {}
    Kind WhatKind() const { return kind_; }

private:
    Kind kind_;
};
