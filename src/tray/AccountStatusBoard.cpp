/*
 * Keeps one row per alias from its latest finished check, and builds the listed rows on demand
 * with an unchecked default row for any alias that has no record.
 */
#include "tray/AccountStatusBoard.h"

void CAccountStatusBoard::OnAccountChecked(const std::string& alias, const CAccountOutcome& outcome,
                                           CClock::time_point when)
{
    // Nothing is recorded for a stopped check; any other outcome overwrites every field of the
    // alias's row.
    if (outcome.Stopped())
        return;
    CRow& row = m_rows[alias];
    row.alias = alias;
    row.checked = true;
    row.lastCheck = when;
    row.newCount = outcome.newCount;
    row.failure = outcome.failure;
}

std::vector<CAccountStatusBoard::CRow>
CAccountStatusBoard::Rows(const std::vector<std::string>& aliases) const
{
    std::vector<CRow> rows;
    rows.reserve(aliases.size());
    for (const std::string& alias : aliases) {
        const auto found = m_rows.find(alias);
        if (found != m_rows.end()) {
            rows.push_back(found->second);
        } else {
            CRow row;
            row.alias = alias;
            rows.push_back(row);
        }
    }
    return rows;
}
