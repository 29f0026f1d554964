#pragma once
// The loopback end of a browser sign-in (RFC 8252 section 7.3): a listener on
// 127.0.0.1 at a port the system picks, where the provider sends the browser
// back with the code. It answers every request with a small page, and only a
// GET of its own path with a code or an error ends the wait.

#include "platform/wait_pump.h"

#include <string>
#include <utility>
#include <vector>

class TRedirectListener {
public:
    // Listens at once; std::runtime_error when no loopback port can be had.
    TRedirectListener();
    ~TRedirectListener();
    TRedirectListener(const TRedirectListener&) = delete;
    TRedirectListener& operator=(const TRedirectListener&) = delete;

    // http://127.0.0.1:PORT/ : the redirect_uri of the sign-in.
    const std::string& RedirectUri() const { return redirectUri_; }

    enum class End { Redirected, TimedOut, Cancelled };
    struct TResult {
        End end = End::TimedOut;
        std::vector<std::pair<std::string, std::string>> query;  // of the redirect, decoded
    };
    // Waits in pump (the window stays live) until the browser comes back,
    // timeoutMs passes, or the pump is woken (Cancelled).
    TResult Wait(WaitPump& pump, int timeoutMs);

private:
    int fd_ = -1;
    std::string redirectUri_;
};
