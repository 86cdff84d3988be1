#include "support/PrivateBus.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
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
    // The daemon writes its address to this pipe once it listens.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    const bool started = m_daemon.Start(daemon,
                                        {"--config-file=" + config, "--nofork", "--nopidfile",
                                         "--print-address=" + std::to_string(pipeFds[1])},
                                        dir + "/dbus-daemon.log", pipeFds[1]);
    ::close(pipeFds[1]);
    std::string address;
    while (started) {
        pollfd fd = {pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, 20000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char c;
        if (::read(pipeFds[0], &c, 1) != 1 || c == '\n')
            break;
        address += c;
    }
    ::close(pipeFds[0]);
    if (address.empty()) {
        error = "dbus-daemon did not start; see " + dir + "/dbus-daemon.log";
        return false;
    }
    m_strAddress = address;
    return true;
}
