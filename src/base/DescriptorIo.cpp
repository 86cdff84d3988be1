/*
 * Each function moves an exact byte count through a descriptor, looping past short transfers and
 * wrapping every call in RetryOnInterrupt, so EINTR never ends a copy early.
 */
#include "base/DescriptorIo.h"

#include <unistd.h>

bool WriteAllBytes(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = RetryOnInterrupt([&] { return ::write(fd, bytes + done, size - done); });
        // A result of 0 or -1 ends the copy with false; bytes already written stay written.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAllBytes(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = RetryOnInterrupt([&] { return ::read(fd, bytes + done, size - done); });
        // For read, 0 is end of file before `size` bytes arrived, so the caller's buffer holds
        // only part of the data.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
