#pragma once
// Why a sign-in did not happen. The message is English, for tovik-cli and the
// window's error box; the window words the kinds it can explain in Japanese.

#include "platform/exception.h"

#include <string>

class EAuthError : public Exception {
public:
    enum class Kind {
        Refused,          // the server said no to the user ID, password or token
        NotOffered,       // the chosen method is not among the server's (Offered() says which are)
        NotSafe,          // auth=auto without TLS and without SCRAM: the password would travel in the clear
        ServerNotProven,  // SCRAM: the server's signature was wrong, so it does not know the password
    };
    EAuthError(Kind kind, std::string message, std::string wanted = {}, std::string offered = {})
        : Exception(std::move(message)), kind_(kind), wanted_(std::move(wanted)), offered_(std::move(offered))
    {
    }
    Kind WhatKind() const { return kind_; }
    // The method asked for ("SCRAM-SHA-256"), and the server's SASL
    // mechanisms separated by blanks; empty when they say nothing.
    const std::string& Wanted() const { return wanted_; }
    const std::string& Offered() const { return offered_; }

private:
    Kind kind_;
    std::string wanted_;
    std::string offered_;
};

// The fixed text of a refused USER/PASS login; the server's words are not
// passed on.
inline constexpr char kAuthenticationFailedText[] = "Authentication failed";
