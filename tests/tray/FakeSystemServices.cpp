// Stand-ins for the two system services whose signals the wake watcher
// follows, on the system bus named by DBUS_SYSTEM_BUS_ADDRESS (the tests'
// own): logind (org.freedesktop.login1), which announces suspend and resume
// with PrepareForSleep, and NetworkManager (org.freedesktop.NetworkManager),
// whose State, Connectivity and PrimaryConnection properties Qt's network
// information backend reads with GetAll and follows through
// PropertiesChanged. The test drives them through org.postlark.TestControl
// at /control: EmitPrepareForSleep(b) and SetNetwork(state, connectivity).
//
// Usage: fake_system_services STATE CONNECTIVITY   (NetworkManager's numbers)

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <cstdio>

class CNetworkManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ State)
    Q_PROPERTY(uint Connectivity READ Connectivity)
    Q_PROPERTY(QDBusObjectPath PrimaryConnection READ PrimaryConnection)

public:
    uint State() const { return m_nState; }
    uint Connectivity() const { return m_nConnectivity; }
    // No active connection: NetworkManager's "/" for none.
    QDBusObjectPath PrimaryConnection() const { return QDBusObjectPath(QStringLiteral("/")); }

    uint m_nState = 0;
    uint m_nConnectivity = 0;
};

class CControl : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.postlark.TestControl")

public:
    explicit CControl(CNetworkManager& manager)
        : m_manager(manager)
    {}

public slots:
    void EmitPrepareForSleep(bool bSleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << bSleeping;
        QDBusConnection::systemBus().send(signal);
    }

    void SetNetwork(uint state, uint connectivity)
    {
        m_manager.m_nState = state;
        m_manager.m_nConnectivity = connectivity;
        QVariantMap changed;
        changed.insert(QStringLiteral("State"), state);
        changed.insert(QStringLiteral("Connectivity"), connectivity);
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/NetworkManager"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.NetworkManager") << changed << QStringList();
        QDBusConnection::systemBus().send(signal);
    }

private:
    CNetworkManager& m_manager;
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: fake_system_services STATE CONNECTIVITY\n", stderr);
        return 2;
    }
    CNetworkManager manager;
    manager.m_nState = QString::fromLatin1(argv[1]).toUInt();
    manager.m_nConnectivity = QString::fromLatin1(argv[2]).toUInt();
    CControl control(manager);
    QObject login;

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fputs("fake_system_services: no system bus\n", stderr);
        return 1;
    }
    bus.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), &manager,
                       QDBusConnection::ExportAllProperties);
    bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &login,
                       QDBusConnection::ExportAllContents);
    bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots);
    // The control name last: once it is owned, the others are too.
    for (const char* name :
         {"org.freedesktop.login1", "org.freedesktop.NetworkManager", "org.postlark.TestControl"}) {
        if (!bus.registerService(QLatin1String(name))) {
            std::fprintf(stderr, "fake_system_services: cannot own %s\n", name);
            return 1;
        }
    }
    return QCoreApplication::exec();
}

#include "FakeSystemServices.moc"
