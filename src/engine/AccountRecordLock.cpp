#include "engine/AccountRecordLock.h"

#include "base/AsciiText.h"
#include "base/Fnv1a.h"
#include "mail/transport/StopSignal.h"
#include "settings/StoreDatabase.h"
#include "settings/StorePaths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiter tries again without being woken: only a holder that
// died between the report of its close and the release of its locks needs
// it, so it may be slow.
constexpr std::chrono::milliseconds kRetryAfterDeath{1000};

std::atomic<void (*)()> s_waitObserver{nullptr};

// One byte at `offset`, locked for writing (F_WRLCK) or let go (F_UNLCK),
// without waiting. F_OFD_SETLK never sleeps, so it is never interrupted.
bool SetByteLock(int file, std::int64_t offset, short type)
{
    struct flock byte = {};
    byte.l_type = type;
    byte.l_whence = SEEK_SET;
    byte.l_start = static_cast<off_t>(offset);
    byte.l_len = 1;
    return ::fcntl(file, F_OFD_SETLK, &byte) == 0;
}

// Whether a failed SetByteLock failed because another holder has the byte.
bool IsHeldElsewhere(int error)
{
    return error == EAGAIN || error == EACCES;
}

// Reads every event the watch holds; only that they came matters.
void DrainEvents(int watch)
{
    alignas(inotify_event) char events[4096];
    while (::read(watch, events, sizeof events) > 0) {
    }
}

} // namespace

std::int64_t CAccountRecordLock::OffsetOf(const std::string& alias)
{
    // The digest of the alias in lower case, kept to 40 bits: far inside
    // what off_t holds. Two aliases on one byte only make their checks wait
    // for each other.
    const std::uint64_t hash = Fnv1a64(ToLowerAscii(alias));
    return static_cast<std::int64_t>(hash & ((std::uint64_t{1} << 40) - 1));
}

void CAccountRecordLock::SetWaitObserver(void (*observer)())
{
    s_waitObserver = observer;
}

CAccountRecordLock::CAccountRecordLock(const std::string& alias)
    : m_offset(OffsetOf(alias))
{
    if (IsStopRaised()) {
        m_state = EState::Stopped;
        return;
    }
    const std::string path = CStorePaths::RecordLockFile();
    if (!CStorePaths::MakeFolders(path.substr(0, path.rfind('/')), 0700))
        return;
    // Read-write: a write lock wants a descriptor open for writing.
    m_file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_file < 0)
        return;
    CStorePaths::MakePrivate(m_file);
    if (SetByteLock(m_file, m_offset, F_WRLCK)) {
        m_state = EState::Held;
        return;
    }
    if (!IsHeldElsewhere(errno))
        return;

    // Watched before the next try, so that a close between the try and the
    // sleep still wakes the sleep.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0)
        return;
    if (::inotify_add_watch(watch, path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        ::close(watch);
        return;
    }
    if (void (*observer)() = s_waitObserver.load())
        observer();
    // A holder's load and save may each wait for the store that long.
    const Clock::time_point giveUp = Clock::now() + 2 * CStoreDatabase::kBusyTimeout;
    for (;;) {
        if (SetByteLock(m_file, m_offset, F_WRLCK)) {
            m_state = EState::Held;
            break;
        }
        if (!IsHeldElsewhere(errno))
            break;
        if (IsStopRaised()) {
            m_state = EState::Stopped;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd fds[2] = {{watch, POLLIN, 0}, {GetThreadStopDescriptor(), POLLIN, 0}};
        const auto sleep = std::min(left, kRetryAfterDeath);
        if (::poll(fds, 2, static_cast<int>(sleep.count())) > 0 && (fds[0].revents & POLLIN))
            DrainEvents(watch);
    }
    ::close(watch);
}

CAccountRecordLock::~CAccountRecordLock()
{
    if (m_file < 0)
        return;
    if (m_state == EState::Held)
        SetByteLock(m_file, m_offset, F_UNLCK);
    ::close(m_file);
}
