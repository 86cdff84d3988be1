#pragma once

#include "mail/transport/Secret.h"
#include "signin/OAuthSettings.h"

#include <cstdint>
#include <string>

// What a token endpoint (RFC 6749 section 3.2) answered to a request for
// tokens: the code exchange after a browser sign-in, or a refresh.
enum class ETokenReply {
    Granted,
    // The grant is no good any more ("invalid_grant": the refresh token or
    // code was revoked, expired or used): the user must sign in again.
    GrantRefused,
    // The provider refused the request otherwise: the client id, the scopes,
    // the request. Trying again as it is cannot help.
    Refused,
    // No usable answer now: the network, a time-out, a server error, an
    // answer too long or unreadable. The next try may work.
    Unavailable,
    // The thread's stop was raised.
    Stopped,
};

struct STokenGrant
{
    CSecret accessToken;
    CSecret refreshToken; // empty when the provider sent none
    // Seconds the access token lives from now; -1 when the answer did not say.
    long long expiresIn = -1;
};

// POSTs `form` (application/x-www-form-urlencoded; it holds a code or a
// refresh token, and is wiped by the caller) to `endpoint` over HTTPS with
// the server's certificate checked, without following redirections. The
// answer is bounded in size and time, read as hostile JSON, and never shown:
// `error` gets a text of ours in the user's language. Waits end at once on
// the calling thread's stop (CThreadStopScope).
//
// On the calling thread.
ETokenReply RequestTokens(const std::string& endpoint, const std::string& form,
                          const SOAuthSettings& settings, STokenGrant& grant, std::string& error);

// Whether `token` can be an OAuth 2.0 token: 1 to 16384 printable ASCII
// characters without blanks (RFC 6749 appendix A.12, A.17).
bool IsTokenText(std::string_view token);

// When an access token that lives `expiresIn` seconds from now expires, in
// seconds since 1970 (UTC), as CSignInTokens keeps it; 0 (unknown: used for
// one check only) when the answer did not say. At most a year is believed.
std::uint32_t ExpiryFromNow(long long expiresIn);
