/*
 * Runs posted jobs one at a time, in posting order, on one background thread. Post queues each job
 * with its ticket's shared state under the mutex and signals wake_. Run records the job's
 * exception, marks it done and adds to an eventfd counter that event loops can wait on. AwaitJob
 * waits on that descriptor and drains it until the ticket is done.
 */
#include "platform/worker_thread.h"

#include "platform/exception.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

void TWorkerThread::TTicket::Block() const
{
    if (state_)
        state_->done.wait(false, std::memory_order_acquire);
}

void TWorkerThread::TTicket::Rethrow()
{
    if (state_ && state_->done.load(std::memory_order_acquire) && state_->failure)
        std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

TWorkerThread::TWorkerThread() : readyFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (readyFd_ < 0)
        throw Exception(std::string("Cannot start a worker: ") + std::strerror(errno));
    thread_ = std::thread([this] { Run(); });
}

TWorkerThread::~TWorkerThread()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    ::close(readyFd_);
}

TWorkerThread::TTicket TWorkerThread::Post(std::function<void()> Job)
{
    TTicket ticket;
    ticket.state_ = std::make_shared<TTicket::TState>();
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(Job), ticket.state_});
    }
    wake_.notify_one();
    return ticket;
}

void TWorkerThread::TakeReady() const
{
    std::uint64_t count = 0;
    // The descriptor is non-blocking, so this read returns at once: it resets the counter to zero,
    // or fails when nothing is pending. Only an interrupted read is retried.
    while (::read(readyFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void TWorkerThread::Run()
{
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(mutex_);
            // The predicate stays true while jobs remain, even after stopping_ is set, so queued
            // jobs still run before the thread returns.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;  // stopping, and nothing left to do
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job.run();
        } catch (...) {
            job.state->failure = std::current_exception();
        }
        job.run = nullptr;  // what it owned goes before its end is told
        // The release store pairs with the acquire loads in Done, Block and Rethrow, so a thread
        // that sees done also sees failure.
        job.state->done.store(true, std::memory_order_release);
        job.state->done.notify_all();
        const std::uint64_t one = 1;
        // Each ended job adds one to the counter, but several ends can be read at once as one, so
        // AwaitJob checks Done again after each wait.
        while (::write(readyFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

void AwaitJob(TWorkerThread& Worker, TWorkerThread::TTicket& Ticket, const std::function<void(int)>& Wait)
{
    // The readiness is taken before the job is looked at again, so an end
    // told meanwhile is never missed.
    while (!Ticket.Done()) {
        Wait(Worker.ReadyFd());
        Worker.TakeReady();
    }
    Ticket.Rethrow();
}
