#pragma once

#include <QNetworkInformation>
#include <QObject>

// Tells when checks are worth making again, from the system bus: the machine
// woke from suspend (logind's PrepareForSleep(false)) or the network came
// back (QNetworkInformation's NetworkManager backend reporting Online after
// anything less); and whether there is no network at all (Disconnected).
//
// Either source may be missing (no system bus, no logind, no NetworkManager,
// as in a container): that source then says nothing, and the network counts
// as present. The system bus is the one QtDBus finds (DBUS_SYSTEM_BUS_ADDRESS
// where set), for QNetworkInformation's backend as for us.
//
// Lives on the main thread; its signals are emitted there.
class CWakeWatcher : public QObject
{
    Q_OBJECT

public:
    explicit CWakeWatcher(QObject* parent = nullptr);

    // Subscribes to both sources. Loading the network backend asks
    // NetworkManager for its state once, on this thread.
    void Start();

    bool IsNetworkDown() const
    {
        return m_reachability == QNetworkInformation::Reachability::Disconnected;
    }
    // Whether logind's signal and the network's state reach us (for tests
    // and the log).
    bool WatchesSleep() const { return m_bWatchesSleep; }
    bool WatchesNetwork() const { return m_bWatchesNetwork; }

signals:
    // Resumed from suspend, or the network is Online again.
    void Woke();
    // The machine is about to suspend.
    void Suspending();
    void NetworkDownChanged(bool bDown);

private slots:
    void OnPrepareForSleep(bool bSleeping);
    void OnReachabilityChanged(QNetworkInformation::Reachability reachability);

private:
    QNetworkInformation::Reachability m_reachability = QNetworkInformation::Reachability::Unknown;
    bool m_bWatchesSleep = false;
    bool m_bWatchesNetwork = false;
};
