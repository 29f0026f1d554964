/*
 * Tries one POP3 login for an account and turns any failure into an outcome the dialog can
 * explain. The client's waits run through a StoppablePump tied to stop, so Stop() from another
 * thread can cancel the socket. The OnConnect handler records whether login got through, and
 * Classify uses that flag. A stop set at any point replaces the outcome with Stopped.
 */
#include "accounts/connection_test.h"

#include "accounts/account_connection.h"
#include "platform/exception.h"
#include "pop3/pop3_client.h"

namespace {

using Outcome = TConnectionTestResult::Outcome;

std::string OneLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

bool Has(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The client's errors are fixed English texts or the server's reply.
Outcome Classify(const Exception& error, bool loggedIn)
{
    // Order matters: auth errors first, then certificate failures ahead of the broader "TLS"
    // substring test, so a certificate message naming TLS still lands in Certificate.
    const std::string& text = error.Message();
    if (const auto* refused = dynamic_cast<const EAuthError*>(&error))
        return refused->WhatKind() == EAuthError::Kind::Refused ? Outcome::WrongPassword : Outcome::NoSignInMethod;
    if (Has(text, "Certificate verification failed"))
        return Outcome::Certificate;
    // A time-out's text may name TLS as a likely cause; it is a time-out.
    if (dynamic_cast<const ETimeOutError*>(&error) != nullptr)
        return Outcome::TimedOut;
    if (Has(text, "TLS") || Has(text, "STLS"))
        return Outcome::Tls;
    // EAbortError is what a cancelled socket ends with; if that came from a stop, the check at the
    // end turns it into Stopped.
    if (Has(text, "Timed out") || Has(text, "timed out") || dynamic_cast<const EAbortError*>(&error) != nullptr)
        return Outcome::TimedOut;
    // A socket error before OnConnect fired means no connection was made; after login, the same
    // error falls to Other.
    if (!loggedIn && dynamic_cast<const ESockError*>(&error) != nullptr)
        return Outcome::Refused;
    return Outcome::Other;
}

}  // namespace

TConnectionTestResult TestConnection(const Thostrec& account, int timeoutMs, CheckStop& stop)
{
    TConnectionTestResult result;
    StoppablePump pump(stop);
    TPop3Client client(nullptr, &pump);
    // Lets the pump cancel this client's socket from inside its own wait once a stop is set.
    pump.Attach(&client);
    bool loggedIn = false;
    try {
        ApplyAccount(account, client);
        client.TimeOut = timeoutMs;
        // The capture is by reference and the handler only runs inside Connect(), while loggedIn
        // is still alive.
        client.OnConnect = [&loggedIn](TComponent*) { loggedIn = true; };
        client.Connect();
        result.messageCount = client.MessageCount();
        client.Disconnect();
        result.outcome = Outcome::Ok;
    } catch (const EPasswordError& e) {
        result.outcome = Outcome::NoPassword;
        result.passwordProblem = e.WhatKind();
        result.detail = e.Message();
    } catch (const Exception& e) {
        result.outcome = Classify(e, loggedIn);
        result.detail = OneLine(e.Message());
        if (const auto* problem = dynamic_cast<const EAuthError*>(&e))
            result.signInProblem = *problem;
    } catch (const std::exception& e) {
        result.detail = OneLine(e.what());
    }
    // On success, Disconnect() has already sent QUIT. On failure the connection is aborted, and
    // any error from that is swallowed so the result still comes back.
    if (result.outcome != Outcome::Ok) {
        try {
            client.Abort();
        } catch (...) {
            // closing is all that is left to do
        }
    }
    // Tested last so that a stop overrides whatever error the cancellation produced.
    if (stop.Stopped())
        result.outcome = Outcome::Stopped;
    return result;
}
