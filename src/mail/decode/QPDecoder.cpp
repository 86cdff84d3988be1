#include "mail/decode/QPDecoder.h"

#include <climits>

namespace {

enum class EState {
    Plain,     // copying characters
    Escape,    // after "="
    SecondHex, // after "=" and one hex digit
    EscapeCR,  // after "=" CR
};

// Lower-case digits are accepted too: RFC 2045 6.7 (1) asks decoders to be
// lenient about them.
int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

CQPDecoder::CQPDecoder(std::string_view text, bool bEncodedWord)
{
    Finish(Decode(text, bEncodedWord));
}

// Letters keep their case; only "=XX" escapes and soft line breaks (RFC 2045
// 6.7 (5)) are decoded, and in an encoded word "_" as well. A pending "=" or
// "=X" at the end of the text is dropped.
//
// No room is reserved up front: the header decoder tries many candidate texts
// that overlap, and a failed one is read only up to its first bad escape, so
// its cost must not depend on its full length.
bool CQPDecoder::Decode(std::string_view text, bool bEncodedWord)
{
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }

    EState eState = EState::Plain;
    int nHigh = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (eState == EState::EscapeCR) {
            if (c == '\n') {
                eState = EState::Plain;
                continue;
            }
            // A CR after "=" that no LF follows: the soft break is over, and
            // this character is read again as plain text.
            eState = EState::Plain;
        }
        switch (eState) {
        case EState::Plain:
            if (c == '=') {
                eState = EState::Escape;
            } else if (c == '_' && bEncodedWord) {
                m_aData.push_back(' ');
            } else {
                m_aData.push_back(c);
            }
            break;
        case EState::Escape:
            if (c == '\n') {
                eState = EState::Plain;
            } else if (c == '\r') {
                eState = EState::EscapeCR;
            } else if ((nHigh = HexValue(c)) >= 0) {
                eState = EState::SecondHex;
            } else {
                return false;
            }
            break;
        case EState::SecondHex: {
            const int nLow = HexValue(c);
            if (nLow < 0) {
                return false;
            }
            m_aData.push_back(static_cast<std::uint8_t>(nHigh * 16 + nLow));
            eState = EState::Plain;
            break;
        }
        case EState::EscapeCR: break;
        }
    }
    return true;
}
