#pragma once

#include <cstdint>
#include <vector>

// The result of decoding one encoded text: the bytes on success, or no data
// and size 0 when the text was not valid. The decoders of encoded words
// (base64, quoted-printable) derive from it and fill m_aData while decoding.
class CDecodedBytes
{
public:
    virtual ~CDecodedBytes() = default;

    bool HasData() const { return m_bHasData; }
    // Empty when HasData() is false.
    const std::vector<std::uint8_t>& GetData() const { return m_aData; }
    int GetSize() const { return static_cast<int>(m_aData.size()); }

protected:
    // Records the decoder's verdict; a failed decode keeps none of the bytes
    // written before the failure.
    void Finish(bool bDecoded)
    {
        m_bHasData = bDecoded;
        if (!bDecoded) {
            m_aData.clear();
            m_aData.shrink_to_fit();
        }
    }

    std::vector<std::uint8_t> m_aData;

private:
    bool m_bHasData = false;
};
