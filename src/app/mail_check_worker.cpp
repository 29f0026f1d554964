#include "app/mail_check_worker.h"

TMailCheckWorker::TMailCheckWorker(std::string stateDirectory) : store_(std::move(stateDirectory))
{
    qRegisterMetaType<Thostrec>();
    qRegisterMetaType<TMailCheckResult>();
}

void TMailCheckWorker::Check(int accountIndex, const Thostrec& account)
{
    // CheckForNewMail reports every failure in its result; nothing escapes
    // into the thread's event loop.
    TMailCheckResult result;
    try {
        result = CheckForNewMail(account, store_, TMailCheckOptions{}, &stop_);
    } catch (...) {
        result.accountName = account.hostName;
        result.error = "the check failed";
    }
    emit checked(accountIndex, result);
}
