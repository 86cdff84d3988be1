/*
 * Builds one file name from text that a mail or a server supplied. Make splits on either slash,
 * drops empty, "." and ".." components and joins the rest with "_"; it then walks the result
 * character by character, turning undecodable bytes and hidden or control code points into "_" and
 * collapsing dot runs, trims both ends and shortens with Cut. FromUrlSegment percent-decodes
 * before Make, so encoded separators are split too. FromContentDisposition only extracts a name,
 * which still has to go through Make.
 */
#include "download/SafeFileName.h"

#include "base/AsciiText.h"
#include "base/Utf8Text.h"

#include <vector>

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsTrimmedAtStart(char c)
{
    return c == '.' || c == '-' || c == ' ';
}

bool IsTrimmedAtEnd(char c)
{
    return c == '.' || c == ' ';
}

// The start of the UTF-8 character that contains byte `i` of valid text.
std::size_t CharacterStart(const std::string& text, std::size_t i)
{
    // Continuation bytes have the top bits 10; stepping back over them reaches the lead byte, or
    // 0. For "é" (C3 A9) with i on A9, the result is the index of C3.
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80)
        --i;
    return i;
}

// Cuts valid UTF-8 text to at most `limit` bytes, keeping an extension of up
// to 16 bytes.
std::string Cut(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::string extension;
    const std::size_t dot = text.rfind('.');
    // A dot at 0 gives no extension, since nothing would be left before it. A dot more than 15
    // bytes from the end counts as part of the stem.
    if (dot != std::string::npos && dot > 0 && text.size() - dot <= 16)
        extension = text.substr(dot);
    // Example: 210 bytes ending in ".txt" gives stemLimit 196; the stem stops before the character
    // holding byte 196, so the result is at most 200 bytes.
    const std::size_t stemLimit = limit - extension.size();
    std::string stem = text.substr(0, CharacterStart(text, stemLimit));
    // Cutting can expose a dot or blank that the trailing rule forbids.
    while (!stem.empty() && IsTrimmedAtEnd(stem.back()))
        stem.pop_back();
    return stem + extension;
}

} // namespace

std::string CSafeFileName::PercentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size makes sure both hex digits exist. "a%zz" stays as it is, and "%%41" becomes
        // "%A".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string CSafeFileName::Make(const std::string& raw)
{
    // Path components; empty, "." and ".." ones go.
    std::vector<std::string> parts;
    std::string current;
    // The extra pass at i == size flushes the last component. "../etc//passwd" yields "etc" and
    // "passwd", which are joined as "etc_passwd".
    for (std::size_t i = 0; i <= raw.size(); ++i) {
        if (i == raw.size() || IsSeparator(raw[i])) {
            if (!current.empty() && current != "." && current != "..")
                parts.push_back(current);
            current.clear();
        } else {
            current.push_back(raw[i]);
        }
    }
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty())
            joined.push_back('_');
        joined += part;
    }

    // Characters: invalid bytes and unwanted code points become "_"; runs
    // of dots become one dot.
    std::string clean;
    clean.reserve(joined.size());
    for (std::size_t i = 0; i < joined.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8At(joined, i, code);
        // Length 0 means no character could be decoded at i. One "_" is written for that single
        // byte, so decoding resumes at the next byte.
        if (length == 0) {
            clean.push_back('_');
            ++i;
            continue;
        }
        // A dot is compared with the byte already written, so "a...b" becomes "a.b", while a dot
        // after a replacement "_" stays.
        if (IsHiddenOrControl(code))
            clean.push_back('_');
        else if (!(code == '.' && !clean.empty() && clean.back() == '.'))
            clean.append(joined, i, length);
        i += length;
    }

    std::size_t start = 0;
    // Example: "-.x " becomes "x".
    while (start < clean.size() && IsTrimmedAtStart(clean[start]))
        ++start;
    std::string name = clean.substr(start);
    while (!name.empty() && IsTrimmedAtEnd(name.back()))
        name.pop_back();
    // Cut trims again after shortening, because the new end may be a dot or a blank.
    name = Cut(name, kMaxBytes);
    // "..." survives the component filter, collapses to "." and is then trimmed away, so it gives
    // kDefaultName.
    return name.empty() ? std::string(kDefaultName) : name;
}

std::string CSafeFileName::FromUrlSegment(const std::string& segment)
{
    // "a%2Fb" decodes to "a/b", which Make turns into "a_b".
    return Make(PercentDecode(segment));
}

namespace {

std::string Latin1ToUtf8(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // A Latin-1 byte is the same code point, which takes two UTF-8 bytes: 0xE9 becomes C3
            // A9.
            out.push_back(static_cast<char>(0xc0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
        }
    }
    return out;
}

// RFC 8187 section 3.2: charset "'" [ language ] "'" value-chars.
std::optional<std::string> DecodeExtValue(const std::string& value)
{
    // Both quotes are required. The optional language between them is ignored: "UTF-8''a%20b"
    // gives "a b".
    const std::size_t first = value.find('\'');
    if (first == std::string::npos)
        return std::nullopt;
    const std::size_t second = value.find('\'', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    const std::string charset = ToLowerAscii(value.substr(0, first));
    const std::string decoded = CSafeFileName::PercentDecode(value.substr(second + 1));
    if (charset == "utf-8")
        return decoded;
    if (charset == "iso-8859-1")
        return Latin1ToUtf8(decoded);
    // With any other charset there is no extended name, so a plain filename is used instead.
    return std::nullopt;
}

} // namespace

std::optional<std::string> CSafeFileName::FromContentDisposition(const std::string& value)
{
    // disposition-type *( ";" parameter ), parameter = name "=" ( token / quoted-string )
    std::optional<std::string> plain;
    std::optional<std::string> extended;
    std::size_t i = value.find(';');
    while (i != std::string::npos && i < value.size()) {
        ++i; // past ";"
        const std::size_t equals = value.find('=', i);
        if (equals == std::string::npos)
            break;
        const std::string name = ToLowerAscii(TrimBlanks(value.substr(i, equals - i)));
        std::size_t k = equals + 1;
        while (k < value.size() && (value[k] == ' ' || value[k] == '\t'))
            ++k;
        std::string parameter;
        if (k < value.size() && value[k] == '"') {
            // A backslash takes the next character literally, so a\"b gives a"b.
            for (++k; k < value.size() && value[k] != '"'; ++k) {
                if (value[k] == '\\' && k + 1 < value.size())
                    ++k;
                parameter.push_back(value[k]);
            }
            if (k < value.size())
                ++k; // past the closing quote
            // Anything after the closing quote, up to the next ";", is skipped.
            i = value.find(';', k);
        } else {
            const std::size_t end = value.find(';', k);
            parameter =
                TrimBlanks(value.substr(k, end == std::string::npos ? std::string::npos : end - k));
            i = end;
        }
        if (name == "filename*")
            extended = DecodeExtValue(parameter);
        else if (name == "filename")
            plain = parameter;
    }
    // filename* wins wherever it appears. A repeated parameter keeps its last value.
    if (extended)
        return extended;
    return plain;
}

std::string CSafeFileName::Numbered(const std::string& name, int n)
{
    if (n == 0)
        return name;
    const std::string number = " (" + std::to_string(n) + ")";
    const std::size_t dot = name.rfind('.');
    // With no dot, or a leading one as in ".rc", the number goes at the end. rfind makes
    // "a.tar.gz" with 2 become "a.tar (2).gz".
    if (dot == std::string::npos || dot == 0)
        return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}
