#pragma once

#include <optional>
#include <string>
#include <string_view>

// An e-mail address as the lookup of its server settings takes it: the local
// part and the domain. The domain goes into addresses of the web and names
// of the DNS, so only a domain of plain host name labels is taken.
struct SEmailAddress
{
    std::string localPart;
    std::string domain; // lower case, no final dot
    std::string Full() const { return localPart + "@" + domain; }
};

// The address in `text` (blanks around it are dropped): a local part of at
// most 64 bytes without blanks or control characters, '@', and a domain of
// at least two labels of letters, digits and hyphens (RFC 1123; IDNs in
// their "xn--" form), none longer than 63, the whole at most 253. Nothing
// for anything else.
std::optional<SEmailAddress> ParseEmailAddress(std::string_view text);

// Whether `name` is a host name a found server may have: labels as above,
// at least one, the whole at most 253 bytes.
bool IsHostName(std::string_view name);
