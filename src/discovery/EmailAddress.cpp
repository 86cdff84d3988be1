/*
 * Parses and checks e-mail addresses and host names. ParseEmailAddress trims the text, splits it
 * at the last '@' and lowercases the domain. It drops one final dot, then checks the local part
 * byte by byte and the domain with CountLabels. IsHostName applies the same label check but is
 * content with one label.
 */
#include "discovery/EmailAddress.h"

#include "base/AsciiText.h"

namespace {

constexpr std::size_t kMaxLocalPart = 64; // RFC 5321, section 4.5.3.1.1
constexpr std::size_t kMaxName = 253;
constexpr std::size_t kMaxLabel = 63;

bool IsLabelCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The labels of `name`, checked; their count, or 0 when one is bad.
std::size_t CountLabels(std::string_view name)
{
    if (name.empty() || name.size() > kMaxName)
        return 0;
    std::size_t count = 0;
    std::size_t start = 0;
    // The bound is "<=" so the label after the last dot is read. For "a.b" the labels are "a" (0
    // to 1) and "b" (2 to 3), then start becomes 4 and the count is 2. A trailing dot gives an
    // empty last label, which makes the count 0.
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view label = name.substr(start, end - start);
        if (label.empty() || label.size() > kMaxLabel || label.front() == '-' ||
            label.back() == '-')
            return 0;
        for (char c : label) {
            if (!IsLabelCharacter(c))
                return 0;
        }
        ++count;
        start = end + 1;
    }
    return count;
}

} // namespace

bool IsHostName(std::string_view name)
{
    return CountLabels(name) >= 1;
}

std::optional<SEmailAddress> ParseEmailAddress(std::string_view text)
{
    const std::string trimmed = TrimWhiteSpace(text);
    const std::size_t at = trimmed.rfind('@');
    if (at == std::string::npos || at == 0)
        return std::nullopt;
    SEmailAddress address;
    address.localPart = trimmed.substr(0, at);
    address.domain = ToLowerAscii(trimmed.substr(at + 1));
    // Only one final dot is dropped; "example.org.." keeps one and then fails on its empty last
    // label.
    if (!address.domain.empty() && address.domain.back() == '.')
        address.domain.pop_back();
    if (address.localPart.size() > kMaxLocalPart)
        return std::nullopt;
    for (char c : address.localPart) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f)
            return std::nullopt;
    }
    // At least two labels are needed, so a bare "localhost" is refused.
    if (CountLabels(address.domain) < 2)
        return std::nullopt;
    return address;
}
