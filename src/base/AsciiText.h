#pragma once

#include <string>
#include <string_view>

// Text helpers for protocol words, field names, commands and file names.
// They touch ASCII only: bytes above 127 (UTF-8) are never changed, and no
// locale is consulted, so the result is the same under every LANG.

// The white space of the C library's isspace in the "C" locale.
constexpr bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

constexpr char ToLowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ToUpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ToLowerAscii(std::string text);
std::string ToUpperAscii(std::string text);

// Equality without regard to the case of ASCII letters; every other byte must
// match exactly. The store compares value names the same way, so an alias
// that is unique here owns exactly one stored value.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// `text` without IsAsciiSpace characters at both ends.
std::string TrimWhiteSpace(std::string_view text);
// `text` without blanks and tabs at both ends.
std::string TrimBlanks(std::string_view text);
