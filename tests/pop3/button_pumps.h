#pragma once
// Poll pumps for tests that press a button (Abort, Cancel) in the middle of a
// wait, as a window's event loop would run its handler there.

#include "platform/poll_pump.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <utility>

// The poll pump, with Wait left to the test's pump.
class HookedPollPump : public WaitPump {
public:
    void Wake() override { inner_.Wake(); }
    void WatchIdle(int fd, std::function<void()> onReadable) override { inner_.WatchIdle(fd, std::move(onReadable)); }
    void Release(int fd) override { inner_.Release(fd); }

protected:
    PollPump inner_;
};

// One timer: when it is due, the callback runs inside the wait under way, as
// a window's timer would.
class TimerPump final : public HookedPollPump {
public:
    using Clock = std::chrono::steady_clock;
    TimerPump(Clock::time_point due, std::function<void()> fire) : due_(due), fire_(std::move(fire)) {}
    WaitResult Wait(int fd, WaitFor what, int timeoutMs) override
    {
        if (fire_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - Clock::now()).count();
            if (left <= 0) {
                std::exchange(fire_, nullptr)();
                return WaitResult::Woken;
            }
            if (timeoutMs < 0 || left < timeoutMs)
                timeoutMs = static_cast<int>(left);
        }
        return inner_.Wait(fd, what, timeoutMs);
    }

private:
    Clock::time_point due_;
    std::function<void()> fire_;
};

// Once armed, the first wait for local work (a descriptor that is not a
// socket: the mailbox's thread) runs the callback inside it first.
class LocalWaitPump final : public HookedPollPump {
public:
    explicit LocalWaitPump(std::function<void()> fire) : fire_(std::move(fire)) {}
    std::atomic<bool> armed{false};  // set from any thread
    bool Fired() const { return !fire_; }
    WaitResult Wait(int fd, WaitFor what, int timeoutMs) override
    {
        struct stat status {};
        if (armed && fire_ && ::fstat(fd, &status) == 0 && !S_ISSOCK(status.st_mode))
            std::exchange(fire_, nullptr)();
        return inner_.Wait(fd, what, timeoutMs);
    }

private:
    std::function<void()> fire_;
};
