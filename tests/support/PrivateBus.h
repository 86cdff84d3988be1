#pragma once

#include "support/BackgroundProcess.h"

#include <string>

// A D-Bus message bus of the test's own (dbus-daemon with a configuration
// written by the test): a session bus for a notification server, or a stand-in
// for the system bus, on a socket in the test's folder. Any connection may
// own any name and monitor the bus; nothing is started on demand, so a name
// that no test program owns has no owner. Stopped when the object goes.
// Owned by the test's thread.
class CPrivateBus
{
public:
    // Starts the bus in `dir` (config, socket and log there) and waits until
    // it takes connections. False with the reason.
    bool Start(const std::string& dir, std::string& error);
    // The address to put in DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& Address() const { return m_strAddress; }

private:
    CBackgroundProcess m_daemon;
    std::string m_strAddress;
};
