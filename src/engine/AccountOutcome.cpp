/*
 * Gives each failure kind fixed English words and formats a failure as one log line.
 */
#include "engine/AccountOutcome.h"

const char* FailureKindWords(ECheckFailure kind)
{
    switch (kind) {
    case ECheckFailure::LoginRefused: return "login refused";
    case ECheckFailure::ConnectionLost: return "connection failed";
    case ECheckFailure::TimedOut: return "timed out";
    case ECheckFailure::Tls: return "TLS failed";
    case ECheckFailure::Protocol: return "protocol error";
    case ECheckFailure::Stopped: return "check stopped";
    case ECheckFailure::Setting: return "unusable setting";
    case ECheckFailure::SignInNeeded: return "sign-in needed";
    }
    // This is reached only for a value that is none of the listed kinds.
    return "failed";
}

std::string FailureLogText(const CCheckFailure& failure)
{
    const std::string words = FailureKindWords(failure.kind);
    if (failure.text.empty())
        return words;
    // Example: text "Wrong password" with LoginRefused gives "Wrong password (login refused)".
    return failure.text + " (" + words + ")";
}
