/*
 * Starts a private desktop under a given root. Start settles which user the children run as,
 * writes the configuration files, and hands the root to that user. It then starts dbus-daemon and
 * reads its address, starts sway headless, and waits for sway's sockets and for swaymsg to answer.
 * StartBar adds waybar after a successful Start. Every child gets its environment from
 * Environment, so helpers launched later through Run, Tree and Screenshot reach the same bus and
 * compositor. When the test runs as root, each child runs as the desktop user.
 */
#include "support/WaylandDesktop.h"

#include "support/DesktopDriver.h"
#include "support/TempHome.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A session bus like the desktop's own, except that any user may connect:
// the test's process may be root while the desktop runs as another user.
const char kBusConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@RUN@/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// One headless output of a fixed size; no Xwayland, no wallpaper, no bar of
// sway's own (waybar is started on its own when asked). A window that asks
// to be activated (xdg-activation) is shown and focused, as desktops that
// honour the request do, instead of only marked urgent.
const char kSwayConfig[] = R"(xwayland disable
output HEADLESS-1 resolution 800x480 position 0 0
output * bg #3b4252 solid_color
default_border normal 2
focus_on_window_activation focus
)";

// A bar along the top with nothing but the tray, right-aligned.
const char kBarConfig[] = R"({
  "layer": "top",
  "position": "top",
  "height": 28,
  "modules-right": ["tray"],
  "tray": { "icon-size": 22, "spacing": 6 }
}
)";

const char kBarStyle[] =
    R"(* { font-family: sans-serif; font-size: 13px; border: none; border-radius: 0; }
window#waybar { background: #2e3440; color: #eceff4; }
#tray { padding: 0 8px; }
)";

// Truncates any earlier file; the result is false when opening or writing failed.
bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    // Searching resumes after the inserted text, so a replacement that contains `what` is not
    // replaced again. With @RUN@ and /r/run, "unix:path=@RUN@/bus" becomes "unix:path=/r/run/bus".
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string Tail(const std::string& text)
{
    // Keeps only the last 2000 characters of a log for an error message.
    return text.size() <= 2000 ? text : text.substr(text.size() - 2000);
}

} // namespace

CWaylandDesktop::~CWaylandDesktop()
{
    // Stops in reverse order of starting: the bar first, as a client of both others, then sway,
    // then the bus.
    m_bar.Stop();
    m_sway.Stop();
    m_bus.Stop();
}

bool CWaylandDesktop::FindUser(std::string& error)
{
    // When not root, children keep the caller's ids and no file needs a new owner.
    if (::geteuid() != 0) {
        m_nUid = ::getuid();
        m_nGid = ::getgid();
        return true;
    }
    if (::getpwnam(kDesktopUserName) == nullptr) {
        const std::string useradd =
            FindProgram("useradd").empty() ? "/usr/sbin/useradd" : FindProgram("useradd");
        // Two tests may make it at the same time; whichever loses finds it made.
        RunProcess(useradd, {"--system", "--no-create-home", "--home-dir", "/nonexistent",
                             "--shell", "/usr/sbin/nologin", kDesktopUserName});
    }
    // This second lookup, not useradd's exit code, decides success.
    const passwd* user = ::getpwnam(kDesktopUserName);
    if (user == nullptr) {
        error = std::string("cannot make the user ") + kDesktopUserName + " (useradd)";
        return false;
    }
    m_nUid = user->pw_uid;
    m_nGid = user->pw_gid;
    return true;
}

bool CWaylandDesktop::WriteConfigurations(std::string& error) const
{
    if (!WriteFile(m_strRoot + "/bus.conf", Replace(kBusConfig, "@RUN@", m_strRuntimeDir)) ||
        !WriteFile(m_strRoot + "/sway.conf", kSwayConfig) ||
        !WriteFile(m_strRoot + "/waybar.json", kBarConfig) ||
        !WriteFile(m_strRoot + "/waybar.css", kBarStyle)) {
        error = "cannot write the desktop's configuration under " + m_strRoot;
        return false;
    }
    return true;
}

std::vector<std::string> CWaylandDesktop::Environment() const
{
    // HOME points into the root, so children keep their own settings there. The bus address is
    // empty until dbus-daemon has printed it.
    std::vector<std::string> env = {
        "HOME=" + m_strRoot + "/home",
        "XDG_RUNTIME_DIR=" + m_strRuntimeDir,
        "XDG_SESSION_TYPE=wayland",
        "XDG_CURRENT_DESKTOP=sway",
        "DBUS_SESSION_BUS_ADDRESS=" + m_strBusAddress,
        // No accessibility bus of its own for every GTK and Qt program.
        "NO_AT_BRIDGE=1",
        "QT_QPA_PLATFORM=wayland",
    };
    // Only these variables are passed on from the test's environment; the XDG homes a CTempHome
    // sets, for example, reach the children this way.
    for (const char* name :
         {"PATH", "LANG", "LC_ALL", "LC_MESSAGES", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    // The display and the IPC socket are added only once Start has found them, so the bus, started
    // earlier, gets neither.
    if (!m_strWaylandDisplay.empty())
        env.push_back("WAYLAND_DISPLAY=" + m_strWaylandDisplay);
    if (!m_strSwaySocket.empty())
        env.push_back("SWAYSOCK=" + m_strSwaySocket);
    return env;
}

bool CWaylandDesktop::StartProgram(CBackgroundProcess& process, const std::string& program,
                                   const std::vector<std::string>& args, const std::string& logPath,
                                   const std::vector<std::string>& extraEnvironment) const
{
    std::vector<std::string> env = Environment();
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    process.SetEnvironment(std::move(env));
    // Only root can switch identity; otherwise the child runs as the caller.
    if (::geteuid() == 0)
        process.SetIdentity(m_nUid, m_nGid);
    return process.Start(program, args, logPath);
}

CProcessResult CWaylandDesktop::Run(const std::string& program,
                                    const std::vector<std::string>& args) const
{
    CProcessResult result;
    // A process-wide counter gives each run its own log name.
    static int s_nRun = 0;
    const std::string log = m_strLogDir + "/run-" + std::to_string(++s_nRun) + ".log";
    CBackgroundProcess process;
    if (!StartProgram(process, program, args, log))
        return result;
    // A program still running after 60 seconds is stopped and gets the default result, as does one
    // that failed to start.
    if (!process.WaitForExit(60s)) {
        process.Stop();
        return result;
    }
    result.nExitCode = process.ExitCode();
    // strOut is the whole log the child wrote, and the log is removed afterwards.
    result.strOut = ReadWholeFile(log);
    std::filesystem::remove(log);
    return result;
}

bool CWaylandDesktop::GiveToUser(const std::string& path) const
{
    if (::geteuid() != 0)
        return true;
    std::error_code ec;
    if (::chown(path.c_str(), m_nUid, m_nGid) != 0)
        return false;
    if (!std::filesystem::is_directory(path, ec))
        return true;
    // A listing error ends the loop and makes the result false.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // lchown changes each entry itself, so a symlink inside the root is handed over without
        // touching its target.
        if (::lchown(it->path().c_str(), m_nUid, m_nGid) != 0)
            return false;
    }
    return !ec;
}

bool CWaylandDesktop::Start(const std::string& root, std::string& error, bool& swayUnavailable)
{
    // swayUnavailable is set only on the sway paths: sway is missing, failed to start, never made
    // its sockets, or does not answer. A missing user, a missing dbus-daemon or a file error
    // leaves it false.
    swayUnavailable = false;
    m_strRoot = root;
    m_strLogDir = root + "/logs";
    m_strRuntimeDir = root + "/run";
    if (!FindUser(error))
        return false;
    const std::string dbus = FindProgram("dbus-daemon");
    const std::string sway = FindProgram("sway");
    if (dbus.empty()) {
        error = "dbus-daemon is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    if (sway.empty()) {
        swayUnavailable = true;
        error = "sway is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    std::error_code ec;
    for (const std::string& dir : {m_strLogDir, m_strRuntimeDir, root + "/home"})
        std::filesystem::create_directories(dir, ec);
    ::chmod(m_strRuntimeDir.c_str(), 0700);
    if (ec || !WriteConfigurations(error))
        return false;
    // Handing over comes after the configuration is written, so those files belong to the desktop
    // user too.
    if (!GiveToUser(root)) {
        error = "cannot hand " + root + " to the desktop's user";
        return false;
    }

    // The bus starts first; sway and every later child find it through DBUS_SESSION_BUS_ADDRESS.
    m_bus.SetEnvironment(Environment());
    if (::geteuid() == 0)
        m_bus.SetIdentity(m_nUid, m_nGid);
    // dbus-daemon writes its address on the descriptor once it listens.
    const std::string address = m_bus.StartAndReadLine(
        dbus,
        [&](int fd) {
            // The lambda receives the descriptor the call reads from and tells dbus-daemon to
            // print its address there.
            return std::vector<std::string>{"--nofork", "--config-file=" + root + "/bus.conf",
                                            "--print-address=" + std::to_string(fd)};
        },
        m_strLogDir + "/dbus.log");
    // An empty line means dbus-daemon never printed an address, and the tail of its log goes into
    // the error.
    if (address.empty()) {
        error = "dbus-daemon did not start: " + Tail(ReadWholeFile(m_strLogDir + "/dbus.log"));
        return false;
    }
    m_strBusAddress = address;

    // The headless backend, software rendering and no input devices let sway run with no screen,
    // GPU or input hardware.
    if (!StartProgram(
            m_sway, sway, {"-c", root + "/sway.conf"}, m_strLogDir + "/sway.log",
            {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"})) {
        swayUnavailable = true;
        error = "sway could not be started";
        return false;
    }
    // sway announces nothing: its sockets appear in the runtime folder once
    // it serves clients.
    const bool up = CDesktopDriver::WaitUntil(
        [this] {
            // Ends the wait early when sway has died; the check after the wait tells this apart
            // from success.
            if (!m_sway.IsRunning())
                return true;
            for (const auto& entry : std::filesystem::directory_iterator(m_strRuntimeDir)) {
                const std::string name = entry.path().filename().string();
                // wayland-1 is taken and wayland-1.lock is not. The IPC socket is kept with its
                // full path, which SWAYSOCK needs.
                if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
                    m_strWaylandDisplay = name;
                if (name.rfind("sway-ipc.", 0) == 0)
                    m_strSwaySocket = entry.path().string();
            }
            return !m_strWaylandDisplay.empty() && !m_strSwaySocket.empty();
        },
        30s);
    if (!up || !m_sway.IsRunning()) {
        swayUnavailable = true;
        error = "sway did not come up: " + Tail(ReadWholeFile(m_strLogDir + "/sway.log"));
        return false;
    }
    // The sockets can exist before sway handles requests, so swaymsg is run with the full
    // environment until get_version succeeds.
    const bool answers = CDesktopDriver::WaitUntil(
        [this] {
            return Run(FindProgram("swaymsg"), {"-t", "get_version"}).nExitCode == 0;
        },
        20s);
    if (!answers) {
        swayUnavailable = true;
        error = "sway does not answer on " + m_strSwaySocket;
        return false;
    }
    return true;
}

bool CWaylandDesktop::StartBar(std::string& error)
{
    const std::string waybar = FindProgram("waybar");
    const std::string gdbus = FindProgram("gdbus");
    if (waybar.empty() || gdbus.empty()) {
        error = "waybar or gdbus is not installed (scripts/install-deps.sh installs them)";
        return false;
    }
    if (!StartProgram(m_bar, waybar,
                      {"-c", m_strRoot + "/waybar.json", "-s", m_strRoot + "/waybar.css"},
                      m_strLogDir + "/waybar.log")) {
        error = "waybar could not be started";
        return false;
    }
    // Waits until waybar has registered as a tray host with the StatusNotifierWatcher on the
    // private bus. A bar that dies ends the wait early.
    const bool hosted = CDesktopDriver::WaitUntil(
        [&] {
            if (!m_bar.IsRunning())
                return true;
            const CProcessResult r = Run(
                gdbus, {"call", "--address", m_strBusAddress, "--dest",
                        "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                        "--method", "org.freedesktop.DBus.Properties.Get",
                        "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"});
            // gdbus prints the property as a variant such as (<true>,), so finding true is enough.
            return r.nExitCode == 0 && r.strOut.find("true") != std::string::npos;
        },
        30s);
    if (!hosted || !m_bar.IsRunning()) {
        error =
            "waybar registered no tray host: " + Tail(ReadWholeFile(m_strLogDir + "/waybar.log"));
        return false;
    }
    return true;
}

std::string CWaylandDesktop::Tree() const
{
    // The tree as swaymsg prints it with -r, read back from the run's log.
    return Run(FindProgram("swaymsg"), {"-r", "-t", "get_tree"}).strOut;
}

bool CWaylandDesktop::Screenshot(const std::string& geometry, const std::string& path,
                                 const std::string& type) const
{
    const std::string grim = FindProgram("grim");
    if (grim.empty())
        return false;
    // grim writes as the desktop's user; the picture is then copied out.
    const std::string own = m_strRoot + "/grim." + type;
    // `type` is both grim's format and the extension of the temporary picture; `geometry` goes to
    // -g as given.
    if (Run(grim, {"-t", type, "-g", geometry, own}).nExitCode != 0)
        return false;
    std::error_code ec;
    std::filesystem::copy_file(own, path, std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::remove(own);
    // Only the copy decides the result; the temporary picture is removed either way.
    return !ec;
}
