/*
 * Starts xdg-open on an address through posix_spawnp, with no shell, and reopens its stdin, stdout
 * and stderr on /dev/null. It then polls waitpid every 50 ms for up to ten seconds. A child that
 * exited with 0, or one still running at the deadline, counts as success. A failed spawn, a failed
 * waitpid, a signal or a non-zero exit counts as failure.
 */
#include "cli/browser_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace {

constexpr auto kLaunchLimit = std::chrono::seconds(10);

// Pairs init with destroy, so every return path of OpenInBrowser releases the file actions, the
// early false after a failed spawn included.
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

}  // namespace

bool OpenInBrowser(const std::string& url)
{
    SpawnActions actions;
    // A browser that xdg-open starts must not hold the terminal's streams.
    posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* const argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = -1;
    // posix_spawnp searches PATH for xdg-open, and the url goes in as one argv element, so spaces
    // or shell characters in it are never split or interpreted.
    if (::posix_spawnp(&pid, argv[0], actions.Get(), nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kLaunchLimit;
    int status = 0;
    for (;;) {
        // With WNOHANG the call returns 0 while the child runs, so the loop sleeps and checks the
        // deadline instead of blocking on a browser that stays open.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            // Still at it: a browser in front of the user. Leave it be; the
            // system reaps it when tovik-cli ends.
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
