// Construction, login and logout of the POP3 client.

#include "pop3/pop3_client.h"

#include "platform/nth_word.h"
#include "pop3/auth_error.h"
#include "pop3/part_files.h"
#include "pop3/pop3_reply.h"

#include <algorithm>
#include <charconv>

namespace {
// STAT's count field: a whole number, or 0 when it is empty or carries
// anything else (such as the line end of a reply without a size).
int ParseCount(const std::string& field)
{
    int value = 0;
    const char* first = field.data();
    const char* last = first + field.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (field.empty() || error != std::errc() || end != last)
        return 0;
    return value;
}

// STAT's size field, line end and all; 0 when it says nothing usable.
std::uint64_t ParseOctets(std::string field)
{
    while (!field.empty() && (field.back() == '\n' || field.back() == '\r'))
        field.pop_back();
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return field.empty() || error != std::errc() || end != field.data() + field.size() ? 0 : value;
}
}  // namespace

TPop3Client::TPop3Client(TComponent* Owner, WaitPump* pump)
    : TSocketBase(Owner, pump),
      mailMessage_(std::make_unique<TMailMessage>()),
      summary_(std::make_unique<TSummary>()),
      uuProcessor_(std::make_unique<TUUProcessor>(this))
{
    Port = 110;
    // Deliveries are written on the mailbox's own thread; waits for them
    // keep the window turning.
    delivery_.SetWait([this](int fd) { WaitForLocalWork(fd); });
}

TPop3Client::~TPop3Client()
{
    // Close without QUIT and without OnDisconnect.
    BeginDestroy();
    Abort();
}

void TPop3Client::SetMailbox(const std::string& Root)
{
    delivery_.Open(Root);
    SweepScratchFiles(attachFilePath_);
}

void TPop3Client::SetAttachFilePath(const std::string& Path)
{
    attachFilePath_ = Path;
    if (!attachFilePath_.empty() && attachFilePath_.back() != '/')
        attachFilePath_ += '/';
}

bool TPop3Client::CheckAuthReply(const std::string& Reply, int& FailureCount)
{
    if (IsOkReply(Reply))
        return true;
    // Not the credentials: asking the user for others would not help.
    if (const char* temporary = TemporaryRefusalText(Reply))
        throw Exception(temporary);
    // The text of a rejected reply never reaches the caller.
    const EAuthError refused(EAuthError::Kind::Refused, kAuthenticationFailedText, MechanismName(TMechanism::UserPass));
    if (FailureCount > 0 || !OnAuthenticationFailed)
        throw refused;
    bool handled = false;
    OnAuthenticationFailed(handled);
    if (!handled)
        throw refused;
    ++FailureCount;
    return false;
}

void TPop3Client::Connect()
{
    // Credentials: one chance for the application to supply them.
    bool askedForCredentials = false;
    while (CredentialsMissing()) {
        if (!OnAuthenticationNeeded)
            throw EAuthError(EAuthError::Kind::Refused, kAuthenticationFailedText);
        if (askedForCredentials)
            break;
        askedForCredentials = true;
        bool handled = false;
        OnAuthenticationNeeded(handled);
        if (!handled)
            throw EAuthError(EAuthError::Kind::Refused, kAuthenticationFailedText);
    }

    const bool nested = busy_;
    busy_ = true;
    bool loggedIn = false;
    // Clears Busy and raises OnConnect however Connect ends.
    const auto cleanUp = [&] {
        if (!nested)
            busy_ = false;
        if (loggedIn)
            Raise(OnConnect, this);
    };

    ForgetSession();
    committedDeletions_.clear();
    try {
        UseTls = Security == TPop3Security::Pop3s;
        try {
            TSocketBase::Connect();
        } catch (const ESockError& e) {
            if (!PlainTextInsteadOfTls())
                throw;
            throw ESockError(e.Message() + kPlainPortHint);
        }
    } catch (const EDeletedDuringWait&) {
        throw;  // this client is gone: touch nothing
    } catch (...) {
        cleanUp();
        throw;
    }

    try {
        std::string greeting;
        ReadGreeting(greeting);  // untrusted server text from here on
        if (!IsOkReply(greeting))
            RaiseReply(greeting);
        std::string reply;
        if (Security == TPop3Security::StartTls) {
            // Credentials never travel before the session is protected.
            Transaction("STLS", reply);
            if (!reply.empty() && !IsOkReply(reply))
                throw ESockError(StlsRefusedText(reply));
            if (!IsOkReply(reply))
                RaiseReply(reply);
            StartTls();
        }

        SignIn(greeting);
        loggedIn = true;

        Transaction("STAT", reply);
        if (!IsOkReply(reply))
            RaiseReply(reply);
        messageCount_ = ParseCount(NthWord(reply, ' ', 2));
        mailboxBytes_ = ParseOctets(NthWord(reply, ' ', 3));
    } catch (const EDeletedDuringWait&) {
        throw;
    } catch (...) {
        // Say goodbye if the line is still open, then pass the failure on.
        // Should the goodbye fail, its exception replaces the first.
        try {
            Disconnect();
        } catch (const EDeletedDuringWait&) {
            throw;
        } catch (const Exception& e) {
            // A server that hangs up right after its refusal answers QUIT with
            // nothing; its refusal is the news, not the silence after it.
            if (e.Message() != kConnectionClosedText) {
                cleanUp();
                throw;
            }
        } catch (...) {
            cleanUp();
            throw;
        }
        cleanUp();
        throw;
    }
    cleanUp();
}

void TPop3Client::Disconnect()
{
    // Deletions take effect only at QUIT's +OK: a server gone before it
    // deleted nothing, and the run must not look as if it had.
    if (!Connected()) {
        const bool marked = core_.AnyMarked();
        ForgetSession();
        if (marked)
            throw Exception(kClosedBeforeQuitText);
        return;
    }
    committedDeletions_.clear();
    std::exception_ptr failure;
    try {
        // Only what was retrieved at its turn may go at QUIT.
        ReconcileDeletions();
        if (core_.QuitMayDelete() || InputPending()) {
            // Taken now: the close that follows QUIT's reply forgets the session.
            const std::set<int> marked = core_.Marked();
            std::string reply;
            Transaction("QUIT", reply);
            // Named before the server's close is seen, which raises
            // OnDisconnect. When more follows, what the server committed is
            // not known; the marks count as deleted all the same, since a
            // message delivered twice is better than one passed over.
            if (IsOkReply(reply))
                committedDeletions_ = marked;
            // A reply out of step may have been read as QUIT's.
            if (!reply.empty() && MoreAfterQuit())
                throw EDeletionUncertain(kDeletionUncertainText);
            if (!IsOkReply(reply))
                RaiseReply(reply);
        } else {
            // Nothing marked, and the server has said nothing since its last
            // reply: QUIT's reply can change nothing, so it is not waited
            // for (a round trip less at the end of every run that keeps).
            Writeln("QUIT");
        }
    } catch (const EDeletedDuringWait&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Said goodbye (or its failure is the news): the marks are settled, so
    // the close below is not taken for a server gone before QUIT.
    ForgetSession();
    TSocketBase::Disconnect();
    ForgetSession();
    if (failure)
        std::rethrow_exception(failure);
}

void TPop3Client::ReadGreeting(std::string& Greeting)
{
    // The greeting has a bound of its own, even where waits have none.
    const int timeOut = TimeOut;
    if (GreetingTimeOutMs > 0)
        TimeOut = timeOut > 0 ? std::min(timeOut, GreetingTimeOutMs) : GreetingTimeOutMs;
    const auto restore = [this, timeOut] { TimeOut = timeOut; };
    try {
        // A TLS record where the greeting should be: the port speaks TLS.
        if (!TlsActive() && BufferedData().empty() && ReceiveMore() && LooksLikeTlsRecord(BufferedData())) {
            Abort();
            throw ESockError(kTlsPortText);
        }
        ReadLn(Greeting);
    } catch (const EDeletedDuringWait&) {
        throw;
    } catch (const ETimeOutError& e) {
        restore();
        // A port that speaks TLS first waits for the client in silence.
        throw ETimeOutError(e.Message() + (TlsActive() || UseTls ? std::string(kNoGreetingText) : kSilentPortHint));
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

bool TPop3Client::MoreAfterQuit()
{
    const int timeOut = TimeOut;
    TimeOut = timeOut > 0 ? std::min(timeOut, QuitEndMs) : QuitEndMs;
    std::string line;
    try {
        ReadLn(line);  // untrusted server text
    } catch (const EDeletedDuringWait&) {
        throw;
    } catch (const Exception&) {
        line.clear();  // silent but open, or reset: nothing more was said
    }
    TimeOut = timeOut;
    return !line.empty();
}

void TPop3Client::Abort()
{
    // No QUIT: the server deletes nothing, and RETRs sent ahead are dropped.
    Cancel();
    if (Connected())
        TSocketBase::Disconnect();
    ClearInput();
    ForgetSession();
}
