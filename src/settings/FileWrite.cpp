/*
 * Loops write() until all bytes are out, resuming after short writes.
 */
#include "settings/FileWrite.h"

#include <cerrno>
#include <unistd.h>

bool WriteAllBytes(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return would never advance `done`, so it fails like an error.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
