#pragma once
// Stopping a new-mail check from another thread. The check's socket waits in
// a StoppablePump; Stop() may be called from any thread and ends the wait
// under way at once: the pump cancels the socket on the check's own thread,
// so the socket's state is only ever touched there.

#include "platform/poll_pump.h"
#include "platform/socket_base.h"

#include <atomic>

class CheckStop {
public:
    // Thread-safe; the stop stays until Reset().
    void Stop()
    {
        stopped_.store(true, std::memory_order_release);
        pump_.Wake();
    }
    void Reset() { stopped_.store(false, std::memory_order_release); }
    bool Stopped() const { return stopped_.load(std::memory_order_acquire); }
    PollPump& Pump() { return pump_; }

private:
    std::atomic<bool> stopped_{false};
    PollPump pump_;
};

// The pump a checking socket runs its waits in. Once the stop is set, every
// wait cancels the socket first, so it ends with "Canceled"/"aborted".
class StoppablePump final : public WaitPump {
public:
    explicit StoppablePump(CheckStop& stop) : stop_(stop) {}
    void Attach(TSocketBase* socket) { socket_ = socket; }

    WaitResult Wait(int fd, WaitFor what, int timeoutMs) override
    {
        if (!stop_.Stopped()) {
            const WaitResult result = stop_.Pump().Wait(fd, what, timeoutMs);
            if (!stop_.Stopped())
                return result;
        }
        if (socket_ != nullptr)
            socket_->Cancel();
        return WaitResult::Woken;
    }
    void Wake() override { stop_.Pump().Wake(); }
    void WatchIdle(int fd, std::function<void()> onReadable) override
    {
        stop_.Pump().WatchIdle(fd, std::move(onReadable));
    }
    void Release(int fd) override { stop_.Pump().Release(fd); }

private:
    CheckStop& stop_;
    TSocketBase* socket_ = nullptr;
};
