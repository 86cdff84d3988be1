#pragma once

#include <cstdint>
#include <string_view>

// FNV-1a, 64 bits: a short digest of a few bytes, for places where a
// collision costs nothing worse than two things sharing one slot (a lock's
// byte in a file, a key for a message that has no id of its own). Not for
// anything secret: anyone can make two texts with the same digest.
constexpr std::uint64_t Fnv1a64(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}
