#pragma once

#include "signin/OAuthSettings.h"

#include <string>

struct SSignIn;

// Opens the sign-in address for the user: the tray with the desktop's
// browser (QDesktopServices), the console checker by printing it. Called on
// the sign-in's thread.
class CBrowserOpener
{
public:
    virtual ~CBrowserOpener() = default;
    // False when the address could not be shown at all (the sign-in then ends).
    virtual bool Open(const std::string& address) = 0;
};

// How a browser sign-in ended.
enum class ESignInOutcome {
    Done,        // the tokens are stored
    Setting,     // the sign-in settings cannot be used
    Refused,     // the user or the provider said no
    Failed,      // a wrong state, an answer without a code, a store that failed
    Unavailable, // the token endpoint could not be reached or did not answer usably
    TimedOut,    // the browser did not come back in time
    Stopped,     // the thread's stop was raised
};

// Signs the account `alias` in with the authorization-code flow and PKCE
// (RFC 6749 section 4.1, RFC 7636 S256) through the user's browser and a
// loopback redirect (RFC 8252): hands the authorization address to `opener`,
// waits for the browser to come back with the same state, exchanges the code
// at the token endpoint and stores the tokens for the alias (CSignInTokens,
// protected like passwords), replacing those it had. On every other outcome
// nothing is stored and `error` says why in the user's language (never the
// provider's words).
//
// Runs on the calling thread, which it blocks until the end (at most
// settings.browserTimeLimit plus the token request); a raised stop of the
// thread (CThreadStopScope) ends it at once. The tray runs it on a worker.
ESignInOutcome SignInInBrowser(const std::string& alias, const SSignIn& signIn,
                               CBrowserOpener& opener, const SOAuthSettings& settings,
                               std::string& error);
