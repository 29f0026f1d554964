#pragma once
// Desktop notifications through the session bus's notification service
// (org.freedesktop.Notifications), whatever the tray. One notification per
// key (an account): a newer one replaces the one on screen instead of
// stacking up. A click on it (its default action) comes back as activated().

#include <QObject>
#include <QString>

#include <map>

class QDBusPendingCallWatcher;

class TDesktopNotifier final : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotifier(QObject* parent = nullptr);

    // Whether a notification service runs on the session bus, or the bus
    // would start one.
    bool Available() const;

    // Sends the notification; false when no service is there to take it.
    // A service that refuses it later raises failed().
    bool Notify(int key, const QString& summary, const QString& body);

signals:
    void activated(int key);
    void failed(int key, const QString& summary, const QString& body);

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    std::map<int, uint> shown_;  // key -> the service's id of what is on screen

    void OnSent(QDBusPendingCallWatcher* call, int key, const QString& summary, const QString& body);
};
