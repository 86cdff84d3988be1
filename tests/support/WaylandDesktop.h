#pragma once

#include "support/BackgroundProcess.h"
#include "support/ProcessRun.h"

#include <string>
#include <sys/types.h>
#include <vector>

// A Wayland desktop of the test's own: a private session bus (dbus-daemon),
// the sway compositor on wlroots' headless backend with the pixman renderer
// and no input devices, and, when asked, waybar with its tray module as the
// StatusNotifierItem host (waybar owns org.kde.StatusNotifierWatcher).
//
// sway refuses to run as root. When the test runs as root (as CI does), the
// desktop and every program started on it run as the unprivileged user
// "postlark-test", made when missing; otherwise as the test's own user. The
// bus lets the test's process in too, whoever it runs as. Everything lives
// under one folder the test gives and hands to that user: the runtime folder
// (mode 0700), a home, the configurations and the logs.
//
// Stopped when the object goes. Used by the test's thread.
class CWaylandDesktop
{
public:
    CWaylandDesktop() = default;
    ~CWaylandDesktop();
    CWaylandDesktop(const CWaylandDesktop&) = delete;
    CWaylandDesktop& operator=(const CWaylandDesktop&) = delete;

    // Starts the bus and sway under `root` (the test's home), which is handed with everything in it
    // to the desktop's user (the folders above it must let that user through). False with the
    // reason; `swayUnavailable` then says whether it is that sway cannot run here at all (not
    // installed, or it ends or stays silent on start).
    bool Start(const std::string& root, std::string& error, bool& swayUnavailable);
    // Starts waybar and waits until its tray host is registered.
    bool StartBar(std::string& error);

    // Starts `program` on the desktop as its user, with the desktop's
    // environment and `extraEnvironment` ("NAME=value") after it.
    bool StartProgram(CBackgroundProcess& process, const std::string& program,
                      const std::vector<std::string>& args, const std::string& logPath,
                      const std::vector<std::string>& extraEnvironment = {}) const;
    // Runs `program` to its end in the same way; its output (stdout and
    // stderr together) in strOut.
    CProcessResult Run(const std::string& program, const std::vector<std::string>& args) const;
    // Hands `path` and everything under it to the desktop's user.
    bool GiveToUser(const std::string& path) const;

    // sway's window tree, as swaymsg -t get_tree prints it (JSON).
    std::string Tree() const;
    // Takes a picture of `x,y WxH` of the screen with grim into `path`, as
    // PNG or, with `type` "ppm", as a binary PPM.
    bool Screenshot(const std::string& geometry, const std::string& path,
                    const std::string& type = "png") const;

    const std::string& BusAddress() const { return m_strBusAddress; }
    const std::string& LogDir() const { return m_strLogDir; }
    const std::string& RuntimeDir() const { return m_strRuntimeDir; }
    const std::string& WaylandDisplay() const { return m_strWaylandDisplay; }
    // The size of sway's one output.
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 480;
    // The height of waybar's bar along the top.
    static constexpr int kBarHeight = 28;
    uid_t Uid() const { return m_nUid; }
    gid_t Gid() const { return m_nGid; }

private:
    bool FindUser(std::string& error);
    bool WriteConfigurations(std::string& error) const;
    std::vector<std::string> Environment() const;

    std::string m_strRoot;
    std::string m_strLogDir;
    std::string m_strRuntimeDir;
    std::string m_strBusAddress;
    std::string m_strWaylandDisplay;
    std::string m_strSwaySocket;
    uid_t m_nUid = 0;
    gid_t m_nGid = 0;
    CBackgroundProcess m_bus;
    CBackgroundProcess m_sway;
    CBackgroundProcess m_bar;
};

// The name the test's unprivileged user has.
inline constexpr const char* kDesktopUserName = "postlark-test";
