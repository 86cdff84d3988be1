#include "tray/WakeWatcher.h"

#include <QDBusConnection>

CWakeWatcher::CWakeWatcher(QObject* parent)
    : QObject(parent)
{}

void CWakeWatcher::Start()
{
    // The service name makes QtDBus take the signal only from logind itself
    // (whoever owns the name now or later), not from any client of the bus.
    m_bWatchesSleep = QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(OnPrepareForSleep(bool)));

    // Only NetworkManager's backend: it reads the system's own view of the
    // connection. Without it the network counts as present and no tick is
    // passed over.
    if (!QNetworkInformation::loadBackendByName(u"networkmanager"))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (info == nullptr || !info->supports(QNetworkInformation::Feature::Reachability))
        return;
    m_bWatchesNetwork = true;
    m_reachability = info->reachability();
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            &CWakeWatcher::OnReachabilityChanged);
}

void CWakeWatcher::OnPrepareForSleep(bool bSleeping)
{
    // True just before the suspend, false after the resume.
    if (bSleeping)
        emit Suspending();
    else
        emit Woke();
}

void CWakeWatcher::OnReachabilityChanged(QNetworkInformation::Reachability reachability)
{
    using Reachability = QNetworkInformation::Reachability;
    const Reachability previous = m_reachability;
    m_reachability = reachability;
    const bool wasDown = previous == Reachability::Disconnected;
    const bool isDown = reachability == Reachability::Disconnected;
    if (wasDown != isDown)
        emit NetworkDownChanged(isDown);
    if (reachability == Reachability::Online && previous != Reachability::Online)
        emit Woke();
}
