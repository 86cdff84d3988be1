#pragma once

// What the session bus says about StatusNotifierItem trays (KDE Plasma,
// GNOME's AppIndicator extension, waybar, ...): a watcher service that hosts
// register with, and items that register with the watcher. Qt's tray icon
// becomes such an item when, at its first look, the watcher has a host;
// otherwise it falls back to the X11 tray (XEmbed) or to none.
//
// Main thread only: the calls are blocking D-Bus round trips on Qt's shared
// session-bus connection, each a few milliseconds at most.
class CStatusNotifierHost
{
public:
    // True when org.kde.StatusNotifierWatcher is on the session bus and says
    // that a host is registered. False without a session bus.
    static bool IsRegistered();
    // True when an item that the watcher lists belongs to this process.
    static bool HasItemOfThisProcess();
};
