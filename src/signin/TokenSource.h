#pragma once

#include <memory>
#include <string>

class CAccount;
class CSecret;

// Why no access token came. The account check turns each into a failure
// kind of its own: only SignInNeeded asks the user to sign in again.
enum class ETokenFailure {
    None,
    // The provider wants the user back: the refresh token was refused or
    // there is none, the online account's credentials are gone. Trying
    // again without the user cannot help.
    SignInNeeded,
    // None could be had now (the network, a time-out, a command that failed
    // or printed nothing); the next check tries again.
    Unavailable,
    // The account's sign-in settings cannot be used (no command, a method
    // this build does not offer); nothing was asked.
    Setting,
    // The thread's stop was raised while waiting.
    Stopped,
};

// Where the OAuth 2.0 access token of one account comes from: a command, the
// refresh token of a browser sign-in, GNOME Online Accounts. The mailbox
// asks it just before the login and once more, with `renew`, when the server
// refused the token it gave.
//
// Made for one check (or one idle watcher's connection) and used only on that
// thread. Every wait in it (a process, a token endpoint, D-Bus) ends when the
// thread's stop is raised (CThreadStopScope), and none lasts long: a check
// must never hang on its token.
class CTokenSource
{
public:
    virtual ~CTokenSource() = default;

    // Puts an access token into `token` and returns None; otherwise says why
    // not and leaves `error`, a text in the user's language for the check's
    // message box (never a token, never what a provider wrote unfiltered).
    // `renew`: the server refused the token given last (expired or revoked),
    // so one the source holds will not do: it gets a new one.
    virtual ETokenFailure GetAccessToken(bool renew, CSecret& token, std::string& error) = 0;
};

// The token source of the account's sign-in method; null for a password
// account, and for a method this build has no source for (the check then
// refuses the setting).
std::unique_ptr<CTokenSource> MakeTokenSource(const CAccount& account);
