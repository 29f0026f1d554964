/*
 * A line-oriented TCP client, optionally over TLS, whose blocking calls wait inside a nested event
 * loop run by a WaitPump, so the window keeps working. Connect resolves the host (literal
 * addresses at once, names on a helper thread), tries each address without blocking and may run a
 * handshake. Incoming bytes collect in buf_ between begin_ and end_, filled by ReceiveSome; ReadLn
 * takes whole lines, and ReceiveMore with Consume lets a caller take raw bytes. Every wait goes
 * through WaitOn, which uses lifeline_ and generation_ to notice a handler that deleted the object
 * or closed the socket meanwhile. Between operations an idle watch notices a server hang-up, and
 * Cancel sets a flag and wakes the pump.
 */
#include "platform/socket_base.h"

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// Large reads keep the number of system calls per megabyte small.
constexpr std::size_t kReadChunk = 256 * 1024;
// ClearInput's stack buffer: one call discards at most this many bytes.
constexpr std::size_t kDiscardChunk = 64 * 1024;
}

struct TSocketBase::Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Owner is not used; without a pump the shared default pump serves.
TSocketBase::TSocketBase(TComponent* /*Owner*/, WaitPump* pump)
    : pump_(pump ? pump : &DefaultWaitPump())
{
}

TSocketBase::~TSocketBase()
{
    // Set first so that closing raises no OnDisconnect and status reports reach no handler while
    // the object is being destroyed.
    destroying_ = true;
    CloseSocket(false);
}

// --- status and small helpers ------------------------------------------------

void TSocketBase::StatusMessage(int Level, const std::string& Text)
{
    // A higher level is more detailed: with ReportLevel 4, "Resolving host" (4) is kept and
    // "Connecting" (8) is dropped, and status_ stays unchanged.
    if (Level > ReportLevel)
        return;
    status_ = Text;
    if (destroying_ || !OnStatus)
        return;
    try {
        OnStatus(this, Text);
    } catch (...) {
        // A status report must never break the operation that made it.
    }
}

TSocketBase::Clock::time_point TSocketBase::WaitDeadline() const
{
    // A TimeOut of zero or less means no limit: the max() deadline makes WaitOn wait on the pump
    // with -1.
    return TimeOut > 0 ? Clock::now() + std::chrono::milliseconds(TimeOut) : Clock::time_point::max();
}

void TSocketBase::WaitReadable(std::optional<Clock::time_point>& Deadline)
{
    // The caller keeps Deadline across waits, so every wait of one read shares one limit instead
    // of each getting the whole TimeOut.
    if (!Deadline)
        Deadline = WaitDeadline();  // the clock is read only when a wait comes
    const WaitEnd end = WaitOn(fd_, WaitFor::Readable, *Deadline);
    if (end == WaitEnd::TimedOut) {
        // WaitOn's time-out path calls Abort, which sets cancelRequested_; clearing it keeps the
        // next operation from aborting at once.
        cancelRequested_ = false;
        throw ETimeOutError("Socket readln aborted: no reply within " + WaitLimitText(TimeOut));
    }
    if (end == WaitEnd::Canceled)
        ThrowReadAborted();
}

void TSocketBase::ThrowReadAborted()
{
    cancelRequested_ = false;
    throw EAbortError("Socket readln aborted");
}

void TSocketBase::ThrowSocketError(int errnoValue)
{
    throw ESockError(SocketErrorText(errnoValue));
}

TSocketBase::WaitEnd TSocketBase::WaitOn(int fd, WaitFor what, Clock::time_point deadline)
{
    // Connect and CloseSocket bump generation_, so a changed value means this object's socket was
    // closed or replaced by a handler during the wait; this is checked only when waiting on fd_,
    // not on a lookup pipe or a socket still connecting.
    const std::uint64_t generation = generation_;
    const bool ownSocket = fd == fd_;
    const Lifeline::Watch life(lifeline_);
    for (;;) {
        if (cancelRequested_)
            return WaitEnd::Canceled;
        if (ownSocket && (generation != generation_ || fd_ < 0))
            return WaitEnd::Closed;
        int ms = -1;
        if (deadline != Clock::time_point::max()) {
            // Rounding up makes 0.3 ms left wait 1 ms; rounding down would read it as an expired
            // deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            ms = left > 0 ? static_cast<int>(left) : 0;
        }
        const WaitResult result = ms == 0 ? WaitResult::TimedOut : pump_->Wait(fd, what, ms);
        // Checked before any member is touched, because a handler may have deleted this object.
        if (!life.Alive())
            throw EDeletedDuringWait();
        if (result == WaitResult::Stopped) {
            // The application is quitting: end like a time-out, without a goodbye.
            Abort();
            return WaitEnd::Canceled;
        }
        if (cancelRequested_)
            return WaitEnd::Canceled;
        if (ownSocket && (generation != generation_ || fd_ < 0))
            return WaitEnd::Closed;
        if (result == WaitResult::Ready)
            return WaitEnd::Ready;
        // A result that is neither Ready nor a time-out past the deadline, such as Woken, goes
        // round again, and the next turn waits for what time is left.
        if (result == WaitResult::TimedOut && Clock::now() >= deadline) {
            Abort();
            return WaitEnd::TimedOut;
        }
    }
}

// --- name lookup ---------------------------------------------------------------

std::vector<TSocketBase::Address> TSocketBase::ResolveHost()
{
    // OnInvalidHost is asked at most once per call; when it reports handled, the lookup is
    // retried, with Host as it then stands.
    bool askedForHelp = false;
    for (;;) {
        std::vector<Address> addresses;
        // Literal addresses need no lookup and never wait.
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // AI_NUMERICHOST makes getaddrinfo fail at once for a name, which then goes to LookUp.
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(Port);
        if (!Host.empty() && getaddrinfo(Host.c_str(), port.c_str(), &hints, &found) == 0) {
            for (const addrinfo* a = found; a; a = a->ai_next) {
                Address address;
                std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
                address.length = a->ai_addrlen;
                addresses.push_back(address);
            }
            freeaddrinfo(found);
        } else if (!Host.empty()) {
            addresses = LookUp(WaitDeadline());
            if (!addresses.empty())
                Raise(OnHostResolved, this);
        }
        if (!addresses.empty())
            return addresses;
        if (OnInvalidHost && !askedForHelp) {
            askedForHelp = true;
            bool handled = false;
            OnInvalidHost(handled);
            if (handled)
                continue;
        }
        // Reached too with an empty Host.
        throw ESockError("Null Remote Address");
    }
}

namespace {
// One name lookup on a thread of its own, so the window never freezes on a
// slow resolver. The job outlives an abandoned wait: the thread owns a share.
struct LookupJob {
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> done{false};
    std::vector<std::pair<sockaddr_storage, socklen_t>> result;

    ~LookupJob()
    {
        if (wakeRead >= 0)
            close(wakeRead);
        if (wakeWrite >= 0)
            close(wakeWrite);
    }
};
}  // namespace

std::vector<TSocketBase::Address> TSocketBase::LookUp(Clock::time_point deadline)
{
    StatusMessage(4, "Resolving host");
    // The thread holds its own share of the job, so if this wait throws, the thread still writes
    // into a live job and pipe, and whichever side lets go last closes both ends.
    auto job = std::make_shared<LookupJob>();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        ThrowSocketError(errno);
    job->wakeRead = fds[0];
    job->wakeWrite = fds[1];

    // Host and Port are copied for the same reason: the object may be gone before the thread ends.
    std::thread([job, host = Host, port = std::to_string(Port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) {
            for (const addrinfo* a = found; a; a = a->ai_next) {
                sockaddr_storage storage{};
                std::memcpy(&storage, a->ai_addr, a->ai_addrlen);
                job->result.emplace_back(storage, a->ai_addrlen);
            }
            freeaddrinfo(found);
        }
        // The release store pairs with the acquire load below, so result is complete whenever done
        // reads true.
        job->done.store(true, std::memory_order_release);
        const char one = 1;
        // The byte only wakes the wait; done is what the loop trusts, and since the pipe is never
        // drained it stays readable after this.
        [[maybe_unused]] const ssize_t ignored = write(job->wakeWrite, &one, 1);
    }).detach();

    while (!job->done.load(std::memory_order_acquire)) {
        const WaitEnd end = WaitOn(job->wakeRead, WaitFor::Readable, deadline);
        if (end == WaitEnd::TimedOut)
            throw ESockError("Host Lookup Timed Out");
        if (end == WaitEnd::Canceled)
            throw ESockError("Host Lookup Canceled");
    }
    std::vector<Address> addresses;
    for (const auto& [storage, length] : job->result) {
        Address address;
        address.storage = storage;
        address.length = length;
        addresses.push_back(address);
    }
    return addresses;
}

// --- connect and close ------------------------------------------------------------

void TSocketBase::Connect()
{
    StatusMessage(8, "Connecting");
    if (connected_)
        throw ESockError("Already connected");
    // A cancel left over from an earlier operation would otherwise end this connect at once.
    cancelRequested_ = false;
    const std::vector<Address> addresses = ResolveHost();

    // One deadline covers every address tried and the handshake.
    const Clock::time_point deadline = WaitDeadline();
    for (const Address& address : addresses) {
        // A non-blocking socket makes connect answer EINPROGRESS, so the wait runs through the
        // pump.
        const int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        bool established = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0;
        if (!established && errno == EINPROGRESS) {
            WaitEnd end = WaitEnd::Canceled;
            try {
                end = WaitOn(fd, WaitFor::Writable, deadline);
            } catch (const EDeletedDuringWait&) {
                // The object is gone, so only the local descriptor is closed.
                close(fd);
                throw;
            }
            if (end != WaitEnd::Ready) {
                // The pump lets go of fd before it is closed, so no watch outlives the descriptor
                // number.
                pump_->Release(fd);
                close(fd);
                Raise(OnConnectionFailed, this);
                if (end == WaitEnd::TimedOut)
                    throw ETimeOutError("Connection Timed out: no answer from the server within " +
                                        WaitLimitText(TimeOut));
                throw ESockError("Connection Canceled");
            }
            int error = 0;
            socklen_t length = sizeof error;
            // Once writable, SO_ERROR tells how the connect ended; any error moves on to the next
            // address.
            established = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        pump_->Release(fd);
        if (!established) {
            close(fd);
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::unique_ptr<TlsSession> session;
        if (UseTls) {
            try {
                session = std::make_unique<TlsSession>(fd, Host, VerifyPeer, CaFile);
                Handshake(*session, fd, deadline);
            } catch (const EDeletedDuringWait&) {
                session.reset();  // locals only: this socket is gone
                close(fd);
                throw;
            } catch (...) {
                session.reset();
                pump_->Release(fd);
                close(fd);
                throw;
            }
        }
        tls_ = std::move(session);
        fd_ = fd;
        // The new generation tells WaitOn calls from before this connect that they are stale.
        ++generation_;
        connected_ = true;
        peerClosed_ = false;
        closedAtEof_ = false;
        DropBuffered();
        // From now on a hang-up between operations is noticed.
        StartIdleWatch();
        return;
    }
    Raise(OnConnectionFailed, this);
    throw ESockError("Connection Failed");
}

namespace {

// What is left on fd after a failed handshake reads as a line of text: the
// rest of a greeting whose first bytes the TLS layer took for a record.
bool PlainTextWaiting(int fd)
{
    char bytes[256];
    // MSG_PEEK leaves the bytes in place. Only printable ASCII, CR and LF pass, and one LF at
    // least is needed: "+OK ready\r\n" counts, a binary record does not.
    const ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (got <= 0)
        return false;
    bool lineEnd = false;
    for (ssize_t i = 0; i < got; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n')
            lineEnd = true;
        else if (c != '\r' && (c < 0x20 || c > 0x7e))
            return false;
    }
    return lineEnd;
}

}  // namespace

void TSocketBase::Handshake(TlsSession& session, int fd, Clock::time_point deadline)
{
    StatusMessage(4, "TLS handshake");
    // Reset on each handshake, so the flag describes only the latest failure.
    plainInsteadOfTls_ = false;
    try {
        RunHandshake(session, fd, deadline);
    } catch (const ETimeOutError&) {
        // A time-out is passed on without looking for plain text.
        throw;
    } catch (const ESockError&) {
        plainInsteadOfTls_ = PlainTextWaiting(fd);
        throw;
    }
}

void TSocketBase::RunHandshake(TlsSession& session, int fd, Clock::time_point deadline)
{
    // Each step of the session says what it needs next; the loop waits for that and stops when it
    // asks for nothing.
    for (TlsSession::Want want = session.Handshake(); want != TlsSession::Want::Nothing; want = session.Handshake()) {
        const WaitEnd end = WaitOn(fd, want == TlsSession::Want::Read ? WaitFor::Readable : WaitFor::Writable, deadline);
        if (end == WaitEnd::TimedOut)
            throw ETimeOutError("Connection Timed out: the TLS handshake did not end within " + WaitLimitText(TimeOut));
        if (end != WaitEnd::Ready)
            throw ESockError("Connection Canceled");
    }
}

void TSocketBase::StartTls()
{
    if (fd_ < 0)
        ThrowSocketError(ENOTSOCK);
    if (tls_)
        throw ESockError("TLS is already on");
    // Bytes that came before the handshake were not protected: never use them.
    DropBuffered();
    try {
        auto session = std::make_unique<TlsSession>(fd_, Host, VerifyPeer, CaFile);
        Handshake(*session, fd_, WaitDeadline());
        tls_ = std::move(session);
    } catch (const EDeletedDuringWait&) {
        throw;
    } catch (...) {
        // Any failure other than the object being deleted closes the connection and raises
        // OnDisconnect.
        CloseSocket(true);
        throw;
    }
}

bool TSocketBase::CloseSocket(bool raiseEvent)
{
    if (fd_ < 0)
        return false;
    // The pump ends any wait on this descriptor, and the bumped generation makes that wait report
    // Closed.
    pump_->Release(fd_);
    tls_.reset();
    close(fd_);
    fd_ = -1;
    idleWatching_ = false;
    ++generation_;
    connected_ = false;
    peerClosed_ = false;
    DropBuffered();
    if (raiseEvent && !destroying_)
        Raise(OnDisconnect, this);
    return true;
}

void TSocketBase::Disconnect()
{
    StatusMessage(8, "Disconnecting");
    // Cleared so that reads after an explicit disconnect throw instead of returning an empty line.
    closedAtEof_ = false;
    if (tls_)
        tls_->Shutdown();
    CloseSocket(true);
}

void TSocketBase::Abort()
{
    // Cancelling first ends any wait still running.
    Cancel();
    if (connected_)
        Disconnect();
    ClearInput();
}

void TSocketBase::Cancel()
{
    StatusMessage(8, "Canceling");
    cancelRequested_ = true;
    // Waking the pump ends the nested waits, and WaitOn then sees cancelRequested_.
    pump_->Wake();
}

void TSocketBase::CheckConnection()
{
    StatusMessage(8, "Checking Connection");
    if (!connected_ && OnConnectionRequired) {
        bool handled = false;
        OnConnectionRequired(handled);
        // Handled alone is not enough: the handler must actually have connected.
        if (handled && connected_)
            return;
    }
    if (!connected_)
        throw Exception("Not Connected");
}

// --- reading -------------------------------------------------------------------------

TSocketBase::Received TSocketBase::ReceiveSome()
{
    // At least kReadChunk bytes stay free at the end: first unread bytes move to the start, then
    // the buffer grows. Example: cap 256K, begin 200K, end 256K compacts to end 56K, leaving 200K
    // free, so newCap is max(312K, 384K) = 384K.
    if (cap_ - end_ < kReadChunk) {
        if (begin_ > 0) {
            std::memmove(buf_.get(), buf_.get() + begin_, Buffered());
            end_ -= begin_;
            begin_ = 0;
        }
        if (cap_ - end_ < kReadChunk) {
            // Grown by half at a time: read-ahead may hold megabytes.
            const std::size_t newCap = std::max(end_ + kReadChunk, cap_ + cap_ / 2);
            auto bigger = std::make_unique_for_overwrite<char[]>(newCap);
            if (end_ > 0)
                std::memcpy(bigger.get(), buf_.get(), end_);
            buf_ = std::move(bigger);
            cap_ = newCap;
        }
    }
    const long n = tls_ ? ReadTls() : ReadPlain();
    if (n > 0) {
        end_ += static_cast<std::size_t>(n);
        return Received::Data;
    }
    if (n == 0) {
        peerClosed_ = true;
        return Received::Eof;
    }
    // A negative count means nothing is there yet.
    return Received::WouldBlock;
}

long TSocketBase::ReadPlain()
{
    for (;;) {
        const ssize_t n = recv(fd_, buf_.get() + end_, cap_ - end_, MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        // errno is saved before CloseSocket, whose calls may change it.
        const int error = errno;
        // A reset is the server hanging up too: the connection is gone.
        CloseSocket(true);
        ThrowSocketError(error);
    }
}

long TSocketBase::ReadTls()
{
    TlsSession::Want want;
    try {
        return tls_->Read(buf_.get() + end_, cap_ - end_, want);
    } catch (const ESockError&) {
        CloseSocket(true);
        throw;
    }
}

void TSocketBase::ReadLn(std::string& Line)
{
    StatusMessage(8, "ReadLn");
    Line.clear();
    // The clock starts when the read first has to wait: most lines are
    // already buffered, and reading the clock for each would cost.
    std::optional<Clock::time_point> deadline;
    // Across reads the LF search starts where the last one stopped: after 1000 bytes without LF
    // and 500 more, memchr starts at 1000.
    std::size_t scanned = 0;  // bytes of the buffer known to hold no LF
    for (;;) {
        if (cancelRequested_)
            ThrowReadAborted();
        if (Buffered() > scanned) {
            const char* start = buf_.get() + begin_;
            if (const void* lf = std::memchr(start + scanned, '\n', Buffered() - scanned)) {
                const std::size_t length = static_cast<const char*>(lf) - start + 1;
                // The length includes the LF, which Line keeps.
                if (length > kMaxLine)
                    break;
                Line.assign(start, length);
                begin_ += length;
                // An emptied buffer lets the next read start at offset 0 without a move.
                if (begin_ == end_)
                    DropBuffered();
                if (IdleWatchWanted())
                    StartIdleWatch();
                return;
            }
            scanned = Buffered();
        }
        if (Buffered() > kMaxLine)
            break;
        if (fd_ < 0) {
            // After a clean end of stream every later read returns an empty Line.
            if (closedAtEof_)
                return;  // the server has gone and everything was read
            ThrowSocketError(ENOTSOCK);
        }
        if (peerClosed_) {
            if (Buffered() > 0) {
                // A last line without its LF: hand it out as it is.
                Line.assign(buf_.get() + begin_, Buffered());
                DropBuffered();
                return;
            }
            // The call after the unterminated last line closes the socket and returns an empty
            // Line.
            closedAtEof_ = true;
            CloseSocket(true);
            return;
        }
        const Received got = ReceiveSome();
        if (got == Received::Data) {
            // Reads that never wait still let the window repaint; this throws if a handler deleted
            // the object.
            Breathe();
            continue;
        }
        // ReceiveSome has set peerClosed_, which the next turn handles.
        if (got == Received::Eof)
            continue;
        WaitReadable(deadline);
    }
    // The line is longer than we accept. The rest of the stream is out of
    // step with the dialogue, so the connection is closed.
    CloseSocket(true);
    throw ESockError("Line too long: the server sent more than 65536 bytes without a line end");
}

void TSocketBase::Writeln(const std::string& Text)
{
    StatusMessage(8, "Writeln");
    // CR LF is appended.
    Write(Text + "\r\n");
}

void TSocketBase::Write(const std::string& data)
{
    // A pending cancel stops a send before any byte goes and is cleared, so it aborts one
    // operation only.
    if (cancelRequested_) {
        cancelRequested_ = false;
        throw EAbortError("Socket send aborted");
    }
    if (fd_ < 0)
        ThrowSocketError(ENOTSOCK);
    if (tls_) {
        WriteTls(data);
        return;
    }
    std::optional<Clock::time_point> deadline;
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of a signal.
        const ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitToSend(WaitFor::Writable, deadline);
            continue;
        }
        const int error = errno;
        if (error == EPIPE || error == ECONNRESET)
            CloseSocket(true);
        ThrowSocketError(error);
    }
}

void TSocketBase::WriteTls(const std::string& data)
{
    std::optional<Clock::time_point> deadline;
    std::size_t sent = 0;
    while (sent < data.size()) {
        TlsSession::Want want;
        long n = 0;
        try {
            n = tls_->Write(data.data() + sent, data.size() - sent, want);
        } catch (const ESockError&) {
            CloseSocket(true);
            throw;
        }
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // A TLS write may need to read first; want says which readiness to wait for.
        WaitToSend(want == TlsSession::Want::Read ? WaitFor::Readable : WaitFor::Writable, deadline);
    }
}

void TSocketBase::WaitToSend(WaitFor what, std::optional<Clock::time_point>& deadline)
{
    // A full send buffer waits like a read: the window goes on, Abort and the
    // time-out end the wait. The clock starts at the first block.
    if (!deadline)
        deadline = WaitDeadline();
    const WaitEnd end = WaitOn(fd_, what, *deadline);
    if (end == WaitEnd::TimedOut) {
        cancelRequested_ = false;
        throw ETimeOutError("Socket send aborted: the server took no data within " + WaitLimitText(TimeOut));
    }
    if (end == WaitEnd::Canceled) {
        cancelRequested_ = false;
        throw EAbortError("Socket send aborted");
    }
    // Closed means a handler closed or replaced the socket during the wait.
    if (end == WaitEnd::Closed)
        ThrowSocketError(ENOTSOCK);
}

void TSocketBase::Breathe()
{
    const Lifeline::Watch life(lifeline_);
    pump_->Breathe();
    if (!life.Alive())
        throw EDeletedDuringWait();
}

void TSocketBase::WaitForLocalWork(int fd)
{
    const Lifeline::Watch life(lifeline_);
    // -1: no time limit.
    const WaitResult result = pump_->Wait(fd, WaitFor::Readable, -1);
    if (!life.Alive())
        throw EDeletedDuringWait();
    if (result == WaitResult::Stopped) {
        // The application is quitting: the event loop turns no more.
        pollfd ready{fd, POLLIN, 0};
        ::poll(&ready, 1, -1);
    }
}

void TSocketBase::Transaction(const std::string& Command, std::string& Reply)
{
    StatusMessage(8, "Transaction");
    Writeln(Command);
    ReadLn(Reply);
    // The reply is reported at level 1, so even the tersest report level above zero sees it.
    StatusMessage(1, Reply);
}

void TSocketBase::ClearInput() noexcept
{
    StatusMessage(8, "Clearing Input");
    DropBuffered();
    // Raw bytes taken from under a TLS session would break it.
    if (fd_ < 0 || tls_)
        return;
    char sink[kDiscardChunk];
    // A single non-blocking receive: bytes beyond kDiscardChunk, or bytes arriving later, stay.
    [[maybe_unused]] const ssize_t ignored = recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
}

bool TSocketBase::InputPending() const
{
    if (Buffered() > 0 || peerClosed_)
        return true;
    if (fd_ < 0)
        return false;
    pollfd ready{fd_, POLLIN | POLLRDHUP, 0};
    while (poll(&ready, 1, 0) < 0) {
        if (errno != EINTR)
            return true;  // cannot tell: count it as something come
    }
    // POLLRDHUP counts a hang-up; any reported event, error included, counts as input.
    return ready.revents != 0;
}

bool TSocketBase::ReceiveMore(std::optional<Clock::time_point>* Deadline)
{
    StatusMessage(8, "ReadLn");
    std::optional<Clock::time_point> ownDeadline;
    // A caller that passes its own deadline shares one limit over several calls; otherwise each
    // call starts its own.
    std::optional<Clock::time_point>& deadline = Deadline != nullptr ? *Deadline : ownDeadline;
    for (;;) {
        if (cancelRequested_)
            ThrowReadAborted();
        if (fd_ < 0) {
            if (closedAtEof_)
                return false;
            ThrowSocketError(ENOTSOCK);
        }
        if (peerClosed_) {
            closedAtEof_ = true;
            CloseSocket(true);
            return false;
        }
        const Received got = ReceiveSome();
        if (got == Received::Data) {
            Breathe();
            // A handler run by the pump may have closed or aborted under us.
            if (cancelRequested_)
                ThrowReadAborted();
            if (fd_ < 0)
                ThrowSocketError(ENOTSOCK);
            return true;
        }
        if (got == Received::Eof)
            continue;
        WaitReadable(deadline);
    }
}

void TSocketBase::Consume(std::size_t Count)
{
    // Count is clamped to the bytes buffered.
    begin_ += std::min(Count, Buffered());
    if (begin_ == end_)
        DropBuffered();
    if (IdleWatchWanted())
        StartIdleWatch();
}

// --- noticing a hang-up while idle --------------------------------------------------

bool TSocketBase::IdleWatchWanted() const
{
    // After a hang-up the watch is wanted again once the last buffered byte
    // is taken: at EOF the socket stays readable, so the next idle turn closes
    // it. Otherwise a hang-up that came with the last reply went unnoticed.
    return !idleWatching_ && fd_ >= 0 && (!peerClosed_ || Buffered() == 0);
}

void TSocketBase::StartIdleWatch()
{
    idleWatching_ = true;
    // The pump keeps the callback until WatchIdle with nullptr or Release(fd) in CloseSocket drops
    // it.
    pump_->WatchIdle(fd_, [this] { OnIdleReadable(); });
}

void TSocketBase::StopIdleWatch()
{
    idleWatching_ = false;
    pump_->WatchIdle(fd_, nullptr);
}

void TSocketBase::OnIdleReadable()
{
    if (fd_ < 0)
        return;
    // Consume and ReadLn restart the watch through IdleWatchWanted once the data is taken.
    if (Buffered() >= kMaxLine) {
        // Unasked-for data piles up; stop listening until someone reads it.
        StopIdleWatch();
        return;
    }
    try {
        // Data or nothing: the bytes wait in the buffer for the next read.
        if (ReceiveSome() != Received::Eof)
            return;
    } catch (const ESockError&) {
        // ReadPlain and ReadTls close the socket before throwing.
        return;  // already closed, OnDisconnect raised
    }
    // With nothing unread the socket closes now; with data unread the watch stops, since at EOF
    // the socket stays readable and would fire each turn, and reads drain what is left.
    if (Buffered() == 0) {
        closedAtEof_ = true;
        CloseSocket(true);
    } else {
        StopIdleWatch();
    }
}
