// A POP3 server on 127.0.0.1 for the memory benchmark: one mailbox of one
// message, made as it is sent and never held, so the server costs nothing of
// the size it serves. It answers CAPA (PIPELINING), USER, PASS, STAT, LIST,
// UIDL, RETR, DELE, NOOP, RSET and QUIT, one connection after another, until
// it is killed.
//
//   bench_memory_server SHAPE BYTES
// SHAPE: "header" (a header line of BYTES characters), "body" (a body line of
// BYTES characters) or "lines" (a body of BYTES bytes of 78-byte lines).
// Prints the port it listens on, then serves.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Message {
    std::string head;         // the text before the long part
    char fill = 'x';          // the long part: fill characters...
    std::uint64_t bytes = 0;  // ...this many of them
    bool asLines = false;     // cut into lines of 76 characters and CR LF
    std::string tail;         // the text after it

    std::uint64_t Size() const { return head.size() + bytes + tail.size(); }
};

Message MakeMessage(std::string_view shape, std::uint64_t bytes)
{
    if (shape == "header")
        return {"Subject: a long header line\r\nX-Filler: ", 'x', bytes, false, "\r\n\r\nbody\r\n"};
    if (shape == "body")
        return {"Subject: a long body line\r\n\r\nfirst\r\n", 'x', bytes, false, "\r\nlast\r\n"};
    if (shape == "lines")
        return {"Subject: over the limit\r\n\r\n", 'y', bytes / 78 * 78, true, ""};
    std::fprintf(stderr, "bench_memory_server: unknown shape %.*s\n", static_cast<int>(shape.size()), shape.data());
    std::exit(2);
}

class Client {
public:
    explicit Client(int fd) : fd_(fd) {}
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // One command line without its line end; false once the client has gone.
    bool Command(std::string& line)
    {
        for (;;) {
            const std::size_t lf = pending_.find('\n');
            if (lf != std::string::npos) {
                line = pending_.substr(0, lf);
                pending_.erase(0, lf + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string pending_;
};

bool SendMessage(Client& client, const Message& message)
{
    if (!client.Send("+OK " + std::to_string(message.Size()) + " octets\r\n") || !client.Send(message.head))
        return false;
    std::string block;
    if (message.asLines) {
        const std::string line = std::string(76, message.fill) + "\r\n";
        while (block.size() + line.size() <= 256 * 1024)
            block += line;
    } else {
        block.assign(256 * 1024, message.fill);
    }
    for (std::uint64_t left = message.bytes; left > 0;) {
        const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        if (!client.Send(std::string_view(block).substr(0, n)))
            return false;
        left -= n;
    }
    return client.Send(message.tail) && client.Send(".\r\n");
}

void Serve(Client& client, const Message& message)
{
    const std::string size = std::to_string(message.Size());
    if (!client.Send("+OK bench server ready\r\n"))
        return;
    std::string line;
    while (client.Command(line)) {
        const std::string verb = line.substr(0, line.find(' '));
        bool sent = true;
        if (verb == "CAPA")
            sent = client.Send("+OK\r\nUSER\r\nPIPELINING\r\nUIDL\r\n.\r\n");
        else if (verb == "STAT")
            sent = client.Send("+OK 1 " + size + "\r\n");
        else if (verb == "LIST")
            sent = line == "LIST" ? client.Send("+OK 1 messages\r\n1 " + size + "\r\n.\r\n")
                                  : client.Send("+OK 1 " + size + "\r\n");
        else if (verb == "UIDL")
            sent = line == "UIDL" ? client.Send("+OK\r\n1 bench-1\r\n.\r\n") : client.Send("+OK 1 bench-1\r\n");
        else if (line == "RETR 1")
            sent = SendMessage(client, message);
        else if (verb == "QUIT") {
            client.Send("+OK bye\r\n");
            return;
        } else if (verb == "USER" || verb == "PASS" || verb == "NOOP" || verb == "RSET" || line == "DELE 1")
            sent = client.Send("+OK\r\n");
        else
            sent = client.Send("-ERR not here\r\n");
        if (!sent)
            return;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_memory_server header|body|lines BYTES\n");
        return 2;
    }
    const Message message = MakeMessage(argv[1], std::strtoull(argv[2], nullptr, 10));

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("bench_memory_server");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Client client(fd);
        Serve(client, message);
    }
}
