#pragma once

#include "engine/AccountOutcome.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the status window lists for each account: how its last finished
// check ended, when, and how much new mail it announced. Accounts are named
// by alias, as the store's other per-account records are; an account that
// was renamed or added since starts unchecked.
//
// Plain C++. Main thread only: the tray hands each outcome over from the
// account thread first.
class CAccountStatusBoard
{
public:
    using CClock = std::chrono::system_clock;

    struct CRow
    {
        std::string alias;
        bool checked = false;
        CClock::time_point lastCheck{};
        int newCount = 0; // announced at the last check
        std::optional<CCheckFailure> failure;

        bool operator==(const CRow&) const = default;
    };

    // One account's check ended at `when`. A stopped check finished nothing
    // and leaves the account's row as it was.
    void OnAccountChecked(const std::string& alias, const CAccountOutcome& outcome,
                          CClock::time_point when);

    // The rows for the stored accounts, in their list order.
    std::vector<CRow> Rows(const std::vector<std::string>& aliases) const;

private:
    std::map<std::string, CRow> m_rows;
};
