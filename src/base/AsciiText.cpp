#include "base/AsciiText.h"

#include <algorithm>

namespace {

template <class TPredicate>
std::string Trim(std::string_view text, TPredicate isTrimmed)
{
    while (!text.empty() && isTrimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
        c = ToLowerAscii(c);
    return text;
}

std::string ToUpperAscii(std::string text)
{
    for (char& c : text)
        c = ToUpperAscii(c);
    return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ToLowerAscii(x) == ToLowerAscii(y);
           });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string TrimWhiteSpace(std::string_view text)
{
    return Trim(text, [](char c) { return IsAsciiSpace(c); });
}

std::string TrimBlanks(std::string_view text)
{
    return Trim(text, [](char c) { return IsBlankOrTab(c); });
}
