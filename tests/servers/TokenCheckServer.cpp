/*
 * Serves token introspection over HTTP on the loopback address, one connection at a time. The
 * constructor listens on a free port and starts Serve on its own thread, but only when both the
 * listening socket and the stop eventfd exist. Serve accepts until the stop event fires. For each
 * connection, Answer reads the body, takes its token form field, logs the token and checks it
 * against the active set under the mutex, then sends JSON; Serve closes the connection afterwards.
 */
#include "servers/TokenCheckServer.h"

#include "servers/LoopbackSockets.h"

#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The request's body: after the blank line, Content-Length bytes.
bool ReadRequest(int connection, std::string& body)
{
    // The most that is buffered while the request is still incomplete; a longer request makes the
    // read fail.
    static constexpr std::size_t kLimit = 64 * 1024;
    std::string request;
    char buffer[4096];
    for (;;) {
        // The request is checked for completeness before each read, so one that arrived in a
        // single recv is answered without waiting again.
        const std::size_t headerEnd = request.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            std::size_t length = 0;
            const std::size_t field = request.find("Content-Length:");
            const std::size_t lower = request.find("content-length:");
            // Only these two spellings of the header are looked for. With neither, the length
            // stays 0 and the body is empty.
            const std::size_t at = field != std::string::npos ? field : lower;
            if (at != std::string::npos && at < headerEnd)
                length = std::strtoul(request.c_str() + at + 15, nullptr, 10);
            // The header end plus the blank line plus the body: a headerEnd of 100 and a length of
            // 11 need 115 bytes.
            if (request.size() >= headerEnd + 4 + length) {
                body = request.substr(headerEnd + 4, length);
                return true;
            }
        }
        if (request.size() > kLimit)
            return false;
        pollfd wait{connection, POLLIN, 0};
        // Waits up to 10 s for each read. A client that goes silent gets no answer, and its
        // connection is closed.
        if (poll(&wait, 1, 10000) <= 0)
            return false;
        const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            return false;
        request.append(buffer, static_cast<std::size_t>(count));
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of `name` in an application/x-www-form-urlencoded body.
std::string FormValue(const std::string& body, const std::string& name)
{
    std::size_t at = 0;
    // The <= lets an empty last pair, after a trailing '&' or in an empty body, be looked at. The
    // loop ends once at passes the end.
    while (at <= body.size()) {
        std::size_t end = body.find('&', at);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(at, end - at);
        // Compares against "name=", so "tokens=x" does not match "token".
        if (pair.compare(0, name.size() + 1, name + "=") == 0) {
            std::string value;
            for (std::size_t i = name.size() + 1; i < pair.size(); ++i) {
                if (pair[i] == '+') {
                    value += ' ';
                } else if (pair[i] == '%' && i + 2 < pair.size() && HexValue(pair[i + 1]) >= 0 &&
                           HexValue(pair[i + 2]) >= 0) {
                    // %2F gives 2 * 16 + 15 = 47.
                    value += static_cast<char>(HexValue(pair[i + 1]) * 16 + HexValue(pair[i + 2]));
                    i += 2;
                } else {
                    value += pair[i];
                }
            }
            return value;
        }
        at = end + 1;
    }
    // A missing field reads the same as an empty value.
    return {};
}

} // namespace

CTokenCheckServer::CTokenCheckServer(std::string user)
    : m_user(std::move(user))
{
    m_listen = ListenOnLoopback(8, m_port);
    m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // IsListening reports only the listening socket; without the eventfd no thread runs even while
    // it is listening.
    if (m_listen >= 0 && m_stop >= 0)
        m_thread = std::thread([this] { Serve(); });
}

CTokenCheckServer::~CTokenCheckServer()
{
    // The event is signalled before the join so that AcceptUnlessStopped returns.
    if (m_stop >= 0)
        SignalEvent(m_stop);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        close(m_listen);
    if (m_stop >= 0)
        close(m_stop);
}

std::string CTokenCheckServer::Url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/introspect";
}

void CTokenCheckServer::SetActiveTokens(std::set<std::string> tokens)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_active = std::move(tokens);
}

std::vector<std::string> CTokenCheckServer::AskedTokens() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_asked;
}

void CTokenCheckServer::Serve()
{
    for (;;) {
        const int connection = AcceptUnlessStopped(m_listen, m_stop, SOCK_CLOEXEC);
        // A negative descriptor, on stop or on failure, ends the loop.
        if (connection < 0)
            return;
        Answer(connection);
        close(connection);
    }
}

void CTokenCheckServer::Answer(int connection)
{
    std::string body;
    if (!ReadRequest(connection, body))
        return;
    const std::string token = FormValue(body, "token");
    bool active = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every parsed request is logged, including one with no token.
        m_asked.push_back(token);
        // An empty token is never active, even if the test put "" in the set.
        active = !token.empty() && m_active.count(token) != 0;
    }
    // The status is always 200; whether the token is active is carried only in the JSON.
    const std::string json = active ? "{\"active\":true,\"username\":\"" + m_user + "\"}"
                                    : std::string("{\"active\":false}");
    // Connection: close matches Serve, which closes the connection after each reply.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: " +
                              std::to_string(json.size()) + "\r\nConnection: close\r\n\r\n" + json;
    SendAll(connection, reply);
}
