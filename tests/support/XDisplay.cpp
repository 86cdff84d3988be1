#include "support/XDisplay.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Whether an X server accepts connections on the socket of display `number`.
bool AcceptsClients(int number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool accepted =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return accepted;
}

} // namespace

bool CXDisplay::Start(const std::string& logDir, std::string& error)
{
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
        error = "Xvfb is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    // The display number is ours to choose, away from the low numbers and
    // spread by process: left to itself, Xvfb takes the lowest free number,
    // and a display that another test is just closing can look free while
    // its old server still removes the socket files, leaving the new server
    // unreachable. A number whose lock file is there is in use.
    const int first = 100 + static_cast<int>(::getpid() % 800);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int number = 100 + (first - 100 + attempt * 37) % 800;
        if (::access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
            continue;
        // Xvfb writes the display number on the descriptor once it is ready;
        // it ends at once when another server took the number meanwhile.
        const std::string ready = m_server.StartAndReadLine(
            xvfb,
            [number](int fd) {
                // -noreset: the tests' tools come and go, and the server
                // need not start afresh each time its last client leaves.
                return std::vector<std::string>{":" + std::to_string(number),
                                                "-displayfd",
                                                std::to_string(fd),
                                                "-screen",
                                                "0",
                                                "1024x768x24",
                                                "-nolisten",
                                                "tcp",
                                                "-noreset"};
            },
            logDir + "/xvfb.log");
        if (ready == std::to_string(number) && AcceptsClients(number)) {
            m_strName = ":" + ready;
            return true;
        }
        m_server.Stop();
    }
    error = "Xvfb did not start; see " + logDir + "/xvfb.log";
    return false;
}
