#include "engine/NewestMailEntries.h"

#include <algorithm>

namespace {

// The heap's order: the lowest message number is the greatest, on top.
bool Later(const CNewMailEntry& a, const CNewMailEntry& b)
{
    return a.m_nMsgNumber > b.m_nMsgNumber;
}

} // namespace

void CNewestMailEntries::Add(CNewMailEntry entry)
{
    m_held += entry.HeldBytes();
    m_heap.push_back(std::move(entry));
    std::push_heap(m_heap.begin(), m_heap.end(), Later);
    // Beyond the bound the oldest goes, perhaps the one just added.
    while (m_held > m_bound && !m_heap.empty()) {
        std::pop_heap(m_heap.begin(), m_heap.end(), Later);
        m_held -= m_heap.back().HeldBytes();
        m_heap.pop_back();
        ++m_dropped;
    }
}

std::vector<CNewMailEntry> CNewestMailEntries::TakeAscending()
{
    std::vector<CNewMailEntry> entries = std::move(m_heap);
    m_heap.clear();
    m_held = 0;
    std::sort(entries.begin(), entries.end(), [](const CNewMailEntry& a, const CNewMailEntry& b) {
        return a.m_nMsgNumber < b.m_nMsgNumber;
    });
    return entries;
}
