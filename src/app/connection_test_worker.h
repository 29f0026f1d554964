#pragma once
// Runs the account dialog's connection test on a thread of its own, so that
// the dialog stays live; the socket waits in a poll() pump of that thread.
// Going away stops a test under way at once and waits for its thread.

#include "accounts/check_stop.h"
#include "accounts/connection_test.h"
#include "accounts/host_data.h"

#include <QMetaType>
#include <QObject>
#include <QThread>

#include <memory>

Q_DECLARE_METATYPE(TConnectionTestResult)

class TConnectionTester final : public QObject {
    Q_OBJECT
public:
    explicit TConnectionTester(QObject* parent = nullptr);
    ~TConnectionTester() override;
    TConnectionTester(const TConnectionTester&) = delete;
    TConnectionTester& operator=(const TConnectionTester&) = delete;

    // Ignored while a test runs.
    void Start(const Thostrec& account, int timeoutMs);
    bool Busy() const { return busy_; }

signals:
    void finished(const TConnectionTestResult& result);

private:
    void Join();

    CheckStop stop_;
    std::unique_ptr<QThread> thread_;
    bool busy_ = false;
};
