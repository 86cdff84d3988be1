#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small FTP server inside the test process, on 127.0.0.1 at a free port,
// for download tests: anonymous or any login, passive mode only (EPSV and
// PASV), binary RETR of files given by the test, SIZE. A file can be cut:
// after cutAt bytes the data connection is closed and the transfer is
// reported as aborted (426). One thread per control connection.
//
// Made, configured and read by the test's thread; the connections run on
// the server's threads. The files and the command log are guarded by a mutex.
class CFtpTestServer
{
public:
    struct CFile
    {
        std::string body;
        bool cut = false;
        std::size_t cutAt = 0;
    };

    CFtpTestServer();
    ~CFtpTestServer();
    CFtpTestServer(const CFtpTestServer&) = delete;
    CFtpTestServer& operator=(const CFtpTestServer&) = delete;

    bool IsListening() const { return m_listenFd >= 0; }
    // "ftp://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;
    // A file by its full path ("/pub/a.bin").
    void AddFile(const std::string& path, CFile file);
    // Every command line received, in order, without its line end.
    std::vector<std::string> Commands() const;

private:
    void AcceptLoop();
    void Serve(int handle);

    int m_listenFd = -1;
    int m_wakeFd = -1;
    unsigned m_port = 0;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    std::map<std::string, CFile> m_files;
    std::vector<std::string> m_commands;
    std::vector<std::thread> m_connections;
};
