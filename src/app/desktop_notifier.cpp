/*
 * Shows desktop notifications through the freedesktop Notifications service on the session D-Bus.
 * Notify sends its call asynchronously, and OnSent records the server's id under the caller's key
 * in shown_. The server's ActionInvoked signal is mapped back through shown_ to emit activated,
 * and NotificationClosed removes the entry. A call that fails emits failed with the same key and
 * text.
 */
#include "app/desktop_notifier.h"

#include "platform/guard.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStandardPaths>
#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
// The icon and menu entry the package installs (hicolor apps/tovik,
// applications/tovik.desktop).
const QString kIconName = u"tovik"_s;
const QString kDefaultAction = u"default"_s;
// -1 leaves the expiry time to the notification server.
constexpr int kServerDefaultTimeout = -1;

QVariantMap Hints()
{
    // desktop-entry ties the notification to the installed menu entry, and category marks it as
    // arrived mail.
    QVariantMap hints{{u"desktop-entry"_s, kIconName}, {u"category"_s, u"email.arrived"_s}};
    // Servers that look names up in their own icon paths only (dunst) find
    // the installed file by its path.
    const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                u"icons/hicolor/48x48/apps/tovik.png"_s);
    if (!file.isEmpty())
        hints.insert(u"image-path"_s, file);
    return hints;
}

}  // namespace

TDesktopNotifier::TDesktopNotifier(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kPath, kInterface, u"ActionInvoked"_s, this, SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, u"NotificationClosed"_s, this, SLOT(OnClosed(uint, uint)));
}

bool TDesktopNotifier::Available() const
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    // The service counts as available when it is running now or when the bus can start it on
    // demand.
    if (bus.interface()->isServiceRegistered(kService).value())
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService);
}

bool TDesktopNotifier::Notify(int key, const QString& summary, const QString& body)
{
    if (!Available())
        return false;
    const auto previous = shown_.find(key);
    // replaces_id 0 asks for a new notification; otherwise the earlier id updates it in place. For
    // example, key 3 shown as id 17 makes the next Notify for key 3 send 17.
    const uint replaces = previous == shown_.end() ? 0 : previous->second;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Notify"_s);
    call << u"tovik"_s << replaces << kIconName << summary << body
         << QStringList{kDefaultAction, u"表示"_s} << Hints() << kServerDefaultTimeout;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);  // owned by this
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, summary, body](QDBusPendingCallWatcher* sent) {
        RunGuarded([&] { OnSent(sent, key, summary, body); });
        sent->deleteLater();
    });
    // true means only that the call was sent; a refusal arrives later through failed.
    return true;
}

void TDesktopNotifier::OnSent(QDBusPendingCallWatcher* call, int key, const QString& summary, const QString& body)
{
    const QDBusPendingReply<uint> reply = *call;
    // After an error the key is forgotten, so the next Notify for it asks for a new notification.
    if (reply.isError()) {
        shown_.erase(key);
        emit failed(key, summary, body);
        return;
    }
    shown_[key] = reply.value();
}

void TDesktopNotifier::OnActionInvoked(uint id, const QString& action)
{
    RunGuarded([&] {
        // Only the default action counts; any other action is ignored.
        if (action != kDefaultAction)
            return;
        for (const auto& [key, shownId] : shown_)
            if (shownId == id) {
                emit activated(key);
                return;
            }
    });
}

void TDesktopNotifier::OnClosed(uint id, uint /*reason*/)
{
    // The close reason is ignored, and every key that maps to the closed id is removed.
    RunGuarded([&] { std::erase_if(shown_, [id](const auto& entry) { return entry.second == id; }); });
}
