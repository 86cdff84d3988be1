#pragma once

#include <cerrno>
#include <cstddef>

// Reading and writing file descriptors. A signal handler that runs while a
// call waits makes it fail with EINTR; these go on as if nothing happened.

// Repeats a system call for as long as a signal interrupts it; gives the
// call's last result.
template <class TCall>
auto RetryOnInterrupt(TCall call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// Writes all `size` bytes to `fd`, going on after short writes.
bool WriteAllBytes(int fd, const void* data, std::size_t size);
// Reads exactly `size` bytes from `fd`; false at an early end of file.
bool ReadAllBytes(int fd, void* data, std::size_t size);
