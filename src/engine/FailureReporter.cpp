/*
 * Keeps an account check's first failure for its outcome, and shows each failure in a box unless
 * it is quiet or the check was stopped.
 */
#include "engine/FailureReporter.h"

#include "engine/AccountReporter.h"
#include "engine/ModalCount.h"
#include "engine/ServerDeadline.h"
#include "mail/transport/StopSignal.h"

void CFailureReporter::ReportSetting(const std::string& text)
{
    Record(CCheckFailure{ECheckFailure::Setting, text}, false);
}

CAccountOutcome CFailureReporter::Outcome(int newCount, bool stopped) const
{
    CAccountOutcome outcome;
    outcome.newCount = newCount;
    outcome.failure = m_first;
    // A stop overrides any failure but keeps its text. A failure recorded before the stop was seen
    // here also counts as stopped.
    if (stopped || (m_first && m_stop.IsRaised()))
        outcome.failure =
            CCheckFailure{ECheckFailure::Stopped, m_first ? m_first->text : std::string()};
    return outcome;
}

void CFailureReporter::Record(const CCheckFailure& failure, bool quiet)
{
    if (!m_first)
        m_first = failure;
    if (m_stop.IsRaised() || quiet)
        return;
    CModalCountGuard modal;
    // While the box is open, the pause holds the server deadline, so the time the user spends on
    // the box does not count against it.
    std::optional<CServerDeadline::CUserPause> pause;
    if (m_deadline != nullptr)
        pause.emplace(*m_deadline);
    m_reporter.ShowErrorBox(m_alias, failure);
}
