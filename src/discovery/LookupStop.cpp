/*
 * Raise sets the atomic flag before writing one to the eventfd, so a waiter woken by the
 * descriptor already finds IsRaised true.
 */
#include "discovery/LookupStop.h"

#include "base/DescriptorIo.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

CLookupStop::CLookupStop()
    : m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{}

CLookupStop::~CLookupStop()
{
    if (m_wake >= 0)
        close(m_wake);
}

void CLookupStop::Raise()
{
    m_raised = true;
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        WriteAllBytes(m_wake, &one, sizeof one);
    }
}
