#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Proof Key for Code Exchange (RFC 7636) and the state of a sign-in: random
// values in base64url, and the S256 challenge of a verifier.

// `bytes` random bytes from OpenSSL's generator in base64url without padding
// (32 bytes give the 43 characters of RFC 7636's shortest verifier); empty
// when the generator fails.
std::string MakeRandomWord(std::size_t bytes);
// BASE64URL(SHA256(ASCII(verifier))), RFC 7636 section 4.2; empty when the
// digest fails.
std::string MakeCodeChallenge(std::string_view verifier);
// Base64url of `bytes` without padding (RFC 4648 section 5).
std::string EncodeBase64Url(std::string_view bytes);
