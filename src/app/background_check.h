#pragma once
// The background new-mail check as the settings ask for it, now: made when
// check_minutes is above 0, given the new accounts and interval each time
// the window reads the settings again, and ended when check_minutes drops
// to 0. No restart is needed for any of it.

#include "accounts/host_data.h"
#include "app/new_mail_watch.h"

#include <QObject>

#include <memory>

class THalvorn;

class TBackgroundCheck final : public QObject {
    Q_OBJECT
public:
    // Base: what the settings file does not say (where the seen ids live,
    // whether a tray is there). Follows the window's accountsReloaded.
    TBackgroundCheck(THalvorn& window, TNewMailWatchSettings base);
    ~TBackgroundCheck() override;
    TBackgroundCheck(const TBackgroundCheck&) = delete;
    TBackgroundCheck& operator=(const TBackgroundCheck&) = delete;

    // check_minutes of Options: 0 ends the watch; above 0 makes it, or
    // hands it Accounts and the new interval.
    void Follow(const Tinidata& Options, const Thostdata& Accounts);

    // The watch while check_minutes is above 0; nullptr otherwise.
    TNewMailWatch* Watch() const { return watch_.get(); }

private:
    THalvorn& window_;
    TNewMailWatchSettings base_;
    std::unique_ptr<TNewMailWatch> watch_;
};
