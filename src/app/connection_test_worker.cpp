/*
 * Each Start runs TestConnection on a new QThread and posts the result back as finished. busy_
 * refuses a second start until that result arrives. Destruction signals stop_ and then waits for
 * the thread.
 */
#include "app/connection_test_worker.h"

TConnectionTester::TConnectionTester(QObject* parent) : QObject(parent)
{
    // The result type is registered so that it can travel through queued signals.
    qRegisterMetaType<TConnectionTestResult>();
}

TConnectionTester::~TConnectionTester()
{
    // Stopping before the wait ends a running test at once instead of leaving its socket waits to
    // time out.
    stop_.Stop();
    Join();
}

void TConnectionTester::Join()
{
    if (thread_) {
        thread_->wait();
        thread_.reset();
    }
}

void TConnectionTester::Start(const Thostrec& account, int timeoutMs)
{
    if (busy_)
        return;
    // The previous thread has already posted its result but may still be ending; it is waited for
    // and freed here.
    Join();
    busy_ = true;
    stop_.Reset();
    thread_.reset(QThread::create([this, account, timeoutMs] {
        TConnectionTestResult result;
        try {
            result = TestConnection(account, timeoutMs, stop_);
        } catch (...) {
            result.detail = "the test failed";
        }
        // Delivered on the dialog's thread; dropped if the tester is gone.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                busy_ = false;
                emit finished(result);
            },
            Qt::QueuedConnection);
    }));
    thread_->start();
}
