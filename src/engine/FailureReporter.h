#pragma once

#include "engine/AccountOutcome.h"

#include <optional>
#include <string>
#include <utility>

class CAccountReporter;
class CServerDeadline;
class CStopSignal;

// Reports the failures of one account check: a box unless the check was
// stopped or the user chose to ignore errors (see ReportSetting), and always
// the first failure for the account's outcome, which it makes.
//
// Made and used on the account check's thread.
class CFailureReporter
{
public:
    // `alias`: the account, whose boxes name it; `ignoreErrors`: "Ignore
    // errors", no box for a failed server or network.
    CFailureReporter(CAccountReporter& reporter, std::string alias, bool ignoreErrors,
                     const CStopSignal& stop)
        : m_reporter(reporter)
        , m_alias(std::move(alias))
        , m_ignoreErrors(ignoreErrors)
        , m_stop(stop)
    {}

    // Boxes shown from now on move this deadline on by their time.
    void SetDeadline(CServerDeadline& deadline) { m_deadline = &deadline; }

    // A failure only the user can mend (a setting, a sign-in the provider
    // wants again) is shown even with "Ignore errors" on, as ReportSetting's.
    void Report(const CCheckFailure& failure)
    {
        const bool forUser =
            failure.kind == ECheckFailure::Setting || failure.kind == ECheckFailure::SignInNeeded;
        Record(failure, m_ignoreErrors && !forUser);
    }

    // A setting that stops every check of the account until the user sets it
    // again: shown even with "Ignore errors" on, which is meant for the
    // passing failures of servers and networks; otherwise the account would
    // fall silent for good.
    void ReportSetting(const std::string& text);

    // The outcome of a check that announced `newCount` messages and ended
    // here: with the first failure, made a stopped one when the check ended
    // because it was stopped (`stopped`), or failed and was stopped by now
    // (most likely the stop's doing: a reply that crossed it).
    CAccountOutcome Outcome(int newCount, bool stopped = false) const;

private:
    void Record(const CCheckFailure& failure, bool quiet);

    CAccountReporter& m_reporter;
    const std::string m_alias;
    const bool m_ignoreErrors;
    const CStopSignal& m_stop;
    CServerDeadline* m_deadline = nullptr;
    std::optional<CCheckFailure> m_first;
};
