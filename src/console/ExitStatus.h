#pragma once

#include <sysexits.h>

// The exit statuses of postlark-check, as its manual page and its --help
// give them.
inline constexpr int kExitOk = 0;
// An account could not be checked (but see kExitUnreachable), the settings
// could not be read, or a change was refused.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// Every account that could not be checked failed for want of its server:
// no connection could be made or it broke, or the server did not answer in
// time. The network, not an account's settings, is at fault, and a later
// check may well succeed: sysexits.h's temporary failure (75), the status
// mail programs give when they could not reach a server.
inline constexpr int kExitUnreachable = EX_TEMPFAIL;
// An account's server refused its access token, and the new one asked for
// after it (or the token's source said so): only the user can mend it, by
// signing in again. sysexits.h's "permission denied" (77). Given when no
// account failed otherwise than by its network.
inline constexpr int kExitSignInNeeded = EX_NOPERM;
