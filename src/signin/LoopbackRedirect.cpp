/*
 * Receives the browser's redirection after a sign-in on a loopback listening socket. The
 * constructor binds a port the system chooses on 127.0.0.1. Wait then polls that socket together
 * with the thread's stop descriptor and accepts one connection at a time. It reads each request
 * head under a size and time bound, and answers anything other than a GET of "/" with a query with
 * an empty 400 or 404 reply. The first request that fits is kept open in m_pending and its query
 * fields are returned; Reply then sends the result page and closes it, and the destructor closes
 * whatever is still open.
 */
#include "signin/LoopbackRedirect.h"

#include "mail/transport/StopSignal.h"
#include "signin/FormEncoding.h"
#include "signin/SignInTexts.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Turns the time to `deadline` into a poll timeout: 0 once it has passed, and at most 60000. A
// deadline five minutes away is therefore polled in one-minute slices, and the callers re-check
// the stop and the deadline between them.
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. MSG_DONTWAIT makes a full send buffer end
// the reply instead of blocking the sign-in thread.
void SendText(int connection, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t count =
            ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return; // a browser that does not read is not waited for
        sent += static_cast<std::size_t>(count);
    }
}

void SendStatus(int connection, const char* status)
{
    SendText(connection, std::string("HTTP/1.1 ") + status +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// A page of ours, in the user's language; the words are ours and hold no
// markup.
std::string Page(bool signedIn)
{
    const std::string words =
        SignInText(signedIn ? ESignInText::PageSignedIn : ESignInText::PageNotSignedIn);
    // Content-Length counts the bytes of the HTML, so multibyte UTF-8 characters in a translated
    // text are counted in full.
    const std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                             "<title>Postlark</title></head><body><p>" +
                             words + "</p></body></html>\n";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
           "Cache-Control: no-store\r\nContent-Length: " +
           std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html;
}

} // namespace

CLoopbackRedirect::CLoopbackRedirect(const SOAuthSettings& settings)
    : m_settings(settings)
{
    // 127.0.0.1 only: nothing but this machine can reach the port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one and getsockname
    // reads it back. On any failure m_listen stays -1, IsListening reports false and Wait returns
    // Failed.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_listen = fd;
    m_port = ntohs(address.sin_port);
}

CLoopbackRedirect::~CLoopbackRedirect()
{
    // Closes a connection that Wait answered but Reply never got to.
    if (m_pending >= 0)
        ::close(m_pending);
    if (m_listen >= 0)
        ::close(m_listen);
}

std::string CLoopbackRedirect::RedirectUri() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

bool CLoopbackRedirect::ReadHead(int connection, Clock::time_point deadline,
                                 std::string& head) const
{
    // Each connection gets at most requestReadLimit, and never time past the sign-in's own
    // deadline. A browser that connects and sends nothing therefore cannot hold up the wait.
    const Clock::time_point until = std::min(deadline, Clock::now() + m_settings.requestReadLimit);
    const int stop = GetThreadStopDescriptor();
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos) {
        // The size is checked before each read, so one more 2048-byte chunk can push the head past
        // the bound; the final return refuses that case.
        if (head.size() > m_settings.maxRequestBytes || IsStopRaised())
            return false;
        const int wait = MillisecondsLeft(until);
        if (wait <= 0)
            return false;
        pollfd waits[2] = {{connection, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(waits, stop >= 0 ? 2 : 1, wait) < 0 && errno != EINTR)
            return false;
        // Nothing arrived on the connection: the stop descriptor fired, poll was interrupted, or
        // the time slice ran out. The loop then re-checks the stop and the time.
        if (waits[0].revents == 0)
            continue;
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (count <= 0)
            return false;
        head.append(buffer, static_cast<std::size_t>(count));
    }
    return head.size() <= m_settings.maxRequestBytes;
}

CLoopbackRedirect::EWait CLoopbackRedirect::Wait(Clock::time_point deadline,
                                                 std::map<std::string, std::string>& fields)
{
    fields.clear();
    if (m_listen < 0)
        return EWait::Failed;
    const int stop = GetThreadStopDescriptor();
    for (;;) {
        if (IsStopRaised())
            return EWait::Stopped;
        const int wait = MillisecondsLeft(deadline);
        if (wait <= 0)
            return EWait::TimedOut;
        pollfd waits[2] = {{m_listen, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(waits, stop >= 0 ? 2 : 1, wait) < 0) {
            if (errno == EINTR)
                continue;
            return EWait::Failed;
        }
        // A wake-up from the stop descriptor also lands here and ends at the IsStopRaised check on
        // the next pass.
        if (waits[0].revents == 0)
            continue;
        // The listening socket is non-blocking, so a connection that vanished between poll and
        // accept gives an error here, and the loop waits again instead of blocking.
        const int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::string head;
        if (!ReadHead(connection, deadline, head)) {
            SendStatus(connection, "400 Bad Request");
            ::close(connection);
            continue;
        }
        // "GET /?code=...&state=... HTTP/1.1"
        const std::size_t lineEnd = head.find("\r\n");
        // Example: "GET /?code=abc&state=xyz HTTP/1.1" has the target "/?code=abc&state=xyz"
        // between its first and last blank, and ParseFormFields gets "code=abc&state=xyz". A
        // favicon request, "GET / HTTP/1.1" without a query, or a query with damaged or no fields
        // gets 404, and the wait goes on.
        const std::string line = head.substr(0, lineEnd);
        const std::size_t space = line.find(' ');
        const std::size_t space2 = line.rfind(' ');
        std::string target;
        if (space != std::string::npos && space2 > space)
            target = line.substr(space + 1, space2 - space - 1);
        const bool isGet = line.compare(0, 4, "GET ") == 0;
        const bool isRoot = target.size() >= 2 && target.compare(0, 2, "/?") == 0;
        if (!isGet || !isRoot || !ParseFormFields(std::string_view(target).substr(2), fields) ||
            fields.empty()) {
            fields.clear();
            SendStatus(connection, "404 Not Found");
            ::close(connection);
            continue;
        }
        // The connection stays open so that Reply can tell the browser whether the sign-in worked.
        m_pending = connection;
        return EWait::Answered;
    }
}

void CLoopbackRedirect::Reply(bool signedIn)
{
    // Does nothing unless Wait answered. m_pending is reset afterwards, so the destructor does not
    // close the descriptor a second time.
    if (m_pending < 0)
        return;
    SendText(m_pending, Page(signedIn));
    ::shutdown(m_pending, SHUT_WR);
    ::close(m_pending);
    m_pending = -1;
}
