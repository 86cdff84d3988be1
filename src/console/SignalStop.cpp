/*
 * Turns SIGINT and SIGTERM into calls of the stop's Raise. The constructor blocks both, opens a
 * signalfd for them and an eventfd, and starts a thread that polls the two. The destructor writes
 * the eventfd to end that thread, joins it, gives back the old mask and closes both descriptors.
 */
#include "console/SignalStop.h"

#include "mail/transport/StopSignal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

CSignalStop::CSignalStop(CStopSignal& stop)
    : m_stop(stop)
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    // Blocked before the thread is made, so the new thread inherits the mask and also has both
    // signals blocked.
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    m_signalFile = signalfd(-1, &m_signals, SFD_CLOEXEC | SFD_NONBLOCK);
    m_quit = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_signalFile >= 0 && m_quit >= 0) {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread: the signals keep their default action, below.
        }
    }
    if (!m_thread.joinable())
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

CSignalStop::~CSignalStop()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!write(m_quit, &one, sizeof one);
        m_thread.join();
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    if (m_signalFile >= 0)
        close(m_signalFile);
    if (m_quit >= 0)
        close(m_quit);
}

void CSignalStop::Run()
{
    for (;;) {
        pollfd fds[2] = {{m_signalFile, POLLIN, 0}, {m_quit, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The quit descriptor is looked at first, so a thread being ended returns even if signals
        // are waiting too.
        if (fds[1].revents & POLLIN)
            return;
        if (fds[0].revents & POLLIN) {
            // Every signal that came is taken; each raises the same stop.
            signalfd_siginfo info;
            // The signalfd is non-blocking, so this loop ends when no whole record is left instead
            // of waiting for more.
            while (read(m_signalFile, &info, sizeof info) == sizeof info)
                m_stop.Raise();
        }
    }
}
