#include "console/ConsoleShell.h"

#include "console/ConsoleText.h"
#include "engine/NewMailList.h"

std::vector<int> CConsoleShell::ShowNewMailWindow(const CNewMailList& list,
                                                  const CNewMailWindowSpec&)
{
    std::string lines;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CNewMailEntry* entry = list.GetAt(i);
        lines += '\t' + std::to_string(entry->m_nMsgNumber) + '\t' +
                 (entry->m_bNew ? "new" : "old") + '\t' + PlainConsoleText(entry->GetSender()) +
                 '\t' + PlainConsoleText(entry->GetSubject()) + '\n';
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    CReport& report = m_reports[list.GetAccountName()];
    report.nNewCount = list.GetNewCount();
    report.strLines = std::move(lines);
    return {};
}

void CConsoleShell::HandOffUrl(const std::string& url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fprintf(m_pHandOffStream, "download: %s\n", PlainConsoleText(url).c_str());
    std::fflush(m_pHandOffStream);
}

void CConsoleShell::OnAccountChecked(const std::string& alias, bool ok,
                                     const std::string& errorText)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CReport& report = m_reports[alias];
    report.bChecked = true;
    report.bOk = ok;
    if (!ok) {
        const std::string reason = errorText.empty() ? "check stopped" : errorText;
        std::fprintf(m_pErrorStream, "%s: %s\n", PlainConsoleText(alias).c_str(),
                     PlainConsoleText(reason).c_str());
        std::fflush(m_pErrorStream);
    }
}

void CConsoleShell::Print(const std::vector<std::string>& aliases, std::FILE* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& alias : aliases) {
        const auto found = m_reports.find(alias);
        if (found == m_reports.end() || !found->second.bChecked)
            continue;
        const CReport& report = found->second;
        if (report.nNewCount == 0)
            continue;
        std::fprintf(out, "%s: %d new\n%s", PlainConsoleText(alias).c_str(), report.nNewCount,
                     report.strLines.c_str());
    }
}

bool CConsoleShell::AnyFailed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [alias, report] : m_reports) {
        if (report.bChecked && !report.bOk)
            return true;
    }
    return false;
}
