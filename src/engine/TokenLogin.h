#pragma once

#include "engine/EngineTexts.h"
#include "engine/MailboxResult.h"
#include "mail/transport/MailConnection.h"
#include "mail/transport/OAuthSasl.h"
#include "signin/TokenSource.h"

// The login of a mailbox session (CPop3Session, CImapSession) with what the
// account signs in with. With no token source it is the session's Login.
// With one, the access token goes into the connection just before the login;
// when the server refuses it, the source is asked once more for a new one
// (renew) and the login tried again on the same connection. Refused again, the
// user must sign in anew (ECheckFailure::SignInNeeded): never a third try,
// never a loop.
//
// Used on the thread of the session's owner (an account check, an idle
// watcher); the source's waits end on that thread's stop.

// The token from `source` into the connection's secret, or why none came.
CMailboxResult SupplyToken(CTokenSource& source, bool renew, CMailConnection& connection);

// The failure of a login whose token the server refused twice, with the
// text of what its error challenge said.
CMailboxResult TokenRefused(EOAuthRefusal refusal);

// The failure of a token login the session refused to send: the server
// offers no OAuth mechanism (or the token cannot go into one).
CMailboxResult TokenNotSent();

template <typename TSession>
CMailboxResult LogIn(CTokenSource* source, CMailConnection& connection, TSession& session)
{
    const auto failed = [&session] {
        return CMailboxResult::Failed(session.GetLastFailure(), session.GetErrorText(),
                                      session.GetFailureCause());
    };
    if (source == nullptr)
        return session.Login() ? CMailboxResult() : failed();
    if (CMailboxResult supplied = SupplyToken(*source, false, connection); !supplied.Ok())
        return supplied;
    if (session.Login())
        return {};
    if (session.GetLastFailure() == EMailFailure::Refused)
        return TokenNotSent();
    if (session.GetLastFailure() != EMailFailure::LoginRefused)
        return failed();
    // Expired or revoked: one new token, then the user's turn.
    if (CMailboxResult supplied = SupplyToken(*source, true, connection); !supplied.Ok())
        return supplied;
    if (session.RetryLogin())
        return {};
    if (session.GetLastFailure() != EMailFailure::LoginRefused)
        return failed();
    return TokenRefused(session.GetTokenRefusal());
}
