#include "tray/StatusNotifierHost.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// A property of the watcher; invalid without a session bus or a watcher,
// or when the watcher does not answer within a second.
QVariant WatcherProperty(QDBusConnection& bus, const QString& name)
{
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(kWatcherService).value())
        return {};
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherService << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

} // namespace

bool CStatusNotifierHost::IsRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return WatcherProperty(bus, QStringLiteral("IsStatusNotifierHostRegistered")).toBool();
}

bool CStatusNotifierHost::HasItemOfThisProcess()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Each entry is the item's bus name, then its object path: Qt registers
    // under the unique name of a connection of its own (":1.9/StatusNotifierItem").
    const QStringList items =
        WatcherProperty(bus, QStringLiteral("RegisteredStatusNotifierItems")).toStringList();
    const auto pid = static_cast<uint>(QCoreApplication::applicationPid());
    for (const QString& item : items) {
        const QString service = item.section(QLatin1Char('/'), 0, 0);
        if (!service.isEmpty() && bus.interface()->servicePid(service).value() == pid)
            return true;
    }
    return false;
}
