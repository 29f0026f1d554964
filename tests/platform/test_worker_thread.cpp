// The worker thread for file work: order, failures, waits that the caller
// makes through its own event loop, and jobs left at its end.

#include "platform/exception.h"
#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

void BlockingWait(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    ::poll(&ready, 1, 5000);
}

}  // namespace

TEST(WorkerThread, RunsJobsInTheOrderPostedAndTellsTheirEnd)
{
    TWorkerThread worker;
    std::vector<int> order;  // touched by the worker only until the last job has ended
    std::vector<TWorkerThread::TTicket> tickets;
    for (int i = 0; i < 50; ++i)
        tickets.push_back(worker.Post([&order, i] { order.push_back(i); }));
    AwaitJob(worker, tickets.back(), BlockingWait);
    for (const auto& ticket : tickets)
        EXPECT_TRUE(ticket.Done());
    ASSERT_EQ(order.size(), 50U);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(WorkerThread, FailureComesBackWithTheWaitOnce)
{
    TWorkerThread worker;
    TWorkerThread::TTicket failing = worker.Post([] { throw EFileError("disk full"); });
    try {
        AwaitJob(worker, failing, BlockingWait);
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), "disk full");
    }
    EXPECT_NO_THROW(AwaitJob(worker, failing, BlockingWait));
    // The worker goes on after a failed job.
    TWorkerThread::TTicket next = worker.Post([] {});
    EXPECT_NO_THROW(AwaitJob(worker, next, BlockingWait));
}

TEST(WorkerThread, WaitThatReturnsEarlyStillWaitsForTheJob)
{
    // A window's event loop may return from a wait for other reasons.
    TWorkerThread worker;
    std::atomic<bool> release{false};
    std::atomic<bool> ran{false};
    TWorkerThread::TTicket slow = worker.Post([&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ran = true;
    });
    int turns = 0;
    AwaitJob(worker, slow, [&](int) {
        if (++turns == 20)
            release = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_TRUE(ran.load());
    EXPECT_GE(turns, 20);
}

TEST(WorkerThread, JobsStillQueuedRunBeforeItEnds)
{
    std::atomic<int> ran{0};
    TWorkerThread::TTicket last;
    {
        TWorkerThread worker;
        for (int i = 0; i < 20; ++i)
            last = worker.Post([&ran] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++ran;
            });
    }
    EXPECT_EQ(ran.load(), 20);
    EXPECT_TRUE(last.Done());
    last.Block();  // ended: returns at once
}
