#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QDBusServiceWatcher;

// Whether the desktop has a tray for the icon now, and word when one comes.
//
// Two kinds count: a StatusNotifierItem host registered with the watcher on
// the session bus (KDE Plasma, GNOME with the AppIndicator extension, waybar,
// the other Wayland panels), and on X11 the XEmbed tray. Neither is polled:
// the watcher announces each host it registers (StatusNotifierHostRegistered)
// and its own arrival on the bus, and an X11 tray that takes the tray
// selection tells every client with a MANAGER message on the root window.
//
// Lives on the main thread.
class CTrayWatcher : public QObject, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    CTrayWatcher();
    ~CTrayWatcher() override;

    // True when the icon would be seen now. Qt decides once per run, at its
    // first look, whether its tray icon is a StatusNotifierItem: only when a
    // host is registered at that moment. So Qt is asked only once a host is
    // there, or on X11, where the XEmbed tray is the other way; a host that
    // comes after that first look on X11 is reached through the X11 tray,
    // which hosts there usually offer too.
    static bool IsTrayAvailable();

    // Begins to listen; TrayAppeared follows once a tray is there. Listening
    // ends with the first TrayAppeared.
    void Start();
    bool IsWatching() const { return m_watching; }

signals:
    void TrayAppeared();

private slots:
    void LookAgain();

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void Stop();

    bool m_watching = false;
    bool m_filterInstalled = false;
    bool m_lookQueued = false;
    QDBusServiceWatcher* m_serviceWatcher = nullptr;
};
