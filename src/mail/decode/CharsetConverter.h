#pragma once

#include <string>
#include <string_view>

// Converts the bytes of an encoded word from the charset it names (RFC 2047
// section 2) to UTF-8 with iconv. Safe to call from several threads at once:
// each thread keeps its own small set of open conversion handles.
class CCharsetConverter
{
public:
    // Writes the UTF-8 form of `bytes` into `utf8` and returns true. Returns
    // false and leaves `utf8` alone when the charset is unknown or not a
    // plausible charset name, or when the bytes are not valid in it.
    static bool ToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8);

    // The name handed to iconv for a charset named in mail: an RFC 2231
    // language suffix removed, common aliases mapped to what iconv knows.
    // Empty when the name holds characters no charset name has.
    static std::string NormalizeName(std::string_view charset);
};
