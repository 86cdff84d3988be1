#include "tray/TrayWatcher.h"

#include "tray/StatusNotifierHost.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <cstdint>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The code of an X11 ClientMessage event (XCB_CLIENT_MESSAGE), in the low
// seven bits of the first byte of every xcb event; the high bit marks an
// event another client sent, as the tray's MANAGER message is.
constexpr std::uint8_t kXcbClientMessage = 33;

} // namespace

CTrayWatcher::CTrayWatcher() = default;

CTrayWatcher::~CTrayWatcher()
{
    Stop();
}

bool CTrayWatcher::IsTrayAvailable()
{
    if (CStatusNotifierHost::IsRegistered())
        return QSystemTrayIcon::isSystemTrayAvailable();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return QSystemTrayIcon::isSystemTrayAvailable();
    // Wayland and the rest: a StatusNotifierItem host is the only tray.
    return false;
}

void CTrayWatcher::Start()
{
    if (m_watching)
        return;
    m_watching = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A watcher that comes (a panel starting) and each host it takes in.
        m_serviceWatcher = new QDBusServiceWatcher(kWatcherService, bus,
                                                   QDBusServiceWatcher::WatchForRegistration, this);
        connect(m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this,
                &CTrayWatcher::LookAgain);
        bus.connect(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(LookAgain()));
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    // One that came between the caller's look and now.
    LookAgain();
}

void CTrayWatcher::Stop()
{
    if (!m_watching)
        return;
    m_watching = false;
    if (m_filterInstalled && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    m_filterInstalled = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.disconnect(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                       QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(LookAgain()));
    delete m_serviceWatcher;
    m_serviceWatcher = nullptr;
}

void CTrayWatcher::LookAgain()
{
    m_lookQueued = false;
    if (!m_watching || !IsTrayAvailable())
        return;
    Stop();
    emit TrayAppeared();
}

bool CTrayWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    (void)result;
    // Any client message may be the tray's MANAGER message: they are rare
    // (window manager protocols), so each makes one look at the selection,
    // after Qt has handled the event itself. The event is never taken.
    if (eventType != "xcb_generic_event_t" || message == nullptr || m_lookQueued)
        return false;
    const auto code = *static_cast<const std::uint8_t*>(message);
    if ((code & 0x7f) == kXcbClientMessage) {
        m_lookQueued = true;
        QMetaObject::invokeMethod(this, &CTrayWatcher::LookAgain, Qt::QueuedConnection);
    }
    return false;
}
