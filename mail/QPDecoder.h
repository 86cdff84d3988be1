#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Quoted-printable of RFC 2045 section 6.7, used for the "Q" encoded words of
// RFC 2047. Built from one text; holds the decoded bytes on success, or no
// data and size 0 when an "=" is not followed by two hex digits or a line
// break.
class CQPDecoder
{
public:
    explicit CQPDecoder(std::string_view text);
    virtual ~CQPDecoder() = default;

    bool HasData() const { return m_bHasData; }
    // Empty when HasData() is false.
    const std::vector<std::uint8_t>& GetData() const { return m_aData; }
    int GetSize() const { return static_cast<int>(m_aData.size()); }

private:
    bool Decode(std::string_view text);

    std::vector<std::uint8_t> m_aData;
    bool m_bHasData = false;
};
