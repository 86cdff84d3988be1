#pragma once

#include <cstddef>

// Writes all `size` bytes to `fd`, going on after short writes and EINTR.
bool WriteAllBytes(int fd, const void* data, std::size_t size);
