#pragma once
// A thread of its own for blocking file work (writing and syncing mail), so
// that the thread that talks to the server and runs the window goes on
// meanwhile. Jobs run one after another in the order they were posted.
//
// A job's end is seen through its ticket; ReadyFd() becomes readable each
// time a job ends, so that a wait can run inside the window's event loop
// (see WaitPump) instead of blocking it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TWorkerThread {
public:
    class TTicket {
    public:
        TTicket() = default;
        // True when there is no job or it has ended.
        bool Done() const { return !state_ || state_->done.load(std::memory_order_acquire); }
        // Blocks until the job has ended (no event loop).
        void Block() const;
        // The job's exception, once Done(); rethrown at most once.
        void Rethrow();
        bool Empty() const { return !state_; }

    private:
        friend class TWorkerThread;
        struct TState {
            std::atomic<bool> done{false};
            std::exception_ptr failure;
        };
        std::shared_ptr<TState> state_;
    };

    TWorkerThread();
    // Runs the jobs still queued, then ends the thread.
    ~TWorkerThread();
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    // The job owns whatever it touches: the poster may be gone when it runs.
    TTicket Post(std::function<void()> Job);
    int ReadyFd() const { return readyFd_; }
    // Takes the readiness, after a wait on ReadyFd() has ended.
    void TakeReady() const;

private:
    struct TJob {
        std::function<void()> run;
        std::shared_ptr<TTicket::TState> state;
    };
    void Run();

    int readyFd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<TJob> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// Waits for the ticket's job through Wait (given the ready descriptor; it
// returns when that is readable or earlier) and rethrows the job's failure.
void AwaitJob(TWorkerThread& Worker, TWorkerThread::TTicket& Ticket, const std::function<void(int)>& Wait);
