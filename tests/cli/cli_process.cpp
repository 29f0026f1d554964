/*
 * Starts the program with posix_spawn, with standard input and output on pipes and standard error
 * on a pipe or a pseudo-terminal. One poll loop then writes the input and reads both outputs until
 * both outputs have ended or a minute has passed. After that it reaps the child and turns its wait
 * status into one number. Fd owns each descriptor, so every early return closes the ends that were
 * opened. SplitLines and ClosedPort are small helpers for the tests.
 */
#include "cli_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// Owns one descriptor, -1 meaning none; declaring the move constructor rules out copies, so two Fd
// objects never close the same descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            Close();
            fd_ = other.Release();
        }
        return *this;
    }
    ~Fd() { Close(); }
    int Get() const { return fd_; }
    // Hands the descriptor to the caller without closing it; the move operations use this.
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Channel {
    Fd parentEnd;
    Fd childEnd;
};

// parentEnd is the write end when parentWrites and the read end otherwise. Both ends are
// close-on-exec, so the child keeps only the copies that dup2 puts on descriptors 0 to 2.
Channel MakePipe(bool parentWrites)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    return parentWrites ? Channel{Fd(fds[1]), Fd(fds[0])} : Channel{Fd(fds[0]), Fd(fds[1])};
}

// A pseudo-terminal in raw mode, so the bytes arrive as the program wrote them.
Channel MakeTerminal()
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    return {Fd(master), Fd(slave)};
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// Reads what is there; false at the end of the stream (EIO for a terminal
// whose other side has closed).
bool Drain(int fd, std::string& into)
{
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    return false;
}

}  // namespace

std::string CliPath()
{
    const char* path = std::getenv("TOVIK_CLI");
    return path != nullptr ? path : "";
}

CliRun RunCli(const std::vector<std::string>& args, const CliSetup& setup)
{
    ::signal(SIGPIPE, SIG_IGN);  // a program that stops reading its input early
    const std::string program = setup.program.empty() ? CliPath() : setup.program;
    if (program.empty()) {
        ADD_FAILURE() << "TOVIK_CLI is not set: run the tests through CTest";
        return {};
    }

    Channel in = MakePipe(true);
    Channel out = MakePipe(false);
    Channel err = setup.stderrOnTerminal ? MakeTerminal() : MakePipe(false);

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.Get(), in.childEnd.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.Get(), out.childEnd.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.Get(), err.childEnd.Get(), STDERR_FILENO);
    if (!setup.workDir.empty())
        posix_spawn_file_actions_addchdir_np(actions.Get(), setup.workDir.c_str());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        return {};
    }
    // The parent must drop its copies of the child's ends: otherwise the write ends of out and err
    // stay open here and no end of stream ever comes, so the loop would run to the deadline.
    in.childEnd.Close();
    out.childEnd.Close();
    err.childEnd.Close();
    ::fcntl(in.parentEnd.Get(), F_SETFL, O_NONBLOCK);

    CliRun run;
    std::size_t written = 0;
    // No input: closing at once gives the child end of file. Get then returns -1, and poll skips a
    // negative descriptor.
    if (setup.input.empty())
        in.parentEnd.Close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool outOpen = true;
    bool errOpen = true;
    bool timedOut = false;
    // The loop waits for both outputs to end; an input the child never read does not keep it
    // going.
    while (outOpen || errOpen) {
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{out.parentEnd.Get(), POLLIN, 0}, {err.parentEnd.Get(), POLLIN, 0},
                         {in.parentEnd.Get(), POLLOUT, 0}};
        if (!outOpen)
            fds[0].fd = -1;
        if (!errOpen)
            fds[1].fd = -1;
        // The 200 ms limit lets the deadline be checked even when the child writes nothing.
        if (::poll(fds, 3, 200) < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0)
            outOpen = Drain(out.parentEnd.Get(), run.out);
        if (fds[1].revents != 0) {
            const std::size_t before = run.err.size();
            errOpen = Drain(err.parentEnd.Get(), run.err);
            // onError receives all of standard error so far, not only the new bytes.
            if (setup.onError && run.err.size() > before)
                setup.onError(run.err);
        }
        if (fds[2].revents != 0) {
            const ssize_t sent = ::write(in.parentEnd.Get(), setup.input.data() + written, setup.input.size() - written);
            if (sent > 0)
                written += static_cast<std::size_t>(sent);
            // Closing after the last byte gives the child end of file. SIGPIPE is ignored, so a
            // child that stopped reading turns into a write error here, which also closes the
            // input.
            if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == setup.input.size())
                in.parentEnd.Close();
        }
    }
    int wstatus = 0;
    // Retries on EINTR so the child is always reaped.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        ADD_FAILURE() << "tovik-cli ran for over a minute and was killed";
    // For example, SIGKILL is signal 9, so a killed run gives 137.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run;
}

// "a\nb" gives {"a","b"}, "a\n" gives {"a"}, "\n\n" gives {"",""}, and "" gives {}.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

int ClosedPort()
{
    // Binding to port 0 makes the kernel pick a free loopback port. getsockname reads the port
    // back, and closing the socket leaves nothing listening on it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}
