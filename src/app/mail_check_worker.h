#pragma once
// Runs new-mail checks on a thread of its own, so the window never waits for
// them. Jobs arrive and results leave by queued signals; the socket waits in
// a poll() pump of this thread, never in the window's event loop.

#include "accounts/check_stop.h"
#include "accounts/host_data.h"
#include "accounts/mail_check.h"

#include <QMetaType>
#include <QObject>

#include <string>

Q_DECLARE_METATYPE(Thostrec)
Q_DECLARE_METATYPE(TMailCheckResult)

class TMailCheckWorker final : public QObject {
    Q_OBJECT
public:
    explicit TMailCheckWorker(std::string stateDirectory);

    // From any thread: ends the check under way at once and every later one.
    void StopAll() { stop_.Stop(); }

    // Runs on the worker's thread. accountIndex is handed back untouched.
    void Check(int accountIndex, const Thostrec& account);

signals:
    void checked(int accountIndex, const TMailCheckResult& result);

private:
    TSeenIdStore store_;
    CheckStop stop_;
};
