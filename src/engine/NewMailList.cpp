/*
 * Index lookup into the check's entry deque, giving a pointer or null.
 */
#include "engine/NewMailList.h"

CNewMailEntry* CNewMailList::GetAt(int index)
{
    // For example, with a 32-bit unsigned, index -1 becomes 4294967295, which is never below the
    // size.
    const auto at = static_cast<unsigned>(index);
    return at < m_entries.size() ? &m_entries[at] : nullptr;
}

const CNewMailEntry* CNewMailList::GetAt(int index) const
{
    const auto at = static_cast<unsigned>(index);
    return at < m_entries.size() ? &m_entries[at] : nullptr;
}
