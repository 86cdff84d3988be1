#pragma once

#include <optional>
#include <string>

// The first thing that went wrong in one account check: the text it was
// shown or logged with (a server's reply, or one of our own). Whatever
// else a front end needs to tell failures apart goes here beside it.
struct CCheckFailure
{
    std::string text;

    bool operator==(const CCheckFailure&) const = default;
};

// What one account check did, as its value: how much new mail it announced,
// the first failure it met (whether or not a box was shown for it) and
// whether it was stopped.
struct CAccountOutcome
{
    int newCount = 0; // announced new messages; 0 when the check ended before
    std::optional<CCheckFailure> failure;
    // Stopped: the check ended at a step because it was stopped, or it failed
    // and was stopped by the time it ended (the failure then most likely the
    // stop's doing, and not worth a word to the user).
    bool stopped = false;

    bool Ok() const { return !failure && !stopped; }
};
