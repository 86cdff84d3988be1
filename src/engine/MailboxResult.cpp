#include "engine/MailboxResult.h"

#include <utility>

CMailboxResult CMailboxResult::Failed(EMailFailure failure, std::string text,
                                      EMailFailureCause cause)
{
    CMailboxResult result;
    result.m_failure = CCheckFailure{CheckFailureOf(failure), std::move(text), CheckCauseOf(cause)};
    return result;
}

CMailboxResult CMailboxResult::Failed(CCheckFailure failure)
{
    CMailboxResult result;
    result.m_failure = std::move(failure);
    return result;
}

ECheckCause CheckCauseOf(EMailFailureCause cause)
{
    switch (cause) {
    case EMailFailureCause::NameNotFound: return ECheckCause::NameNotFound;
    case EMailFailureCause::ConnectionRefused: return ECheckCause::ConnectionRefused;
    case EMailFailureCause::NotTls: return ECheckCause::NotTls;
    case EMailFailureCause::NoStartTls: return ECheckCause::NoStartTls;
    case EMailFailureCause::None: break;
    }
    return ECheckCause::None;
}

ECheckFailure CheckFailureOf(EMailFailure failure)
{
    switch (failure) {
    case EMailFailure::LoginRefused: return ECheckFailure::LoginRefused;
    // A server that hangs up on us is as gone as a broken connection.
    case EMailFailure::ConnectionLost:
    case EMailFailure::PeerClosed: return ECheckFailure::ConnectionLost;
    case EMailFailure::TimedOut: return ECheckFailure::TimedOut;
    case EMailFailure::Stopped: return ECheckFailure::Stopped;
    case EMailFailure::Tls: return ECheckFailure::Tls;
    // The server said no to some other step, or said something that cannot
    // be used, or we would not send what it needed.
    case EMailFailure::ServerError:
    case EMailFailure::Refused:
    case EMailFailure::ReplyTooLong:
    case EMailFailure::Malformed:
    // A session that failed without saying how: nothing better is known.
    case EMailFailure::None: break;
    }
    return ECheckFailure::Protocol;
}
