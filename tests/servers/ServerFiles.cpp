/*
 * Helpers for starting the real test servers: they write throw-away files with a given mode, pick
 * the last lines of a log for a failure message, read a server's first line over loopback to tell
 * whether it is up, search for a server executable, and pause between probes. Each function stands
 * alone and shares no state.
 */
#include "servers/ServerFiles.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

bool WriteFile(const std::string& strPath, const std::string& strContent, mode_t nMode)
{
    // Truncation replaces any earlier content, and binary mode writes the bytes unchanged.
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file << strContent;
    file.close();
    // The stream is tested after close(), so a failed write or close counts as failure, and chmod
    // runs only when the stream is still good.
    return file && chmod(strPath.c_str(), nMode) == 0;
}

std::string ReadTail(const std::string& strPath, std::size_t nMaxLines)
{
    std::ifstream file(strPath, std::ios::binary);
    std::vector<std::string> arrLines;
    std::string strLine;
    while (std::getline(file, strLine)) {
        arrLines.push_back(strLine);
        if (arrLines.size() > nMaxLines)
            arrLines.erase(arrLines.begin());
    }
    std::string strOut;
    for (const std::string& strEach : arrLines)
        strOut += "  " + strEach + "\n";
    return strOut;
}

std::string ReadGreeting(unsigned nPort)
{
    const int hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hSocket < 0)
        return "no socket";
    // The 2 s receive timeout makes recv fail on a silent server instead of blocking, which ends
    // the loop below.
    timeval limit{2, 0};
    setsockopt(hSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(nPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string strLine;
    if (connect(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        strLine = "refused";
    } else {
        char c = 0;
        // This reads one byte at a time so nothing past the first '\n' is consumed. It stops at
        // '\n' (not kept), at 512 bytes, on timeout or on close, and any '\r' stays in the result.
        while (strLine.size() < 512 && recv(hSocket, &c, 1, 0) == 1 && c != '\n')
            strLine += c;
    }
    close(hSocket);
    return strLine;
}

std::string FindServerProgram(const std::string& strName)
{
    // The system folders come before the PATH entries, and the first executable match wins.
    std::vector<std::string> arrDirs = {"/usr/sbin", "/usr/local/sbin", "/sbin"};
    if (const char* pPath = std::getenv("PATH")) {
        std::stringstream stream(pPath);
        std::string strDir;
        while (std::getline(stream, strDir, ':'))
            if (!strDir.empty())
                arrDirs.push_back(strDir);
    }
    for (const std::string& strDir : arrDirs) {
        const std::string strPath = strDir + "/" + strName;
        if (access(strPath.c_str(), X_OK) == 0)
            return strPath;
    }
    return std::string();
}

void PauseBriefly()
{
    // A poll with no descriptors simply sleeps for 25 ms.
    poll(nullptr, 0, 25);
}
