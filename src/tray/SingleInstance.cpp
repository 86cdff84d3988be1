/*
 * Decides at start whether this process is the first one in the session. Claim tries to own the
 * bus name and, if that fails, asks the owner to show itself. Then, with or without a bus, it
 * takes the runtime-folder lock. Show requests arrive in two ways, over the bus through Show or
 * from the lock's ShowRequested, and both are re-emitted from the event loop as ShowRequested. A
 * name that was won is released when the lock belongs to another process or when the object is
 * destroyed.
 */
#include "tray/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <cstdio>

namespace {

// How long a later start waits for the first to answer over the bus.
constexpr int kBusCallTimeoutMs = 5000;

} // namespace

CSingleInstance::CSingleInstance()
    : m_lock(CInstanceLock::RuntimeDir())
{
    // Requests that arrive through the lock also pass through Show, so they too reach
    // ShowRequested queued.
    connect(&m_lock, &CInstanceLock::ShowRequested, this, &CSingleInstance::Show);
}

CSingleInstance::~CSingleInstance()
{
    ReleaseName();
}

CSingleInstance::EClaim CSingleInstance::Claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() != nullptr) {
        // The object first, so that a start that finds the name taken can
        // always call it.
        bus.registerObject(QString::fromLatin1(kObjectPath), this,
                           QDBusConnection::ExportScriptableSlots);
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(QString::fromLatin1(kServiceName),
                                             QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        // Any reply other than ServiceRegistered counts as another instance already running: a
        // taken name, or a failed call.
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_ownsName = true;
        } else {
            // Withdraws the object registered above, because this process will not own the name.
            bus.unregisterObject(QString::fromLatin1(kObjectPath));
            if (!AskOverBus())
                std::fputs("postlark: Postlark already runs, but did not answer\n", stderr);
            return EClaim::HandedOver;
        }
    }
    // Also with a bus: a start made without one (another terminal, a
    // script) finds the lock.
    if (m_lock.Claim() == CInstanceLock::EClaim::HandedOver) {
        // Another process holds the lock, so the name won above is given up again before this
        // start ends.
        ReleaseName();
        return EClaim::HandedOver;
    }
    return EClaim::First;
}

bool CSingleInstance::AskOverBus()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
        QString::fromLatin1(kServiceName), QStringLiteral("Show"));
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kBusCallTimeoutMs);
    // An error reply and a timeout after kBusCallTimeoutMs both count as no answer.
    return reply.type() == QDBusMessage::ReplyMessage;
}

void CSingleInstance::Show()
{
    QMetaObject::invokeMethod(
        this, [this] { emit ShowRequested(); }, Qt::QueuedConnection);
}

void CSingleInstance::ReleaseName()
{
    // m_ownsName is cleared on the first release, so a later call, such as the destructor after
    // Claim, does nothing on the bus.
    if (!m_ownsName)
        return;
    m_ownsName = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    bus.interface()->unregisterService(QString::fromLatin1(kServiceName));
}
