// A relay on loopback that holds every byte for a fixed time in each
// direction, so that a local server looks as far away as a real one.
//
//   bench_cli_delay_relay TARGET_PORT DELAY_MS
// Listens on a free port of 127.0.0.1, prints it on one line, and forwards
// each connection to 127.0.0.1:TARGET_PORT until it is killed. DELAY_MS each
// way: 10 gives a round trip of 20 ms.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One read's worth of bytes, paired with the steady-clock time at which they may be forwarded: the
// time they were read plus the fixed delay.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
};

// One direction of one connection: bytes read from `from`, written to `to`
// once their time has come.
struct Direction {
    // File descriptors. In a Link, each socket is `from` in one Direction and `to` in the other,
    // so closing both `from` ends closes both sockets.
    int from = -1;
    int to = -1;
    // FIFO of chunks waiting to go out. Each chunk gets the time it was read plus the same delay,
    // so due times never decrease and only the front needs checking.
    std::deque<Chunk> held;
    // Set on end of stream or a read error. From then on main stops reading this side and asks
    // poll for no events on it.
    bool readEnded = false;
    // Set once SHUT_WR has been sent to `to`, so the half-close is forwarded only once.
    bool shutDown = false;
};

struct Link {
    Direction up;    // client to server
    Direction down;  // server to client
    // A link can be closed once both directions have forwarded their end of stream. Nothing can be
    // added to `held` after that, because reading has stopped.
    bool Done() const { return up.shutDown && down.shutDown && up.held.empty() && down.held.empty(); }
};

// Blocking connect to the target on loopback. Any failure exits the whole relay with status 1,
// which drops every open link as well.
int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("bench_cli_delay_relay: connect");
        std::exit(1);
    }
    return fd;
}

// TCP_NODELAY makes small writes leave at once, so they are not held back on top of DELAY_MS.
// O_NONBLOCK lets Pull and Push run until EAGAIN without stalling the single loop.
void Setup(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what there is; false on a socket error.
void Pull(Direction& d, std::chrono::milliseconds delay)
{
    // A 256 KiB stack buffer. Each recv that returns data becomes one Chunk of exactly the bytes
    // it returned.
    char buffer[256 * 1024];
    // Reads until the socket is drained, so a single poll wake-up collects everything already
    // buffered.
    for (;;) {
        const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
        if (n > 0) {
            d.held.push_back({Clock::now() + delay, std::string(buffer, static_cast<std::size_t>(n))});
            continue;
        }
        // n == 0 means the peer closed its sending side. On EAGAIN or EINTR the function only
        // returns, and reading resumes on a later pass of the loop.
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            d.readEnded = true;
        return;
    }
}

void Push(Direction& d)
{
    // `now` is taken once, so a chunk that falls due while this loop runs waits for the next pass.
    const auto now = Clock::now();
    while (!d.held.empty() && d.held.front().due <= now) {
        std::string& bytes = d.held.front().bytes;
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would kill the process.
        const ssize_t n = ::send(d.to, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            // The socket buffer is full. The chunk stays at the front and is retried on a later
            // pass.
            if (errno == EAGAIN)
                return;
            d.held.clear();
            break;
        }
        // After a partial write only the unsent tail is kept, and the function stops because the
        // buffer is full. Example: a 1000-byte chunk of which send takes 600 leaves 400 bytes at
        // the front.
        bytes.erase(0, static_cast<std::size_t>(n));
        if (!bytes.empty())
            return;
        d.held.pop_front();
    }
    // The end of stream is passed on only after every held byte has gone out, so the peer sees EOF
    // after the data and with the same delay.
    if (d.readEnded && d.held.empty() && !d.shutDown) {
        ::shutdown(d.to, SHUT_WR);
        d.shutDown = true;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_cli_delay_relay TARGET_PORT DELAY_MS\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number. A delay of 0 forwards each chunk on the pass
    // that read it.
    const int target = std::atoi(argv[1]);
    const std::chrono::milliseconds delay(std::atoi(argv[2]));

    // The address is zeroed, so its port is 0 and the kernel picks a free port; getsockname then
    // reads the chosen port back into `address`.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("bench_cli_delay_relay: listen");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    // Flushed so that a process reading the pipe gets the port before the loop blocks in poll.
    std::fflush(stdout);

    std::vector<std::unique_ptr<Link>> links;
    for (;;) {
        // The poll set is rebuilt on every pass. Index 0 is always the listener, which is checked
        // after poll returns.
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        // -1 waits without limit while nothing is held. Otherwise the timeout is the milliseconds
        // until the earliest due chunk over all links.
        int timeout = -1;
        const auto now = Clock::now();
        for (const auto& link : links) {
            for (const Direction* d : {&link->up, &link->down}) {
                fds.push_back({d->from, static_cast<short>(d->readEnded ? 0 : POLLIN), 0});
                if (!d->held.empty()) {
                    // ceil rounds up, so poll does not wake before a chunk is due. Example: 3.2 ms
                    // left gives 4, and an overdue chunk gives a negative value that is clamped to
                    // 0.
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(d->held.front().due - now).count();
                    const int ms = wait > 0 ? static_cast<int>(wait) : 0;
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                    if (ms == 0)
                        fds.push_back({d->to, POLLOUT, 0});
                }
            }
        }
        ::poll(fds.data(), fds.size(), timeout);
        // Each accepted client gets its own new connection to the target before the loop goes on.
        if ((fds[0].revents & POLLIN) != 0) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = Connect(target);
                Setup(client);
                Setup(server);
                auto link = std::make_unique<Link>();
                link->up = {client, server, {}, false, false};
                link->down = {server, client, {}, false, false};
                links.push_back(std::move(link));
            }
        }
        // Every direction is read and flushed on every pass without looking at revents. Pull stops
        // at EAGAIN, so an idle socket costs one recv.
        for (auto& link : links) {
            for (Direction* d : {&link->up, &link->down}) {
                if (!d->readEnded)
                    Pull(*d, delay);
                Push(*d);
            }
        }
        // Finished links are closed and erased here. Their two `from` descriptors are the client
        // socket and the server socket.
        for (auto it = links.begin(); it != links.end();) {
            if ((*it)->Done()) {
                ::close((*it)->up.from);
                ::close((*it)->down.from);
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    }
}
