#pragma once

#include <map>
#include <string>
#include <string_view>

// application/x-www-form-urlencoded, as the token endpoint takes its
// requests and as the authorization server's redirection carries its answer
// in the query (RFC 6749 appendix B).

// `text` with every byte but the unreserved ones (RFC 3986: letters, digits,
// "-", ".", "_", "~") as %XX.
std::string PercentEncode(std::string_view text);
// The name=value pairs of a query or form body, "+" a blank and %XX decoded.
// False when a pair is damaged (a bad %XX, a name twice, an empty name).
// Hostile input: the caller bounds its size.
bool ParseFormFields(std::string_view text, std::map<std::string, std::string>& fields);
