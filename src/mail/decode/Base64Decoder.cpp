/*
 * Decodes base64 through a 128-entry table that gives each ASCII character its digit value, or
 * marks it as white space to skip, as padding that ends the data, or as invalid. Decode checks the
 * padding and the length first. It then turns each four digits into three bytes, stopping once the
 * bytes the length allows are written. The constructor passes its verdict to Finish.
 */
#include "mail/decode/Base64Decoder.h"

#include <array>
#include <climits>

namespace {

// Entries of the table besides the digit values 0-63.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kSkip = 0xFE;
constexpr std::uint8_t kEnd = 0xFD;

constexpr std::array<std::uint8_t, 128> MakeTable()
{
    std::array<std::uint8_t, 128> table{};
    for (auto& entry : table) {
        entry = kInvalid;
    }
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t value = 0; value < 64; ++value) {
        table[static_cast<unsigned char>(kAlphabet[value])] = value;
    }
    // RFC 2045 6.8: line breaks and other white space in the encoded text
    // are ignored; "=" pads the last group and so ends the data.
    for (unsigned char c : {'\t', '\n', '\f', '\r', ' '}) {
        table[c] = kSkip;
    }
    table['='] = kEnd;
    return table;
}

constexpr std::array<std::uint8_t, 128> kTable = MakeTable();

} // namespace

CBase64Decoder::CBase64Decoder(std::string_view text)
{
    Finish(Decode(text));
}

bool CBase64Decoder::Decode(std::string_view text)
{
    const std::size_t nLength = text.size();
    // A text this long is refused outright, since GetSize reports sizes as an int.
    if (nLength > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }

    // Padding is only accepted as the last one or two characters.
    std::size_t nPad = 0;
    const std::size_t nFirstPad = text.find('=');
    if (nFirstPad == std::string_view::npos) {
        nPad = 0;
    } else if (nLength >= 2 && nFirstPad == nLength - 2 && text[nLength - 1] == '=') {
        nPad = 2;
    } else if (nFirstPad == nLength - 1) {
        nPad = 1;
    } else {
        return false;
    }

    if (nLength % 4 != 0) {
        return false;
    }

    // Example: "TWE=" gives 4 / 4 * 3 - 1 = 2 bytes.
    const std::size_t nRoom = nLength / 4 * 3 - nPad;
    m_aData.reserve(nRoom);

    unsigned nPhase = 0;
    unsigned nPrevious = 0;
    // Stopping once nRoom bytes are written leaves the padding unread.
    for (std::size_t i = 0; i < nLength && m_aData.size() < nRoom; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= kTable.size()) {
            return false;
        }
        const std::uint8_t nValue = kTable[c];
        if (nValue == kSkip) {
            continue;
        }
        if (nValue == kEnd) {
            break;
        }
        if (nValue == kInvalid) {
            return false;
        }
        switch (nPhase) {
        case 0: break;
        // Each phase joins the previous digit's unused bits with the top bits of this one, and the
        // uint8_t cast drops the bits already spent on the previous byte. In "TWE", T=19 and W=22
        // give 19*4+1=77; E=4 then gives 22*16+1=353, which the cast makes 97.
        case 1: m_aData.push_back(static_cast<std::uint8_t>(nPrevious * 4 + nValue / 16)); break;
        case 2: m_aData.push_back(static_cast<std::uint8_t>(nPrevious * 16 + nValue / 4)); break;
        default: m_aData.push_back(static_cast<std::uint8_t>(nPrevious * 64 + nValue)); break;
        }
        nPrevious = nValue;
        nPhase = (nPhase + 1) % 4;
    }
    return true;
}
