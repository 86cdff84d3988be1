/*
 * Runs a small FTP server for tests on loopback. The constructor opens a listening socket at a
 * port the kernel picks and starts an accept thread. That thread polls the socket and an eventfd,
 * and starts one Serve thread for each control connection. Serve reads CRLF lines and logs each
 * one into the shared command list. It resolves relative arguments against a per-connection
 * directory and answers a fixed set of verbs. RETR needs an EPSV or PASV before it, whose one-shot
 * data socket is accepted once and then closed. The files and the command log share one mutex.
 */
#include "FtpTestServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A listening socket on 127.0.0.1 at a free port; -1 on failure.
int ListenLoopback(unsigned& port)
{
    const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address keeps port 0, so bind picks a free port. getsockname then writes the chosen port
    // back into the same struct, which is why length starts at its size.
    socklen_t length = sizeof address;
    if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(handle, 4) != 0 ||
        getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // On any failure the socket is closed, so the caller sees only -1 and holds no descriptor.
        close(handle);
        return -1;
    }
    port = ntohs(address.sin_port);
    return handle;
}

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL makes a peer that has hung up
// give false instead of a SIGPIPE that would end the test process. A call cut short by a signal is
// retried, and any other error returns false.
bool SendAll(int handle, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t sent = send(handle, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// The next CRLF-terminated line from `handle`, buffered in `pending`.
bool ReadLine(int handle, std::string& pending, std::string& line)
{
    // Bytes past the first CRLF stay in pending for the next call, so several commands sent in one
    // packet are still returned one by one. A bare LF never ends a line. Returns false at end of
    // stream, on error, or when the receive timeout set by Serve expires.
    for (;;) {
        const std::size_t end = pending.find("\r\n");
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 2);
            return true;
        }
        char buffer[1024];
        const ssize_t got = recv(handle, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

// Accepts the client's data connection, waiting at most ten seconds.
int AcceptData(int listening)
{
    pollfd wait{listening, POLLIN, 0};
    // poll returns 1 only once a client connects. A timeout after 10000 ms (0) or an error (-1)
    // both give -1 without calling accept4.
    if (poll(&wait, 1, 10000) != 1)
        return -1;
    return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}

} // namespace

CFtpTestServer::CFtpTestServer()
{
    m_listenFd = ListenLoopback(m_port);
    m_wakeFd = eventfd(0, EFD_CLOEXEC);
    // The accept thread starts only when both descriptors exist, since AcceptLoop polls both of
    // them.
    if (m_listenFd >= 0 && m_wakeFd >= 0)
        m_acceptThread = std::thread([this] { AcceptLoop(); });
}

CFtpTestServer::~CFtpTestServer()
{
    // Writing 1 makes the eventfd readable, which wakes AcceptLoop's poll so that it returns. The
    // write's result is not checked.
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
    }
    // The accept thread is joined first, so m_connections no longer grows while it is walked
    // without the lock. Each connection thread ends at QUIT, on a failed send, or once its client
    // is silent past the receive timeout.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (std::thread& connection : m_connections)
        connection.join();
    if (m_listenFd >= 0)
        close(m_listenFd);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

std::string CFtpTestServer::Url(const std::string& path) const
{
    return "ftp://127.0.0.1:" + std::to_string(m_port) + path;
}

void CFtpTestServer::AddFile(const std::string& path, CFile file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any earlier file at that path. Serve looks files up by the exact resolved path, so
    // "/pub/a.bin" will not match "pub/a.bin".
    m_files[path] = std::move(file);
}

std::vector<std::string> CFtpTestServer::Commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the test can read it while connection threads keep appending.
    return m_commands;
}

void CFtpTestServer::AcceptLoop()
{
    for (;;) {
        pollfd waits[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake descriptor is checked before accepting, so shutdown wins even when a client is
        // waiting at the same moment.
        if (waits[1].revents != 0)
            return;
        const int handle = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is skipped and the loop polls again.
        if (handle < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.emplace_back([this, handle] { Serve(handle); });
    }
}

void CFtpTestServer::Serve(int handle)
{
    // A client that goes quiet does not keep the thread.
    timeval limit{10, 0};
    setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string pending;
    std::string line;
    // The per-connection working directory. It is changed only by CWD and is never checked against
    // the files.
    std::string directory = "/";
    // The listening socket from the latest EPSV or PASV, or -1. Only one is kept, and the next
    // RETR uses it up.
    int passive = -1;
    bool ok = SendAll(handle, "220 test server ready\r\n");
    // The loop ends when a reply fails to send, when the client closes or stays silent past the
    // timeout, or on QUIT.
    while (ok && ReadLine(handle, pending, line)) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Every line is logged before it is parsed, including unknown verbs.
            m_commands.push_back(line);
        }
        const std::size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string argument =
            space == std::string::npos ? std::string() : line.substr(space + 1);
        // An absolute argument is used as is, and a relative one joins the directory. For example,
        // directory "/pub" with "a.bin" gives "/pub/a.bin", while at "/" it gives "/a.bin" without
        // a double slash.
        const std::string path = argument.empty() || argument[0] == '/' ? argument
                                 : directory == "/"                     ? "/" + argument
                                                    : directory + "/" + argument;
        CFile file;
        bool found = false;
        // The file is copied out under the lock, so the reply is built without holding it.
        if (verb == "SIZE" || verb == "RETR") {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_files.find(path);
            found = it != m_files.end();
            if (found)
                file = it->second;
        }
        if (verb == "USER") {
            ok = SendAll(handle, "331 password please\r\n");
        } else if (verb == "PASS") {
            ok = SendAll(handle, "230 logged in\r\n");
        } else if (verb == "PWD") {
            ok = SendAll(handle, "257 \"" + directory + "\"\r\n");
        } else if (verb == "CWD") {
            directory = path;
            ok = SendAll(handle, "250 ok\r\n");
        } else if (verb == "TYPE") {
            ok = SendAll(handle, "200 ok\r\n");
        } else if (verb == "EPSV" || verb == "PASV") {
            if (passive >= 0)
                close(passive);
            unsigned port = 0;
            // EPSV reports only the port. PASV splits it into two bytes: port 50000 gives 195,80,
            // since 195*256+80 = 50000.
            passive = ListenLoopback(port);
            if (passive < 0)
                ok = SendAll(handle, "425 no data port\r\n");
            else if (verb == "EPSV")
                ok = SendAll(handle, "229 Entering Extended Passive Mode (|||" +
                                         std::to_string(port) + "|)\r\n");
            else
                ok = SendAll(handle, "227 Entering Passive Mode (127,0,0,1," +
                                         std::to_string(port / 256) + "," +
                                         std::to_string(port % 256) + ")\r\n");
        } else if (verb == "SIZE") {
            // SIZE reports the full body length even for a cut file, so the client expects more
            // than RETR will deliver.
            ok = SendAll(handle, found ? "213 " + std::to_string(file.body.size()) + "\r\n"
                                       : "550 no such file\r\n");
        } else if (verb == "RETR") {
            // A RETR with no passive port before it gets the same 550 as a missing file. continue
            // skips the rest because ok already holds the send result.
            if (!found || passive < 0) {
                ok = SendAll(handle, "550 no such file\r\n");
                continue;
            }
            const int data = AcceptData(passive);
            // The passive socket serves one transfer only, and it is closed whether or not a
            // client came.
            close(passive);
            passive = -1;
            if (data < 0) {
                ok = SendAll(handle, "425 no data connection\r\n");
                continue;
            }
            ok = SendAll(handle, "150 sending\r\n");
            // A cut file sends min(cutAt, size) bytes: cutAt 100 on a 1000-byte body sends 100. A
            // cutAt past the end sends the whole body but still reports 426.
            const std::size_t size =
                file.cut ? std::min(file.cutAt, file.body.size()) : file.body.size();
            const bool sent = SendAll(data, file.body.substr(0, size));
            // Closing the data connection marks the end of the data for the client before the
            // final reply arrives on the control connection.
            close(data);
            ok = ok &&
                 SendAll(handle, sent && !file.cut ? "226 done\r\n" : "426 transfer aborted\r\n");
        } else if (verb == "QUIT") {
            // The result is not checked because the connection ends either way.
            SendAll(handle, "221 bye\r\n");
            break;
        } else {
            ok = SendAll(handle, "502 not implemented\r\n");
        }
    }
    // A passive port that no RETR used is closed here.
    if (passive >= 0)
        close(passive);
    close(handle);
}
