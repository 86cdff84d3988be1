/*
 * Percent-encodes text for addresses and forms, and parses form-encoded text into a map from names
 * to values. Parsing rejects malformed escapes, empty names and repeated names.
 */
#include "signin/FormEncoding.h"

namespace {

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

// '+' becomes a blank and %XX its byte: "a%2Fb+c" gives "a/b c". A "%" without two hex digits
// after it fails.
bool Decode(std::string_view text, std::string& decoded)
{
    decoded.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size())
                return false;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return true;
}

} // namespace

std::string PercentEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    // Only RFC 3986's unreserved characters pass through. Every other byte, including each UTF-8
    // byte, becomes %XX in upper case: a blank gives "%20".
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

bool ParseFormFields(std::string_view text, std::map<std::string, std::string>& fields)
{
    fields.clear();
    while (!text.empty()) {
        const std::size_t end = text.find('&');
        const std::string_view pair = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Empty pairs, as in "a=1&&b=2" or after a trailing "&", are skipped.
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        std::string name;
        std::string value;
        // A pair without "=" is a name with an empty value.
        if (!Decode(pair.substr(0, equals), name) || name.empty())
            return false;
        if (equals != std::string_view::npos && !Decode(pair.substr(equals + 1), value))
            return false;
        // A repeated name fails the whole parse; the fields parsed before it stay in the map.
        if (!fields.emplace(std::move(name), std::move(value)).second)
            return false;
    }
    return true;
}
