#include "support/XDisplay.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

bool CXDisplay::Start(const std::string& logDir, std::string& error)
{
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
        error = "Xvfb is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    // Xvfb writes the display number it chose to this pipe once it is ready.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    const bool started = m_server.Start(xvfb,
                                        {"-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                         "1024x768x24", "-nolisten", "tcp"},
                                        logDir + "/xvfb.log", pipeFds[1]);
    ::close(pipeFds[1]);
    std::string number;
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
        number += c;
    }
    ::close(pipeFds[0]);
    if (number.empty()) {
        error = "Xvfb did not start; see " + logDir + "/xvfb.log";
        return false;
    }
    m_strName = ":" + number;
    return true;
}
