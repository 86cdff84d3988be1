#include "engine/NewMailList.h"

CNewMailList::~CNewMailList()
{
    RemoveAll();
}

void CNewMailList::Add(const CNewMailEntry& entry)
{
    m_aEntries.push_back(std::make_unique<CNewMailEntry>(entry));
}

CNewMailEntry* CNewMailList::GetAt(int nIndex)
{
    const auto nPos = static_cast<unsigned>(nIndex);
    return nPos < m_aEntries.size() ? m_aEntries[nPos].get() : nullptr;
}

const CNewMailEntry* CNewMailList::GetAt(int nIndex) const
{
    const auto nPos = static_cast<unsigned>(nIndex);
    return nPos < m_aEntries.size() ? m_aEntries[nPos].get() : nullptr;
}

void CNewMailList::RemoveAll()
{
    m_aEntries.clear();
}
