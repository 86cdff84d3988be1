#pragma once

#include "engine/NewMailEntry.h"

#include <memory>
#include <string>
#include <vector>

// The messages one account check fetched, in the order the check added them
// (so entry i is row i of the new-mail window), and how many of them are new.
// Filled by the account check's thread and read once that thread waits for
// the user; not locked.
class CNewMailList
{
public:
    CNewMailList() = default;
    virtual ~CNewMailList();

    // Moved from one step of the check to the next, never copied.
    CNewMailList(const CNewMailList&) = delete;
    CNewMailList& operator=(const CNewMailList&) = delete;
    CNewMailList(CNewMailList&&) = default;
    CNewMailList& operator=(CNewMailList&&) = default;

    void SetAccountName(const std::string& strName) { m_strAccountName = strName; }
    std::string GetAccountName() const { return m_strAccountName; }

    void SetNewCount(int nCount) { m_nNewCount = nCount; }
    int GetNewCount() const { return m_nNewCount; }

    // Appends a copy of `entry`.
    void Add(const CNewMailEntry& entry);

    // The entry at `nIndex`, or null when the index, taken as unsigned, is
    // not below the count (so a negative index gives null as well).
    CNewMailEntry* GetAt(int nIndex);
    const CNewMailEntry* GetAt(int nIndex) const;

    int GetCount() const { return static_cast<int>(m_aEntries.size()); }

    void RemoveAll();

private:
    std::string m_strAccountName;
    int m_nNewCount = 0;
    std::vector<std::unique_ptr<CNewMailEntry>> m_aEntries;
};
