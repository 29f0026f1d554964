#include "platform/command_output.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

using Clock = std::chrono::steady_clock;

// Reads the pipe until its writers are gone or the deadline passes; false
// when the deadline passed first.
bool ReadUntilClosed(int fd, std::string& output, std::optional<Clock::time_point> deadline)
{
    char buffer[4096];
    for (;;) {
        int waitMs = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            waitMs = static_cast<int>(left.count());
        }
        pollfd watch{fd, POLLIN, 0};
        const int ready = ::poll(&watch, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return false;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            return true;
    }
}

// Starts argv[0], found on PATH, with the given standard streams; the
// environment is ours. False when it could not be started.
bool Spawn(const std::vector<std::string>& argv, SpawnActions& actions, pid_t& pid)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return ::posix_spawnp(&pid, args[0], actions.Get(), nullptr, args.data(), environ) == 0;
}

}  // namespace

TCommandRun RunCommand(const std::vector<std::string>& argv, int limitMs)
{
    TCommandRun run;
    if (argv.empty())
        return run;
    std::optional<Clock::time_point> deadline;
    if (limitMs > 0)
        deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return run;
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);


    pid_t pid = 0;
    if (!Spawn(argv, actions, pid))
        return run;
    run.started = true;
    writeEnd.Close();

    // A helper that hangs, or leaves a child holding the pipe, is killed at
    // the limit; the caller never waits longer.
    if (!ReadUntilClosed(readEnd.Get(), run.output, deadline)) {
        run.timedOut = true;
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    pid_t waited = 0;
    // It may also close its output and go on running: the limit holds there too.
    while (deadline && !run.timedOut) {
        waited = ::waitpid(pid, &status, WNOHANG);
        if (waited != 0 && !(waited < 0 && errno == EINTR))
            break;
        if (Clock::now() >= *deadline) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
        } else {
            ::usleep(5000);
        }
    }
    if (!deadline || run.timedOut || waited == 0) {
        do
            waited = ::waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
    }
    if (waited == pid && WIFEXITED(status) && !run.timedOut) {
        run.exited = true;
        run.status = WEXITSTATUS(status);
    }
    return run;
}

std::optional<std::string> CommandOutput(const std::vector<std::string>& argv)
{
    TCommandRun run = RunCommand(argv);
    if (!run.Succeeded())
        return std::nullopt;
    return std::move(run.output);
}

bool LaunchProgram(const std::vector<std::string>& argv, int waitMs)
{
    if (argv.empty())
        return false;
    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (!Spawn(argv, actions, pid))
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int status = 0;
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (waited < 0 && errno != EINTR)
            return false;
        // Still at it at the limit: a program in front of the user. It is
        // left to run; the system reaps it when this process ends.
        if (Clock::now() >= deadline)
            return true;
        ::usleep(20000);
    }
}
