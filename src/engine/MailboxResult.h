#pragma once

#include "engine/AccountOutcome.h"
#include "mail/transport/MailFailure.h"

#include <optional>
#include <string>

// What one step of a mailbox session came to: done, or failed, with the kind
// of the failure and the text of the step that failed (in the user's
// language) for the caller's message box and log.
class CMailboxResult
{
public:
    // Done.
    CMailboxResult() = default;
    // A step whose mail session failed in `failure`, with the step's `text`
    // and what more the session knows of it.
    static CMailboxResult Failed(EMailFailure failure, std::string text,
                                 EMailFailureCause cause = EMailFailureCause::None);
    // A step that failed in a way of the check's own (the sign-in).
    static CMailboxResult Failed(CCheckFailure failure);

    bool Ok() const { return !m_failure; }
    // The failure; only when !Ok().
    const CCheckFailure& Failure() const { return *m_failure; }

private:
    std::optional<CCheckFailure> m_failure;
};

// The kind of check failure that a mail session's failure is: the one place
// where the mail layer's ways of failing become the ones the user is told.
ECheckFailure CheckFailureOf(EMailFailure failure);
ECheckCause CheckCauseOf(EMailFailureCause cause);
