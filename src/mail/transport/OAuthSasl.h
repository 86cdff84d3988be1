#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The SASL side of signing in with an OAuth 2.0 access token, the same for
// IMAP (AUTHENTICATE) and POP3 (AUTH): which mechanism to use, the client's
// first message, and what the server's error challenge says. Plain functions
// with no state; the sessions run the exchange on their own wire.

// The two mechanisms that carry a bearer token: OAUTHBEARER (RFC 7628), and
// XOAUTH2, which Google and Microsoft offered before it and still do.
enum class EOAuthMechanism { None, OAuthBearer, XOAuth2 };

// The mechanism to use of those the server offers: OAUTHBEARER where it is
// there (the standard one), else XOAUTH2; None when neither is.
EOAuthMechanism ChooseOAuthMechanism(bool offersOAuthBearer, bool offersXOAuth2);

// The mechanism's name as the commands carry it.
std::string_view OAuthMechanismName(EOAuthMechanism mechanism);

// The client's first message, in base64, for `user` and `token`; `host` and
// `port` go into OAUTHBEARER's message (RFC 7628, section 3.1). The result
// holds the token: the caller wipes it (WipeText) once it went out. Empty
// for None, or when the user or the token hold a byte the message cannot
// carry (a NUL or a control character; a token is printable ASCII, RFC 6750
// section 2.1).
std::string MakeOAuthResponse(EOAuthMechanism mechanism, std::string_view user,
                              std::string_view host, int port, std::string_view token);

// What the client sends after an error challenge to have the server end the
// exchange with its failure: OAUTHBEARER a single 0x01 (RFC 7628, section
// 3.2.3), XOAUTH2 an empty line. In base64, without the line end.
std::string_view OAuthErrorAcknowledgement(EOAuthMechanism mechanism);

// Why the server refused the token, from the "status" of the JSON object in
// its error challenge (RFC 7628, section 3.2.2).
enum class EOAuthRefusal {
    None,              // no error challenge came (a plain NO or -ERR)
    InvalidToken,      // "invalid_token", or HTTP 401: expired, revoked, not for us
    InsufficientScope, // "insufficient_scope", or HTTP 403: the token lacks mail access
    InvalidRequest,    // "invalid_request", or HTTP 400
    Other,             // a status of another name, or a challenge that could not be read
};

// The longest challenge read, in base64 characters: an error object is a few
// hundred bytes; more is not looked at.
inline constexpr std::size_t kOAuthChallengeLimit = 4096;

// Reads a server's error challenge (base64 of a JSON object). Hostile input:
// anything but a readable status of a known name is Other, and nothing of
// the server's text is passed on.
EOAuthRefusal ReadOAuthChallenge(std::string_view base64);

// Base64 (RFC 4648, section 4) of `bytes`, with padding.
std::string EncodeBase64(std::string_view bytes);
// The bytes of `text` in base64; false when it is not base64 (a byte outside
// the alphabet, a bad length or padding). Blanks are not allowed.
bool DecodeBase64(std::string_view text, std::string& bytes);
