/*
 * Starts the retrieve driver with fork and exec, passing its settings as arguments, and sends its
 * standard output back through a pipe. ReadLine gathers bytes in pending_ and splits them at LF
 * within a deadline. Wait polls waitpid and caches the result in status_, which stays -1 until the
 * child is reaped. Kill sends SIGKILL and then reaps the child, and the destructor does the same
 * for a driver still running before it closes the read end.
 */
#include "driver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Runs in the forked child, where only plain system calls are safe.
[[noreturn]] void StartDriver(const std::string& path, char* const* argv, int out, const DriverOptions& options)
{
    // Status 126 means setup failed before exec and 127 means exec itself failed, so Wait can tell
    // them apart from the driver's own exit codes.
    if (::dup2(out, STDOUT_FILENO) < 0)
        ::_exit(126);
    if (options.fileSizeLimit) {
        ::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG, as on a full disk
        // Setting the soft and the hard limit to the same value keeps the driver from raising the
        // limit again.
        const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(126);
    }
    // The group list and group ids are changed before the user id, because once the user id is
    // dropped the process may no longer change its groups.
    if (options.runAs) {
        const auto id = static_cast<long>(*options.runAs);
        // Raw calls: the child has one thread, and glibc's wrappers would
        // try to tell the parent's other threads.
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, id, id, id) != 0
            || ::syscall(SYS_setresuid, id, id, id) != 0)
            ::_exit(126);
    }
    ::execv(path.c_str(), argv);
    ::_exit(127);
}

}  // namespace

std::string RetrieveDriverPath() { return TOVIK_RETRIEVE_DRIVER; }

DriverProcess::DriverProcess(const DriverOptions& options)
{
    const std::string path = RetrieveDriverPath();
    // The arguments are positional: path, port, user, password, directory, mailbox, timeout. The
    // limit is added for onlyNew even when it is -1, so "new" always lands in the same place,
    // giving for example "-1 new".
    std::vector<std::string> args = {path,        std::to_string(options.port), options.user, options.password,
                                     options.dir, options.maildir, std::to_string(options.timeOutMs)};
    if (options.limit >= 0 || options.onlyNew)
        args.push_back(std::to_string(options.limit));
    if (options.onlyNew)
        args.push_back("new");
    // argv points into the strings of args, which live in this frame until after fork, so the
    // child still sees valid pointers at exec.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int fds[2];
    // O_CLOEXEC keeps both pipe ends from leaking into the exec'd driver; the standard output made
    // by dup2 has no close-on-exec flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0)
        StartDriver(path, argv.data(), fds[1], options);
    ::close(fds[1]);
    // The write end is closed in the parent, so read returns 0 once the driver and anything it
    // started have closed their copies.
    out_ = fds[0];
}

DriverProcess::~DriverProcess()
{
    // A child that has already been reaped is not signalled again.
    if (status_ < 0 && pid_ > 0)
        Kill();
    if (out_ >= 0)
        ::close(out_);
}

// A complete buffered line is returned before anything else. At end of output, an unterminated
// remainder is returned once, then nothing. An interrupted poll or read is retried, while any
// other read error counts as end of output.
std::optional<std::string> DriverProcess::ReadLine(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        if (const auto lf = pending_.find('\n'); lf != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            return line;
        }
        if (eof_) {
            if (pending_.empty())
                return std::nullopt;
            std::string line;
            line.swap(pending_);
            return line;
        }
        // The time left is computed again on every pass, so retries after EINTR do not extend the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd ready{out_, POLLIN, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(left));
        if (n < 0 && errno != EINTR)
            return std::nullopt;
        if (n <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(out_, buffer, sizeof buffer);
        if (got > 0)
            pending_.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            eof_ = true;
    }
}

std::vector<std::string> DriverProcess::ReadAll(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    std::vector<std::string> lines;
    // All reads share one deadline. Once it has passed, ReadLine still returns lines already
    // buffered, because it checks pending_ before the clock.
    while (auto line = ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))
        lines.push_back(*line);
    return lines;
}

void DriverProcess::Kill()
{
    if (status_ >= 0 || pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    // Once reaped, the status becomes 128 + 9 = 137.
    Wait(std::chrono::seconds(10));
}

int DriverProcess::Wait(std::chrono::milliseconds limit)
{
    if (status_ >= 0)
        return status_;
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // A return of 0 means the child is still running, so Wait sleeps 5 ms and polls again
        // until the deadline.
        if (done < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
