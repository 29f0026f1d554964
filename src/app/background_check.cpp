/*
 * Keeps the new-mail watch in step with the settings: the constructor hooks the window's
 * accountsReloaded, and each reload hands the current options and accounts to Follow. Follow then
 * drops, updates or creates the watch, depending on check_minutes and on whether a watch already
 * exists.
 */
#include "app/background_check.h"

#include "accounts/settings.h"
#include "app/halvorn_window.h"
#include "platform/guard.h"

#include <chrono>

TBackgroundCheck::TBackgroundCheck(THalvorn& window, TNewMailWatchSettings base)
    : window_(window), base_(std::move(base))
{
    connect(&window_, &THalvorn::accountsReloaded, this, [this] {
        RunGuarded([this] {
            // Nothing is done while either IniData or HostData is null; RunGuarded wraps the step
            // so that a failure does not escape the signal.
            if (IniData != nullptr && HostData != nullptr)
                Follow(*IniData, *HostData);
        });
    });
}

TBackgroundCheck::~TBackgroundCheck() = default;

void TBackgroundCheck::Follow(const Tinidata& Options, const Thostdata& Accounts)
{
    if (Options.checkMinutes <= 0) {
        watch_.reset();
        return;
    }
    const std::chrono::milliseconds interval = std::chrono::minutes(Options.checkMinutes);
    // An existing watch gets the new accounts, interval and decode setting in place, so it is not
    // rebuilt on each reload.
    if (watch_) {
        watch_->UseSettings(Accounts, interval, Options.decode);
        return;
    }
    // A fresh watch starts from base_ and takes only the interval and decode from Options; for
    // example, checkMinutes 5 gives a 300000 ms interval.
    TNewMailWatchSettings settings = base_;
    settings.interval = interval;
    settings.decode = Options.decode;
    watch_ = std::make_unique<TNewMailWatch>(window_, Accounts, settings);
}
