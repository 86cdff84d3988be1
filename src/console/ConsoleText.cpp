/*
 * Walks the text one UTF-8 sequence at a time: it copies printable sequences whole, turns hidden
 * or control characters into a blank, and turns each byte that starts no valid sequence into one
 * "?".
 */
#include "console/ConsoleText.h"

#include "base/Utf8Text.h"

std::string PlainConsoleText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8At(text, at, code);
        if (length == 0) {
            out += '?';
            ++at;
            continue;
        }
        if (IsHiddenOrControl(code))
            out += ' ';
        else
            out.append(text, at, length);
        at += length;
    }
    return out;
}
