/*
 * Holds the socket calls the relays share: building loopback addresses, listening on a port the
 * kernel picks, a blocking connect, an accept that an eventfd can interrupt, a send that writes
 * everything, and signalling an eventfd. Each call reports failure as -1 or false rather than
 * throwing, and closes any socket it opened when a later step fails.
 */
#include "servers/LoopbackSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

sockaddr_in LoopbackAddress(unsigned port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

int ListenOnLoopback(int backlog, unsigned& port)
{
    // Zeroed first, so every failure path leaves port 0.
    port = 0;
    const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0)
        return -1;
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel choose; getsockname then reads the chosen port back.
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, backlog) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listening);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listening;
}

int ConnectToLoopback(unsigned port)
{
    const int connected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connected < 0)
        return -1;
    const sockaddr_in address = LoopbackAddress(port);
    if (connect(connected, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(connected);
        return -1;
    }
    return connected;
}

int AcceptUnlessStopped(int listen, int stop, int flags)
{
    for (;;) {
        pollfd fds[2] = {{listen, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // The stop event is checked first, so it wins over a connection waiting at the same time.
        if (fds[1].revents != 0)
            return -1;
        // A failed accept4 loops back to poll instead of ending the wait.
        const int accepted = accept4(listen, nullptr, nullptr, flags);
        if (accepted >= 0)
            return accepted;
    }
}

bool SendAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error rather than a SIGPIPE.
        const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // A zero return counts as failure, so the loop cannot spin.
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void SignalEvent(int event)
{
    // An eventfd write adds this 8-byte value to its counter; the counter stays nonzero until
    // read, so every poll on it wakes, not just the first.
    const std::uint64_t one = 1;
    (void)!write(event, &one, sizeof one);
}
