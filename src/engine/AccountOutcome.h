#pragma once

#include <optional>
#include <string>

// Why an account check failed, as its front ends tell it apart: a password to
// set right again is not a network that is down, and neither is a check the
// user stopped.
enum class ECheckFailure {
    LoginRefused,   // the server refused the user name or password
    ConnectionLost, // no connection: none could be made (refused, unreachable, a name
                    // that does not resolve), or it broke or the server closed it
    TimedOut,       // the server was silent past the time-out, or the whole
                    // conversation outlasted the account's deadline
    Tls,            // TLS: the certificate, the handshake or a record
    Protocol,       // the server refused another step, or sent a reply that is
                    // malformed or too long; or a command could not go out
    Stopped,        // the check was stopped (Stop, Exit)
    Setting,        // a stored setting of the account cannot be used: nothing was sent
    SignInNeeded,   // the server refused the account's access token, and a new one
                    // too (or its source says the user must sign in again)
};

// What more is known of a failure where its kind and its text alone would
// mislead the user about what to set right: which way a connection was not
// made, and the TLS failures that come of a setting that does not fit the
// server. None where nothing more is known.
enum class ECheckCause {
    None,
    NameNotFound,      // the server's name does not resolve
    ConnectionRefused, // nothing listens on the server's port
    NotTls,            // the server answered TLS in plain text: a port for plain text
    NoStartTls,        // the server does not offer STARTTLS, or refused it
};

// The words a log line names `kind` with: "login refused", "connection
// failed", "timed out", "TLS failed", "protocol error", "check stopped",
// "unusable setting", "sign-in needed". English in every language, as the log lines are.
const char* FailureKindWords(ECheckFailure kind);

// The first thing that went wrong in one account check: its kind and the
// text it was shown or logged with (one of our own, in the user's language;
// never what the server wrote).
struct CCheckFailure
{
    ECheckFailure kind = ECheckFailure::Protocol;
    std::string text;
    ECheckCause cause = ECheckCause::None;

    bool operator==(const CCheckFailure&) const = default;
};

// A failure as one line of a log: "text (kind words)", or the kind's words
// alone when it has no text. Not yet made safe for a terminal.
std::string FailureLogText(const CCheckFailure& failure);

// What one account check did, as its value: how much new mail it announced
// and the first failure it met (whether or not a box was shown for it).
struct CAccountOutcome
{
    int newCount = 0; // announced new messages; 0 when the check ended before
    // The first failure. Of kind Stopped when the check ended at a step
    // because it was stopped, or failed and was stopped by the time it ended
    // (the failure then most likely the stop's doing, and not worth a word to
    // the user); its text is then the first failure's, if there was one.
    std::optional<CCheckFailure> failure;

    bool Ok() const { return !failure; }
    bool Stopped() const { return failure && failure->kind == ECheckFailure::Stopped; }
};
