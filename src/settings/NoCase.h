#pragma once

#include <algorithm>
#include <string_view>

// Equality without regard to the case of ASCII letters; every other byte,
// UTF-8 included, must match exactly. The store compares value names the same
// way, so an alias that is unique here owns exactly one stored value.
inline bool EqualsNoCase(std::string_view a, std::string_view b)
{
    const auto lower = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}
