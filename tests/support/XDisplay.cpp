#include "support/XDisplay.h"

bool CXDisplay::Start(const std::string& logDir, std::string& error)
{
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
        error = "Xvfb is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    // Xvfb writes the display number it chose on the descriptor once it is ready.
    const std::string number = m_server.StartAndReadLine(
        xvfb,
        [](int fd) {
            return std::vector<std::string>{"-displayfd",  std::to_string(fd), "-screen", "0",
                                            "1024x768x24", "-nolisten",        "tcp"};
        },
        logDir + "/xvfb.log");
    if (number.empty()) {
        error = "Xvfb did not start; see " + logDir + "/xvfb.log";
        return false;
    }
    m_strName = ":" + number;
    return true;
}
