/*
 * Decodes, classifies and encodes single code points so that shown text can be checked one scalar
 * value at a time; DecodeUtf8At returns 0 for any bytes that are not one valid scalar value.
 */
#include "base/Utf8Text.h"

std::size_t DecodeUtf8At(const std::string& text, std::size_t at, char32_t& code)
{
    // Callers must pass at < text.size(): the lead byte is read before any bounds check.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // The lead byte's high bits give the length and its low bits the first payload bits; min is
    // the smallest value that length may carry, so overlong forms are refused.
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        code = lead & 0x1f;
        min = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        code = lead & 0x0f;
        min = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (byte(k) & 0x3f);
    }
    // For C0 80 the code is 0, below min 0x80, so this overlong NUL is refused.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

bool IsHiddenOrControl(char32_t code)
{
    return code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f) || // C0, DEL, C1
           (code >= 0x200b && code <= 0x200f) || // zero width characters, direction marks
           code == 0x2028 || code == 0x2029 ||   // line and paragraph separators
           (code >= 0x202a && code <= 0x202e) || // embeddings, overrides
           (code >= 0x2066 && code <= 0x2069) || // isolates
           code == 0xfeff;                       // byte order mark, zero width no-break space
}

void AppendUtf8(std::string& out, char32_t code)
{
    // The branch bounds match the decoder's minima, so encoding a scalar value and then decoding
    // it gives the same value back.
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
}
