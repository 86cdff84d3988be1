#pragma once

#include "support/BackgroundProcess.h"
#include "support/PrivateBus.h"

#include <string>

// The real GNOME Keyring (gnome-keyring-daemon, its Secret Service part
// only) on a session bus of the test's own, with its keyrings in the test's
// data folder (XDG_DATA_HOME, as CTempHome sets it): started with the login
// keyring made and unlocked from a password the test gives it on standard
// input. DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR point at the private
// bus and a folder in `dir` while the object lives, and are put back after.
// No prompter runs on that bus: a keyring that must be unlocked by a person
// stays locked (gnome-keyring dismisses the prompt at once).
// Owned by the test's thread.
class CKeyringDaemon
{
public:
    CKeyringDaemon() = default;
    ~CKeyringDaemon();
    CKeyringDaemon(const CKeyringDaemon&) = delete;
    CKeyringDaemon& operator=(const CKeyringDaemon&) = delete;

    // Starts the bus (when not yet started) and the daemon in `dir`, and
    // waits until the daemon owns org.freedesktop.secrets on it. False with
    // the reason.
    bool Start(const std::string& dir, std::string& error);
    // Only the bus: a session without a keyring.
    bool StartBusOnly(const std::string& dir, std::string& error);
    // Ends the daemon (the bus stays) and waits until its name is gone.
    bool StopDaemon();

    // Locks the login keyring, as a screen lock or the user would; then
    // unlocks it again with its password, without a prompt (gnome-keyring's
    // own interface for that). False when the daemon refused.
    bool LockLogin();
    bool UnlockLogin();

    static constexpr const char* kPassword = "keyring password of the test";

private:
    bool StartBus(const std::string& dir, std::string& error);
    bool WaitForOwner(bool owned);

    CPrivateBus m_bus;
    CBackgroundProcess m_daemon;
    std::string m_dir;
    bool m_busStarted = false;
    std::string m_oldBus;
    std::string m_oldRuntime;
    bool m_hadBus = false;
    bool m_hadRuntime = false;
};
