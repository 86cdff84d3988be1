#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Base64 of RFC 2045 section 6.8, as found in the "B" encoded words of
// RFC 2047. Built from one text; holds the decoded bytes on success, or no
// data and size 0 when the text is not valid base64.
class CBase64Decoder
{
public:
    explicit CBase64Decoder(std::string_view text);
    virtual ~CBase64Decoder() = default;

    bool HasData() const { return m_bHasData; }
    // Empty when HasData() is false.
    const std::vector<std::uint8_t>& GetData() const { return m_aData; }
    int GetSize() const { return static_cast<int>(m_aData.size()); }

private:
    bool Decode(std::string_view text);

    std::vector<std::uint8_t> m_aData;
    bool m_bHasData = false;
};
