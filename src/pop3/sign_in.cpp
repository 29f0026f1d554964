// Signing in: USER/PASS, APOP, and SASL through AUTH (RFC 5034) with PLAIN,
// SCRAM, XOAUTH2 and OAUTHBEARER.

#include "platform/nth_word.h"
#include "pop3/auth_error.h"
#include "pop3/multiline_reply.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"
#include "pop3/sasl_crypto.h"
#include "pop3/scram.h"

#include <stdexcept>

namespace {

// RFC 5034: the AUTH command with its initial response may not exceed 255
// octets, CR LF included; a longer response follows the server's empty
// challenge instead.
constexpr std::size_t kMaxAuthLine = 255;

// Strips any run of trailing CR and LF, so "+ \r\n" compares as "+ ".
std::string WithoutLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// "+ text" or a lone "+": the server wants the next response.
bool IsChallenge(const std::string& reply)
{
    const std::string line = WithoutLineEnd(reply);
    return line == "+" || line.rfind("+ ", 0) == 0;
}

std::string ChallengeText(const std::string& reply)
{
    const std::string line = WithoutLineEnd(reply);
    // The text after "+ "; a lone "+" or "+ " gives an empty challenge.
    return line.size() > 2 ? line.substr(2) : std::string();
}

// A refusal's words without its status field.
std::string RefusalText(const std::string& reply)
{
    const std::string line = WithoutLineEnd(reply);
    // Drops the first word, the status; a reply with no blank yields no text.
    const std::size_t blank = line.find(' ');
    return blank == std::string::npos ? std::string() : PlainServerText(line.substr(blank + 1));
}

std::string FailedText(const std::string& refusal)
{
    // Server words are appended in parentheses only when there are any.
    return refusal.empty() ? std::string(kAuthenticationFailedText)
                           : std::string(kAuthenticationFailedText) + " (" + refusal + ")";
}

bool UsesToken(TMechanism mechanism)
{
    return mechanism == TMechanism::XOAuth2 || mechanism == TMechanism::OAuthBearer;
}

}  // namespace

std::string TPop3Client::ScramNonce() const
{
    return NewScramNonce();
}

bool TPop3Client::CredentialsMissing() const
{
    // Token methods need AccessToken, all others Password; every method needs UserID.
    return UserID.empty() || (UsesAccessToken(Auth) ? AccessToken.empty() : Password.empty());
}

std::string TPop3Client::SignInLine(const std::string& Line)
{
    Writeln(Line);
    std::string reply;
    ReadLn(reply);
    // An empty reply is taken as a closed connection and handed to RaiseReply.
    if (reply.empty())
        RaiseReply(reply);  // the server hung up
    return reply;
}

void TPop3Client::LeaveUnproven()
{
    // Not one more word to a server that may be an impostor: no cancel, no QUIT.
    TSocketBase::Disconnect();
    // TSocketBase::Disconnect is called by its qualified name, so any override in the client is
    // bypassed.
    throw EAuthError(EAuthError::Kind::ServerNotProven,
                     "The server could not prove that it knows the password (its SCRAM signature is wrong), so "
                     "the connection was closed");
}

void TPop3Client::UserPassSignIn()
{
    int failures = 0;
    std::string reply;
    // The loop has no limit of its own: leaving it other than by success rests on CheckAuthReply,
    // which receives the running failure count.
    for (bool accepted = false; !accepted; ++failures) {
        Transaction("USER " + UserID, reply);
        if (CheckAuthReply(reply, failures)) {
            Transaction("PASS " + Password, reply);
            accepted = CheckAuthReply(reply, failures);
        }
    }
}

std::vector<std::string> TPop3Client::AskSaslMechanisms()
{
    std::string reply;
    Transaction("CAPA", reply);  // untrusted server text
    if (reply.empty())
        RaiseReply(reply);
    std::vector<std::string> names;
    // A refused CAPA is not an error here; it yields no names, which ChooseMechanism treats as
    // nothing offered.
    if (IsOkReply(reply)) {
        // Every line of the answer is scanned, but only a line starting with SASL adds names.
        ReadMultiline(*this, kReplyLineLimit, kMaxCapabilityLines, [&names](std::string_view line) {
            for (std::string& name : SaslNamesOf(std::string(line)))
                names.push_back(std::move(name));
        });
    }
    return names;
}

void TPop3Client::SignIn(const std::string& Greeting)
{
    if (Auth == TAuthMethod::User) {
        UserPassSignIn();
        return;
    }
    TServerOffer offer;
    offer.tls = TlsActive();
    const std::optional<std::string> stamp = ApopTimestamp(Greeting);
    offer.apop = stamp.has_value();
    // CAPA is asked only when a SASL mechanism may be chosen; explicit APOP needs only the
    // greeting.
    if (Auth != TAuthMethod::Apop)
        offer.sasl = AskSaslMechanisms();
    const TMechanism mechanism = ChooseMechanism(Auth, offer);
    const std::string name = MechanismName(mechanism);
    if (mechanism == TMechanism::UserPass) {
        UserPassSignIn();
        return;
    }
    if (mechanism == TMechanism::Apop) {
        // stamp holds a value here because ChooseMechanism returns Apop only when offer.apop is
        // set.
        const std::string reply = SignInLine(ApopCommand(UserID, *stamp, Password));
        if (!IsOkReply(reply))
            throw EAuthError(EAuthError::Kind::Refused, FailedText(RefusalText(reply)), name);
        return;
    }
    // A refused access token may only have expired: one fresh token, once.
    for (bool retried = false;; retried = true) {
        std::string refusal;
        if (SaslExchange(mechanism, refusal))
            return;
        // A refresh is tried at most once, only for token mechanisms, only while connected and
        // only when a callback is set; a missing, empty or unchanged token ends in Refused.
        if (!retried && UsesToken(mechanism) && RefreshAccessToken && Connected()) {
            std::optional<std::string> fresh = RefreshAccessToken();
            if (fresh && !fresh->empty() && *fresh != AccessToken) {
                AccessToken = std::move(*fresh);
                continue;
            }
        }
        throw EAuthError(EAuthError::Kind::Refused, FailedText(refusal), name);
    }
}

bool TPop3Client::SaslExchange(TMechanism Mechanism, std::string& Refusal)
{
    const std::string name = MechanismName(Mechanism);
    // Engaged only for SCRAM; its absence later means no server proof is required.
    std::optional<TScramClient> scram;
    std::string initial;
    switch (Mechanism) {
    case TMechanism::Plain:
        initial = PlainResponse(UserID, Password);
        break;
    case TMechanism::XOAuth2:
        initial = XOAuth2Response(UserID, AccessToken);
        break;
    case TMechanism::OAuthBearer:
        initial = OAuthBearerResponse(UserID, AccessToken);
        break;
    case TMechanism::ScramSha256:
    case TMechanism::ScramSha1:
        scram.emplace(Mechanism == TMechanism::ScramSha256 ? TDigest::Sha256 : TDigest::Sha1, UserID, Password,
                      ScramNonce());
        initial = scram->ClientFirst();
        break;
    case TMechanism::UserPass:
    case TMechanism::Apop:
        // SignIn handles both of these before calling here.
        throw std::logic_error("not a SASL mechanism: " + name);
    }

    const std::string command = "AUTH " + name + " " + Base64Text(initial);
    std::string reply;
    // Adds 2 for CR LF: a command of 253 characters goes inline, one of 254 waits for the server's
    // challenge.
    if (command.size() + 2 <= kMaxAuthLine) {
        reply = SignInLine(command);
    } else {
        reply = SignInLine("AUTH " + name);
        if (IsChallenge(reply))
            reply = ChallengeText(reply).empty() ? SignInLine(Base64Text(initial)) : SignInLine("*");
    }

    // Non-SCRAM exchanges count as proven from the start; SCRAM becomes proven only once the
    // server's signature checks out.
    bool proven = !scram;
    std::string serverError;  // what the server's last challenge said went wrong
    // Each "+" reply is one step. For SCRAM, step 1 carries server-first and step 2 server-final;
    // for tokens, step 1 carries the error JSON.
    for (int step = 1; IsChallenge(reply); ++step) {
        std::string challenge;
        std::optional<std::string> response;
        if (FromBase64Text(ChallengeText(reply), challenge)) {
            if (scram && step == 1) {
                response = scram->ClientFinal(challenge);
            } else if (scram && step == 2 && challenge.rfind("e=", 0) != 0) {
                if (!scram->ServerFinalValid(challenge))
                    LeaveUnproven();
                proven = true;
                // An empty response acknowledges the verified signature so the server can send its
                // final OK.
                response = "";
            } else if (scram && step == 2) {
                // An "e=" server-final is kept as error text; response stays empty, so "*" answers
                // it.
                serverError = PlainServerText(challenge.substr(2));
            } else if (UsesToken(Mechanism) && step == 1) {
                // An error in JSON; the exchange ends with a dummy response.
                serverError = "the token was refused: " + TokenErrorText(challenge);
                response = Mechanism == TMechanism::OAuthBearer ? "\x01" : "";
            }
        }
        // A challenge that is not base64, or that no case above expects at this step, gets "*",
        // ending the exchange.
        reply = SignInLine(response ? Base64Text(*response) : "*");
    }
    if (IsOkReply(reply)) {
        // An OK before a SCRAM server has proven itself is handled like a wrong signature.
        if (!proven)
            LeaveUnproven();
        return true;
    }
    Refusal = RefusalText(reply);
    // Joins the refusal and the challenge's error, for example "invalid; the token was refused:
    // status 401".
    if (!serverError.empty())
        Refusal += (Refusal.empty() ? "" : "; ") + serverError;
    return false;
}
