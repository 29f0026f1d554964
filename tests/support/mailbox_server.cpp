/*
 * Runs the fake POP3 server of the header on one thread. The constructor binds a loopback listener
 * and a stop pipe, then starts Run. Run accepts a single connection and lets Serve read commands
 * line by line and hand each to Answer; when the talk ends, Finish marks it done. State holds
 * everything: only the server thread touches fd, pending, chunks, eof and lingering, while
 * arrivals, retrSent, deleted, quit and finished are shared with the test's thread under mutex.
 * Every wait on the socket is also given stopRead, the pipe the destructor writes to before
 * joining, and an Answer that returns false ends the connection.
 */
#include "support/mailbox_server.h"

#include "support/script_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

// Owned through a shared_ptr by MailboxServer. The thread gets a raw pointer, which stays valid
// because the destructor joins the thread before state_ goes away.
struct MailboxServer::State {
    std::vector<std::string> messages;
    MailboxFaults faults;
    UniqueFd listener;
    UniqueFd stopRead;
    UniqueFd stopWrite;
    int port = 0;
    std::thread thread;

    // Guards the fields from here down to finished. messages and faults are set before the thread
    // starts and only read afterwards, so they go unlocked.
    mutable std::mutex mutex;
    std::condition_variable finishedChanged;
    std::vector<Arrival> arrivals;
    // RETR number to the time its whole response was handed to the socket; only SendMessage adds
    // entries.
    std::map<int, Clock::time_point> retrSent;
    // Numbers of the messages DELE answered with +OK; they leave the mailbox only once quit is
    // set.
    std::set<int> deleted;
    bool quit = false;
    bool finished = false;

    // The connection: bytes read and not yet cut into lines, with the time
    // each read came in.
    int fd = -1;
    std::string pending;
    // Ends rise, and the last one equals pending.size() after each read, so every byte of pending
    // lies in some chunk and a line can take the time of the read that brought its LF.
    std::vector<std::pair<std::size_t, Clock::time_point>> chunks;  // end offset in pending, time
    bool eof = false;

    void Run();
    void Serve();
    bool ReadLine(std::string& line, Clock::time_point& at);
    // Pauses, still taking in (and timing) what the client sends meanwhile.
    void PauseReading(std::chrono::milliseconds pause);
    // Silence: reads (and records) until the client gives up.
    void ReadUntilClientCloses();
    bool Send(const std::string& bytes);
    bool Answer(const std::string& command);
    // Set only by DELE at hangUpAtDele; Serve checks it after Answer returns false.
    bool lingering = false;  // the hang-up reads what comes after it
    bool SendMessage(int n);
    void Finish()
    {
        const std::lock_guard lock(mutex);
        finished = true;
        finishedChanged.notify_all();
    }
};

namespace {

// Byte-stuffs a message for a multi-line reply: a '.' that starts a line gets a second one, so no
// line of the message can pass for the closing '.'. Only LF starts a line, so ".a\r\n.b" becomes
// "..a\r\n..b".
std::string Stuffed(const std::string& message)
{
    std::string out;
    out.reserve(message.size() + 64);
    bool lineStart = true;
    for (const char c : message) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

UniqueFd Listen(int* port)
{
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener.Get() < 0 || ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Get(), 1) != 0 ||
        ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("MailboxServer: ") + std::strerror(errno));
    *port = ntohs(address.sin_port);
    return listener;
}

}  // namespace

// Everything Run needs is set up before the thread starts; the stop pipe is non-blocking so the
// destructor's write cannot block.
MailboxServer::MailboxServer(std::vector<std::string> messages, MailboxFaults faults) : state_(std::make_shared<State>())
{
    state_->messages = std::move(messages);
    state_->faults = faults;
    state_->listener = Listen(&state_->port);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("MailboxServer: pipe2");
    state_->stopRead = UniqueFd(fds[0]);
    state_->stopWrite = UniqueFd(fds[1]);
    State* state = state_.get();
    state_->thread = std::thread([state] { state->Run(); });
}

// Writes one byte to the stop pipe, whose read end every wait of the thread is given, then joins.
// The write is retried only on EINTR; a pipe that is already full already holds a byte.
MailboxServer::~MailboxServer()
{
    const char stop = 1;
    while (::write(state_->stopWrite.Get(), &stop, 1) < 0 && errno == EINTR) {
    }
    if (state_->thread.joinable())
        state_->thread.join();
}

int MailboxServer::Port() const { return state_->port; }

std::vector<MailboxServer::Arrival> MailboxServer::Arrivals() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->arrivals;
}

MailboxServer::Clock::time_point MailboxServer::RetrSent(int n) const
{
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->retrSent.find(n);
    // Max stands for a RETR whose response was never stamped: refused, silent, hung up, cut, or
    // never asked for.
    return found == state_->retrSent.end() ? Clock::time_point::max() : found->second;
}

// Indexes are 0-based and message numbers 1-based, hence i + 1. Until QUIT is answered Ok, no
// deletion applies and every message comes back.
std::vector<std::string> MailboxServer::Mailbox() const
{
    const std::lock_guard lock(state_->mutex);
    std::vector<std::string> left;
    for (std::size_t i = 0; i < state_->messages.size(); ++i)
        if (!state_->quit || !state_->deleted.count(static_cast<int>(i + 1)))
            left.push_back(state_->messages[i]);
    return left;
}

// The predicate form copes with spurious wake-ups and returns at once if finished is already set;
// Finish runs even when no client connected.
bool MailboxServer::WaitFinished(std::chrono::milliseconds limit)
{
    std::unique_lock lock(state_->mutex);
    return state_->finishedChanged.wait_for(lock, limit, [this] { return state_->finished; });
}

// The listener is closed right after the one accept, so a second client cannot connect. When
// AcceptOne yields no socket, Serve is skipped but Finish still runs, so WaitFinished can return
// true.
void MailboxServer::State::Run()
{
    UniqueFd socket = AcceptOne(listener.Get(), stopRead.Get());
    listener.Reset();
    if (socket.Get() >= 0) {
        fd = socket.Get();
        Serve();
    }
    Finish();
}

// The greeting goes first. Each line is recorded with its arrival time before onCommand and the
// answer, so Arrivals includes even the command that ended the connection.
void MailboxServer::State::Serve()
{
    if (!Send("+OK mailbox ready\r\n"))
        return;
    std::string line;
    Clock::time_point at;
    while (ReadLine(line, at)) {
        {
            const std::lock_guard lock(mutex);
            arrivals.push_back({line, at});
        }
        if (faults.onCommand)
            faults.onCommand(line);
        if (!Answer(line)) {
            if (lingering) {
                // Hang up as a server does that closes with commands still
                // unread: its output ends whole (FIN, not a reset), and what
                // the client sent meanwhile is read and thrown away.
                ::shutdown(fd, SHUT_WR);
                // This drain does not record the lines it reads in arrivals.
                while (ReadLine(line, at)) {
                }
            }
            return;
        }
    }
}

// Returns the next line without its LF or a CR just before it, with at set to the time of the read
// that brought the LF. For example, pending "USER a\r\nPA" with chunks {(10, t1)}: the LF is at 7,
// and chunk end 10 > 7 gives t1. The line is "USER a", and pending becomes "PA" with chunks {(2,
// t1)}. Full lines already buffered still come out after end of stream; false comes at end of
// stream with no full line left, on a wait that does not end Ok, or on a read error.
bool MailboxServer::State::ReadLine(std::string& line, Clock::time_point& at)
{
    for (;;) {
        const std::size_t lf = pending.find('\n');
        if (lf != std::string::npos) {
            for (const auto& [end, time] : chunks)
                if (end > lf) {
                    at = time;
                    break;
                }
            line = pending.substr(0, lf > 0 && pending[lf - 1] == '\r' ? lf - 1 : lf);
            pending.erase(0, lf + 1);
            std::vector<std::pair<std::size_t, Clock::time_point>> left;
            for (const auto& [end, time] : chunks)
                if (end > lf + 1)
                    left.emplace_back(end - lf - 1, time);
            chunks = std::move(left);
            return true;
        }
        if (eof)
            return false;
        char buffer[65536];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            pending.append(buffer, static_cast<std::size_t>(got));
            chunks.emplace_back(pending.size(), Clock::now());
        } else if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            eof = true;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // kScriptIdleLimit bounds how long a silent client is waited for before giving up.
            if (WaitForFd(fd, POLLIN, stopRead.Get(), kScriptIdleLimit) != IoResult::Ok)
                return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

// Unlike the drain after a lingering hang-up, each line read here is recorded in arrivals.
void MailboxServer::State::ReadUntilClientCloses()
{
    std::string line;
    Clock::time_point at;
    while (ReadLine(line, at)) {
        const std::lock_guard lock(mutex);
        arrivals.push_back({line, at});
    }
}

// Keeps reading so the client's bytes get their true arrival times in chunks, not the time the
// pause ends; ReadLine cuts them into lines later. A wait that ends without data just loops until
// the deadline, and on end of stream the rest of the pause is still slept out, so the pause keeps
// its length.
void MailboxServer::State::PauseReading(std::chrono::milliseconds pause)
{
    const auto until = Clock::now() + pause;
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        // Rounding up keeps the wait from becoming 0 ms while time is left, which would spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        if (WaitForFd(fd, POLLIN, stopRead.Get(), left) != IoResult::Ok)
            continue;
        char buffer[65536];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            pending.append(buffer, static_cast<std::size_t>(got));
            chunks.emplace_back(pending.size(), Clock::now());
        } else if (got == 0) {
            eof = true;
            std::this_thread::sleep_until(until);
            return;
        }
    }
}

// Sends all of bytes or returns false. MSG_NOSIGNAL turns a write to a closed peer into an error
// instead of SIGPIPE, and a full socket buffer is waited on with the same idle limit as reads.
bool MailboxServer::State::Send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitForFd(fd, POLLOUT, stopRead.Get(), kScriptIdleLimit) != IoResult::Ok)
                return false;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

// The +OK line gives the message's own size, before stuffing. cutRetr is checked first; the split
// for message 1 then takes precedence over extraAfterRetr.
bool MailboxServer::State::SendMessage(int n)
{
    const std::string response =
        "+OK " + std::to_string(messages[static_cast<std::size_t>(n - 1)].size()) + " octets\r\n" +
        Stuffed(messages[static_cast<std::size_t>(n - 1)]) + ".\r\n";
    // substr stops at the response's end, so a cutAt past it sends the whole response and still
    // closes. Returning false ends the connection without stamping retrSent.
    if (n == faults.cutRetr) {
        if (!Send(response.substr(0, faults.cutAt)))
            return false;
        if (faults.silentAfterCut)
            ReadUntilClientCloses();
        return false;  // closes
    }
    bool ok = true;
    // The first half is sent, PauseReading times what the client sends meanwhile, then the rest
    // goes; the second Send is skipped if the first failed.
    if (n == 1 && faults.firstResponsePause.count() > 0) {
        const std::size_t half = response.size() / 2;
        ok = Send(response.substr(0, half));
        PauseReading(faults.firstResponsePause);
        ok = ok && Send(response.substr(half));
    } else {
        ok = Send(n == faults.extraAfterRetr ? response + faults.extraLine + "\r\n" : response);
    }
    // Stamped after the last Send, whether or not it succeeded.
    const std::lock_guard lock(mutex);
    retrSent[n] = Clock::now();
    return ok;
}

// Commands are matched by verb in a fixed order. A number that is missing, not numeric or outside
// 1..count makes valid false. So LIST with no number or a bad one gets the full listing. RETR,
// DELE and TOP with a bad number, CAPA without pipelining, and any other verb get "-ERR unknown
// command". A false return ends the connection.
bool MailboxServer::State::Answer(const std::string& command)
{
    const std::string verb = command.substr(0, command.find(' '));
    const std::string argument = command.size() > verb.size() ? command.substr(verb.size() + 1) : "";
    const int count = static_cast<int>(messages.size());
    int n = 0;
    try {
        // stoi reads the leading number, so "TOP 2 0" gives 2; its invalid_argument or
        // out_of_range is caught as std::exception.
        n = argument.empty() ? 0 : std::stoi(argument);
    } catch (const std::exception&) {
        n = 0;
    }
    const bool valid = n >= 1 && n <= count;
    if (verb == "USER" || verb == "PASS")
        return Send("+OK\r\n");
    if (verb == "STAT" && !faults.statLine.empty())
        return Send(faults.statLine + "\r\n");
    if (verb == "STAT") {
        std::size_t bytes = 0;
        for (const std::string& m : messages)
            bytes += m.size();
        return Send("+OK " + std::to_string(count) + " " + std::to_string(bytes) + "\r\n");
    }
    if (verb == "CAPA" && faults.pipelining)
        return Send("+OK capability list follows\r\nUSER\r\nPIPELINING\r\nUIDL\r\n.\r\n");
    if (verb == "LIST" && valid)
        return Send("+OK " + std::to_string(n) + " " + std::to_string(messages[static_cast<std::size_t>(n - 1)].size()) + "\r\n");
    // Only the header and the blank line after it are sent, whatever line count the command asks
    // for; a message with no blank line goes whole.
    if (verb == "TOP" && valid) {
        const std::string& message = messages[static_cast<std::size_t>(n - 1)];
        const std::size_t blank = message.find("\r\n\r\n");
        const std::string header = blank == std::string::npos ? message : message.substr(0, blank + 4);
        return Send("+OK\r\n" + Stuffed(header) + ".\r\n");
    }
    if (verb == "NOOP")
        return Send("+OK\r\n");
    if (verb == "LIST") {
        std::string reply = "+OK " + std::to_string(count) + " messages\r\n";
        for (int i = 1; i <= count; ++i)
            reply += std::to_string(i) + " " + std::to_string(messages[static_cast<std::size_t>(i - 1)].size()) + "\r\n";
        return Send(reply + ".\r\n");
    }
    // The faults are checked in this order, so a message named by several of them gets the first.
    if (verb == "RETR" && valid) {
        if (n == faults.hangUpAtRetr)
            return false;
        if (n == faults.refuseRetr)
            return Send("-ERR no such message\r\n");
        // No answer, and the connection stays open; the next command is answered as usual.
        if (n == faults.silentRetr)
            return true;
        return SendMessage(n);
    }
    if (verb == "DELE" && valid) {
        // lingering makes Serve shut down its write side and drain the input instead of just
        // returning.
        if (n == faults.hangUpAtDele) {
            lingering = true;
            return false;
        }
        if (n == faults.refuseDele)
            return Send("-ERR cannot delete\r\n");
        // Neither a refusal nor a custom answer marks the message as deleted.
        if (n == faults.deleAnswer)
            return Send(faults.deleAnswerLine + "\r\n");
        {
            const std::lock_guard lock(mutex);
            deleted.insert(n);
        }
        return Send(n == faults.extraAfterDele ? "+OK marked\r\n" + faults.extraLine + "\r\n" : "+OK marked\r\n");
    }
    // RSET drops every mark, so a QUIT after it deletes nothing.
    if (verb == "RSET") {
        if (faults.refuseRset)
            return Send("-ERR not here\r\n");
        {
            const std::lock_guard lock(mutex);
            deleted.clear();
        }
        return Send("+OK\r\n");
    }
    // beforeQuit goes out first, so the client reads it as QUIT's reply. Only the Ok case sets
    // quit, which makes Mailbox apply the marks; it is set before "+OK bye" is sent, so the
    // deletions stand even if that send fails. Every case returns false and so ends the
    // connection.
    if (verb == "QUIT") {
        if (!faults.beforeQuit.empty() && !Send(faults.beforeQuit + "\r\n"))
            return false;
        switch (faults.quitAnswer) {
        case MailboxFaults::QuitAnswer::Ok:
            break;
        case MailboxFaults::QuitAnswer::Refused:
            Send("-ERR cannot commit\r\n");
            return false;
        case MailboxFaults::QuitAnswer::Silent:
            ReadUntilClientCloses();
            return false;
        case MailboxFaults::QuitAnswer::HangUp:
            return false;
        }
        {
            const std::lock_guard lock(mutex);
            quit = true;
        }
        Send("+OK bye\r\n");
        return false;
    }
    return Send("-ERR unknown command\r\n");
}
