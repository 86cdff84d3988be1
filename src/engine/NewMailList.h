#pragma once

#include "engine/NewMailEntry.h"

#include <deque>
#include <string>

// The messages one account check fetched, in the order the check added them
// (so entry i is row i of the new-mail window), and how many of them are new.
// Filled by the account check's thread; once filled, shared read-only with
// whatever shows it (the new-mail window on the main thread, the console's
// report), never copied: one copy of the entries per check.
class CNewMailList
{
public:
    CNewMailList() = default;

    CNewMailList(const CNewMailList&) = delete;
    CNewMailList& operator=(const CNewMailList&) = delete;
    CNewMailList(CNewMailList&&) = default;
    CNewMailList& operator=(CNewMailList&&) = default;

    void SetAccountName(const std::string& name) { m_accountName = name; }
    const std::string& GetAccountName() const { return m_accountName; }

    // How many messages the check found new: all of them, also when the
    // list holds only the newest (see CNewestMailEntries).
    void SetNewCount(int count) { m_newCount = count; }
    int GetNewCount() const { return m_newCount; }

    // Appends `entry` (moved in, or a copy of it). An entry stays where it
    // is as more are added.
    void Add(CNewMailEntry entry) { m_entries.push_back(std::move(entry)); }

    // The entry at `index`, or null when the index, taken as unsigned, is
    // not below the count (so a negative index gives null as well).
    CNewMailEntry* GetAt(int index);
    const CNewMailEntry* GetAt(int index) const;

    int GetCount() const { return static_cast<int>(m_entries.size()); }

    void RemoveAll() { m_entries.clear(); }

private:
    std::string m_accountName;
    int m_newCount = 0;
    std::deque<CNewMailEntry> m_entries;
};
