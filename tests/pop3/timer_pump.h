#pragma once
// A poll pump for tests that press a button in the middle of a wait.

#include "platform/poll_pump.h"

#include <chrono>
#include <functional>
#include <utility>

// The poll pump with one timer: when it is due, the callback runs inside the
// wait under way, as a window's timer would.
class TimerPump final : public WaitPump {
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
    void Wake() override { inner_.Wake(); }
    void WatchIdle(int fd, std::function<void()> onReadable) override { inner_.WatchIdle(fd, std::move(onReadable)); }
    void Release(int fd) override { inner_.Release(fd); }

private:
    PollPump inner_;
    Clock::time_point due_;
    std::function<void()> fire_;
};
