/*
 * Starts a dbus-daemon for a test. It writes a configuration that listens on a socket in `dir`,
 * authenticates with EXTERNAL and allows anyone to own any name and eavesdrop. The address the
 * daemon prints is taken as the sign that it listens. m_strAddress is set only on success, so
 * Address stays empty after a failure.
 */
#include "support/PrivateBus.h"

#include <fstream>
#include <unistd.h>

bool CPrivateBus::Start(const std::string& dir, std::string& error)
{
    const std::string daemon = FindProgram("dbus-daemon");
    if (daemon.empty()) {
        error = "dbus-daemon is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    const std::string config = dir + "/bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <listen>unix:dir="
        << dir
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    // The daemon writes its address on the descriptor once it listens.
    const std::string address = m_daemon.StartAndReadLine(
        daemon,
        [&](int fd) {
            // --nofork keeps the daemon as the child being tracked. --print-address sends the
            // address line to the descriptor `fd` that the launcher hands over.
            return std::vector<std::string>{"--config-file=" + config, "--nofork", "--nopidfile",
                                            "--print-address=" + std::to_string(fd)};
        },
        dir + "/dbus-daemon.log");
    if (address.empty()) {
        error = "dbus-daemon did not start; see " + dir + "/dbus-daemon.log";
        return false;
    }
    m_strAddress = address;
    return true;
}
