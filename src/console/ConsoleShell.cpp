/*
 * Collects each account's outcome and new-mail list under one mutex while account threads report.
 * After the check, it prints the lists and derives an exit status. OnAccountChecked and
 * ShowNewMailWindow fill the same per-alias report. Print and ExitStatus only read it, and they
 * skip any alias never marked checked.
 */
#include "console/ConsoleShell.h"

#include "console/ConsoleText.h"
#include "console/ExitStatus.h"
#include "engine/NewMailList.h"

std::vector<int> CConsoleShell::ShowNewMailWindow(const std::shared_ptr<const CNewMailList>& list,
                                                  const CNewMailWindowSettings&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] creates a report the first time an alias is seen. The report is not marked
    // checked here, so a list whose account never reports an outcome is never printed.
    CReport& report = m_reports[list->GetAccountName()];
    report.newCount = list->GetNewCount();
    report.list = list;
    return {};
}

void CConsoleShell::HandOffUrl(const std::string& url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lock also keeps hand-off lines from different threads from interleaving.
    std::fprintf(m_handOffStream, "download: %s\n", PlainConsoleText(url).c_str());
    std::fflush(m_handOffStream);
}

void CConsoleShell::OnAccountChecked(const std::string& alias, const CAccountOutcome& outcome)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CReport& report = m_reports[alias];
    report.checked = true;
    report.failure = outcome.failure;
    if (report.failure) {
        // The kind comes from the outcome, never from the text: a stopped
        // check says so, and a failure without a text names its kind.
        std::fprintf(m_errorStream, "%s: %s\n", PlainConsoleText(alias).c_str(),
                     PlainConsoleText(FailureLogText(*report.failure)).c_str());
        std::fflush(m_errorStream);
    }
}

void CConsoleShell::Print(const std::vector<std::string>& aliases, std::FILE* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& alias : aliases) {
        const auto found = m_reports.find(alias);
        if (found == m_reports.end() || !found->second.checked)
            continue;
        const CReport& report = found->second;
        // A checked account with no new mail prints no heading, even when its list holds old
        // entries.
        if (report.newCount == 0)
            continue;
        std::fprintf(out, "%s: %d new\n", PlainConsoleText(alias).c_str(), report.newCount);
        // A line at a time: a check with many messages keeps no second copy
        // of their texts.
        for (int i = 0; report.list && i < report.list->GetCount(); ++i) {
            const CNewMailEntry* entry = report.list->GetAt(i);
            std::fprintf(out, "\t%d\t%s\t%s\t%s\n", entry->m_nMsgNumber,
                         entry->m_bNew ? "new" : "old",
                         PlainConsoleText(entry->GetSender()).c_str(),
                         PlainConsoleText(entry->GetSubject()).c_str());
        }
    }
}

int CConsoleShell::ExitStatus() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool failed = false;
    for (const auto& [alias, report] : m_reports) {
        if (!report.checked || !report.failure)
            continue;
        failed = true;
        const ECheckFailure kind = report.failure->kind;
        // One failure of any other kind decides kExitFailed at once. For example, a timeout plus a
        // failure of another kind gives kExitFailed, while two timeouts give kExitUnreachable.
        if (kind != ECheckFailure::ConnectionLost && kind != ECheckFailure::TimedOut)
            return kExitFailed;
    }
    return failed ? kExitUnreachable : kExitOk;
}
