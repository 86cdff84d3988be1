/*
 * Serves one HTTP/1.1 request per connection for tests, over TLS when a context is set. The
 * constructor binds a loopback port the kernel picks and starts an accept thread. That thread
 * polls the listening socket and an eventfd and runs Serve on a new thread for each client. Serve
 * does the TLS handshake, reads the head up to a blank line and then Content-Length bytes of body,
 * and logs the target and head. It builds the reply from the handler, else the route table, else a
 * 404. A reply goes out whole, cut and closed, or cut and held on a condition variable that
 * Release or the destructor wakes.
 */
#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Caps the bytes read while looking for the end of the head. Reads are 4096 bytes, so the head can
// overshoot the cap by up to one read.
constexpr std::size_t kMaxHead = 16384;

// Only the listed statuses get their usual phrase. Any other number, such as 206, goes out with
// "Status".
const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

CHttpTestServer::CHttpTestServer()
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_wakeFd = eventfd(0, EFD_CLOEXEC);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // On failure m_listenFd becomes -1, so IsListening is false and no accept thread runs. An
    // eventfd that was created stays open until the destructor closes it.
    if (m_listenFd < 0 || m_wakeFd < 0 ||
        bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 16) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (m_listenFd >= 0)
            close(m_listenFd);
        m_listenFd = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

CHttpTestServer::~CHttpTestServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock and then notified, so a connection waiting in a Hold reply wakes at
        // once instead of after up to 30 s, and can be joined.
        m_stopping = true;
    }
    m_released.notify_all();
    // Wakes AcceptLoop's poll so that the loop returns and its thread can be joined.
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // The accept loop has ended: nobody adds connections any more.
    for (std::thread& connection : m_connections)
        connection.join();
    if (m_listenFd >= 0)
        close(m_listenFd);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    // Freed only after every connection thread has ended, since each may have been using an SSL
    // object made from this context.
    if (m_tls != nullptr)
        SSL_CTX_free(m_tls);
}

bool CHttpTestServer::EnableTls(const std::string& certificateFile, const std::string& keyFile)
{
    // The context is fully loaded before it is published, so a connection sees either no TLS or a
    // context with both certificate and key. On failure m_tls keeps its earlier value.
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr)
        return false;
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tls = context;
    return true;
}

std::string CHttpTestServer::TlsUrl(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string CHttpTestServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void CHttpTestServer::Route(const std::string& path, CReply reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A later Route for the same path replaces the earlier one. Paths are compared exactly with
    // the request target, query string included.
    m_routes[path] = std::move(reply);
}

void CHttpTestServer::Redirect(const std::string& path, const std::string& location)
{
    CReply reply;
    reply.status = 302;
    reply.headers = {"Location: " + location};
    reply.body = "moved";
    Route(path, std::move(reply));
}

void CHttpTestServer::Handle(CHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Once a handler is set, the routes are no longer consulted. Serve copies the handler under
    // the lock and calls it without the lock.
    m_handler = std::move(handler);
}

void CHttpTestServer::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is never reset, so every Hold reply after this goes on at once.
        m_isReleased = true;
    }
    m_released.notify_all();
}

std::vector<std::string> CHttpTestServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::string CHttpTestServer::LastRequestHead() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastHead;
}

void CHttpTestServer::AcceptLoop()
{
    for (;;) {
        pollfd waits[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The eventfd is checked before accepting, so shutdown wins over a waiting client.
        if (waits[1].revents != 0)
            return;
        const int handle = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (handle < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.emplace_back([this, handle] { Serve(handle); });
    }
}

long CHttpTestServer::Receive(CConnection& connection, char* buffer, std::size_t size)
{
    // Returns the byte count, 0 at end of stream, or a negative value on error, the same for TLS
    // and plain sockets.
    if (connection.ssl != nullptr)
        return SSL_read(connection.ssl, buffer, static_cast<int>(size));
    return recv(connection.socketFd, buffer, size, 0);
}

bool CHttpTestServer::SendAll(CConnection& connection, const char* data, std::size_t size)
{
    // Both paths loop because a write may take less than asked. The TLS path treats any result of
    // 0 or less as failure. The plain path retries EINTR and uses MSG_NOSIGNAL so a closed peer
    // gives false rather than SIGPIPE.
    while (size > 0) {
        if (connection.ssl != nullptr) {
            const int sent = SSL_write(connection.ssl, data, static_cast<int>(size));
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        const ssize_t sent = send(connection.socketFd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void CHttpTestServer::Serve(int handle)
{
    // A client that never finishes its request does not keep the thread.
    timeval limit{10, 0};
    setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    CConnection connection{handle, nullptr};
    SSL_CTX* tls = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Read once under the lock, so EnableTls affects only connections whose Serve starts after
        // it.
        tls = m_tls;
    }
    if (tls != nullptr) {
        connection.ssl = SSL_new(tls);
        if (connection.ssl == nullptr || SSL_set_fd(connection.ssl, handle) != 1 ||
            SSL_accept(connection.ssl) != 1) {
            // A failed handshake closes the connection before anything is read or logged, so
            // Requests never shows it.
            SSL_free(connection.ssl);
            close(handle);
            return;
        }
    }
    std::string head;
    char buffer[4096];
    // Bytes after the blank line that arrive in the same read already belong to the body and are
    // split off below.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        const long got = Receive(connection, buffer, sizeof buffer);
        if (got <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    // "GET <target> HTTP/1.1"
    const std::size_t space = head.find(' ');
    // space and space2 bound the target: "GET /a.bin HTTP/1.1" gives "/a.bin". A head without two
    // spaces is dropped without a reply.
    const std::size_t space2 =
        space == std::string::npos ? std::string::npos : head.find(' ', space + 1);
    if (space2 == std::string::npos) {
        SSL_free(connection.ssl);
        close(handle);
        return;
    }
    const std::string target = head.substr(space + 1, space2 - space - 1);
    const std::size_t headEnd = head.find("\r\n\r\n");
    std::string body = headEnd == std::string::npos ? std::string() : head.substr(headEnd + 4);
    // With no blank line, headEnd is npos, so the head is kept whole and the body stays empty.
    head.resize(std::min(head.size(), headEnd));
    std::size_t length = 0;
    // Only these two spellings are recognised. strtoul skips spaces after the colon, and if both
    // spellings appear, the second one wins.
    for (const char* field : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
        const std::size_t at = head.find(field);
        if (at != std::string::npos)
            length = std::strtoul(head.c_str() + at + std::strlen(field), nullptr, 10);
    }
    // Body reading stops at 1 MiB whatever the header claims. It stops earlier if the client
    // closes or the timeout expires.
    length = std::min<std::size_t>(length, 1024 * 1024);
    while (body.size() < length) {
        const long got = Receive(connection, buffer, sizeof buffer);
        if (got <= 0)
            break;
        body.append(buffer, static_cast<std::size_t>(got));
    }

    CReply reply;
    CHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Logged before the reply is chosen, so a 404 also shows up in Requests.
        m_requests.push_back(target);
        m_lastHead = head;
        handler = m_handler;
    }
    if (handler) {
        // The method is the text before the first space of the request line.
        reply = handler(CRequest{head.substr(0, space), target, body});
    } else {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_routes.find(target);
        if (it != m_routes.end()) {
            reply = it->second;
        } else {
            reply.status = 404;
            reply.body = "not here";
        }
    }

    std::string answer =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
    for (const std::string& header : reply.headers)
        answer += header + "\r\n";
    // With declareLength false the client can find the end of the body only by the connection
    // closing, which Connection: close always brings after one reply.
    if (reply.declareLength)
        answer += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    // cut is the number of body bytes sent with the head. A 1000-byte body with cutAt 300 sends
    // 300 now and, unless Close, 700 later. With None the remainder is empty.
    const std::size_t cut =
        reply.cut == ECut::None ? reply.body.size() : std::min(reply.cutAt, reply.body.size());
    answer += reply.body.substr(0, cut);
    bool ok = SendAll(connection, answer.data(), answer.size());
    if (ok && reply.cut == ECut::Hold) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits for Release, the destructor, or 30 s, whichever comes first. The predicate also
        // covers a Release that came before the wait began.
        m_released.wait_for(lock, std::chrono::seconds(30),
                            [this] { return m_isReleased || m_stopping; });
    }
    if (ok && reply.cut != ECut::Close)
        SendAll(connection, reply.body.data() + cut, reply.body.size() - cut);
    if (connection.ssl != nullptr) {
        SSL_shutdown(connection.ssl);
        SSL_free(connection.ssl);
    }
    // Shutting down the write side before close sends the end of stream after all queued data.
    shutdown(handle, SHUT_WR);
    close(handle);
}
