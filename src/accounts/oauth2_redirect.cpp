#include "accounts/oauth2_redirect.h"

#include "accounts/oauth2_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// A browser's request line and headers fit in this; longer ones are cut off.
constexpr std::size_t kMaxRequest = 16 * 1024;
// How long one connection may take to send its request.
constexpr int kRequestLimitMs = 5000;

// Sent with status 200 to the request that ends the wait; kOtherPage goes with 404 to every other
// request.
constexpr char kDonePage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>tovik</title></head><body>"
    "<p>tovik: サインインの結果を受け取りました。このページを閉じて tovik に戻ってください。</p>"
    "<p>tovik has the result of the sign-in. You may close this page.</p></body></html>";
constexpr char kOtherPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>tovik</title></head><body>"
    "<p>tovik is waiting for a sign-in.</p></body></html>";

// Owns one accepted socket and closes it when Wait's loop iteration leaves its scope, by return or
// by exception.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

int Remaining(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Past the deadline the difference is negative and becomes 0; the upper bound keeps the cast
    // to int in range.
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

void Answer(int fd, int status, const char* page)
{
    const std::string body = page;
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                              "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" +
                              body;
    // Best effort: the socket is small and the browser reads; never wait long.
    std::size_t sent = 0;
    // A short send resumes where it stopped. On the non-blocking accepted socket a full buffer
    // shows as an error and ends the loop, and MSG_NOSIGNAL keeps a closed browser tab from
    // raising SIGPIPE.
    while (sent < reply.size()) {
        const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// The request line's target of one connection, or "" when none came in time.
// Returns Woken through woken when the pump was woken meanwhile.
std::string ReadTarget(WaitPump& pump, int fd, Clock::time_point deadline, bool& woken)
{
    std::string request;
    // Each connection gets at most kRequestLimitMs, but never past the overall deadline, so one
    // silent client cannot hold the listener for the whole sign-in.
    const Clock::time_point own = std::min(deadline, Clock::now() + std::chrono::milliseconds(kRequestLimitMs));
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            request.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        // Zero means the peer closed; any error other than a retry ends reading with what has
        // arrived, and the request-line check below judges that.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
        const WaitResult waited = pump.Wait(fd, WaitFor::Readable, Remaining(own));
        pump.Release(fd);
        if (waited == WaitResult::Woken || waited == WaitResult::Stopped) {
            woken = true;
            return {};
        }
        if (waited == WaitResult::TimedOut)
            return {};
    }
    // GET /path?query HTTP/1.1
    const std::size_t lineEnd = request.find("\r\n");
    // Example: "GET /?code=x&state=y HTTP/1.1\r\n..." gives "/?code=x&state=y"; a request cut off
    // before its first CRLF, or one of another method, gives "".
    if (lineEnd == std::string::npos || !request.starts_with("GET "))
        return {};
    const std::string line = request.substr(4, lineEnd - 4);
    return line.substr(0, line.find(' '));
}

}  // namespace

TRedirectListener::TRedirectListener()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::runtime_error(std::string("cannot listen for the sign-in: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zero-initialized port asks the system for a free one, and getsockname then reads back
    // which port was given.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        const int error = errno;
        ::close(fd_);
        throw std::runtime_error(std::string("cannot listen for the sign-in: ") + std::strerror(error));
    }
    redirectUri_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

TRedirectListener::~TRedirectListener()
{
    ::close(fd_);
}

TRedirectListener::TResult TRedirectListener::Wait(WaitPump& pump, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
            // ECONNABORTED, a client that gave up before being accepted, is skipped like a retry.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                return {End::TimedOut, {}};
            if (Clock::now() >= deadline)
                return {End::TimedOut, {}};
            const WaitResult waited = pump.Wait(fd_, WaitFor::Readable, Remaining(deadline));
            pump.Release(fd_);
            if (waited == WaitResult::Woken || waited == WaitResult::Stopped)
                return {End::Cancelled, {}};
            continue;
        }
        const Connection connection(accepted);
        bool woken = false;
        const std::string target = ReadTarget(pump, connection.Fd(), deadline, woken);
        if (woken)
            return {End::Cancelled, {}};
        const std::size_t question = target.find('?');
        const std::string path = target.substr(0, question);
        // Example: "/?code=abc&state=s" decodes to {code, abc}, {state, s} and ends the wait;
        // "/favicon.ico", or "/" without a query, falls through to the 404.
        if (path == "/" && question != std::string::npos) {
            auto query = FormDecode(target.substr(question + 1));
            const bool ends = std::any_of(query.begin(), query.end(), [](const auto& field) {
                return field.first == "code" || field.first == "error";
            });
            if (ends) {
                Answer(connection.Fd(), 200, kDonePage);
                return {End::Redirected, std::move(query)};
            }
        }
        Answer(connection.Fd(), 404, kOtherPage);
    }
}
