#pragma once
// The background new-mail check: every few minutes each account is checked
// in turn on a worker thread; what is new goes to a desktop notification
// (Qt's own balloon where no notification service runs) and shows in the
// tray icon, its badge and tooltip, or in the window's title where there is
// no tray. While the tray icon shows, closing the window hides it; "終了" in
// the tray menu ends the program. When the tray goes away, a hidden window
// comes back.

#include "accounts/host_data.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class TDesktopNotifier;
class THalvorn;
class TMailCheckWorker;
struct TMailCheckResult;

struct TNewMailWatchSettings {
    std::chrono::milliseconds interval{std::chrono::minutes(1)};
    std::string stateDirectory;         // empty: the seen-id store's default
    std::optional<bool> trayAvailable;  // nullopt: ask the system, now and then (tests pretend)
    TDecodeMode decode = TDecodeMode::All;  // Subjects as the subject list shows them
};

class TNewMailWatch final : public QObject {
    Q_OBJECT
public:
    // accounts: the account table as read now, copied: the worker never
    // reads the window's globals (UseSettings hands it a newer one). The
    // first round starts at once.
    TNewMailWatch(THalvorn& window, const Thostdata& accounts, TNewMailWatchSettings settings);
    ~TNewMailWatch() override;
    TNewMailWatch(const TNewMailWatch&) = delete;
    TNewMailWatch& operator=(const TNewMailWatch&) = delete;

    // The settings were read again: checks from now on use these accounts,
    // this interval and this decoding. A check under way is let finish and
    // its result dropped; a new round starts at once. An account keeps its
    // count of new mail while its name stays.
    void UseSettings(const Thostdata& accounts, std::chrono::milliseconds interval, TDecodeMode decode);
    std::chrono::milliseconds Interval() const { return settings_.interval; }

    // Starts a round of checks unless one runs ("今すぐ確認").
    void CheckNow();
    // Shows the main window with account index (1-based) chosen ("表示",
    // a click on the icon or the notification); 0 keeps the choice.
    void ShowWindow(int accountIndex);
    // Stops the checks at once and ends the program ("終了").
    void Quit();

    // The tray came or went: a window hidden in it comes back.
    void SetTrayAvailable(bool available);

    bool TrayShown() const;
    QMenu& Menu() const { return *menu_; }
    QString ToolTip() const { return toolTip_; }
    QIcon TrayIcon() const;

signals:
    // A check found mail not seen before (not sent for an account's first check).
    void newMail(int accountIndex, const QString& accountName, const QStringList& subjects);
    // A check of the account ended, whatever it found.
    void accountChecked(int accountIndex);
    void checkRequested(int accountIndex, const Thostrec& account);
    // A notification went to the desktop (or Qt's balloon).
    void notificationShown(const QString& summary, const QString& body);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct AccountState {
        QString name;
        int pending = 0;       // new messages since the user last looked
        bool countOnly = false;
        QString error;         // the last check's failure; empty when it worked
        bool revokedTold = false;  // the sign-in was revoked, and the notification said so
    };

    THalvorn& window_;
    Thostdata accounts_;
    TNewMailWatchSettings settings_;
    QThread thread_;
    std::unique_ptr<TMailCheckWorker> worker_;
    QTimer* const timer_;
    QMenu* menu_;  // owned by menuOwner_
    std::unique_ptr<QMenu> menuOwner_;
    QSystemTrayIcon* const tray_;
    TDesktopNotifier* const notifier_;
    bool trayAvailable_ = false;
    std::map<int, AccountState> states_;
    std::deque<int> queue_;
    bool roundRunning_ = false;  // a check was asked for and has not answered
    bool answerOutdated_ = false;  // ... and it was asked for accounts since replaced
    bool toldHowToQuit_ = false;
    bool quitting_ = false;
    int lastNotified_ = 0;
    QString toolTip_;

    void NameAccounts();
    void CheckNext();
    void OnChecked(int accountIndex, const TMailCheckResult& result);
    void Notify(int accountIndex, const QString& name, int count, const QStringList& subjects);
    void ShowNotification(int key, const QString& summary, const QString& body);
    void ShowBalloon(const QString& summary, const QString& body);
    void ShowState();
    void StopWorker();
};
