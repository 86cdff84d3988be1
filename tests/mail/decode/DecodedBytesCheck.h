#pragma once

#include "mail/decode/DecodedBytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// What a decoder holds after decoding: exactly `expected`, or, when that is
// absent, nothing at all (no data, size 0).
inline void ExpectDecoded(const CDecodedBytes& decoder, const std::optional<std::string>& expected)
{
    if (expected) {
        ASSERT_TRUE(decoder.HasData());
        const auto& data = decoder.GetData();
        EXPECT_EQ(std::string(data.begin(), data.end()), *expected);
        EXPECT_EQ(decoder.GetSize(), static_cast<int>(expected->size()));
    } else {
        EXPECT_FALSE(decoder.HasData());
        EXPECT_TRUE(decoder.GetData().empty());
        EXPECT_EQ(decoder.GetSize(), 0);
    }
}
