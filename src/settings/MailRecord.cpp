#include "settings/MailRecord.h"

#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

bool CMailRecord::Load()
{
    if (m_alias.empty())
        return false;
    m_storedSizes.clear();
    bool read = false;
    return LoadRecordFromKey(kMailRecKey, m_alias, *this, &read) && read;
}

bool CMailRecord::Save()
{
    if (m_alias.empty())
        return false;
    SaveRecordToKey(kMailRecKey, m_alias,
                    *this); // failures go unreported
    return true;
}

std::uint32_t CMailRecord::CountNew() const
{
    const std::size_t s = m_storedSizes.size();
    const std::size_t c = m_currentSizes.size();
    if (c == 0)
        return 0;
    if (s == 0)
        return static_cast<std::uint32_t>(c);
    std::size_t i = 0; // position in the stored listing; only ever moves forward
    std::size_t j = 0; // position in the current listing
    while (j < c) {
        while (i < s && m_storedSizes[i] != m_currentSizes[j])
            ++i;
        ++i;
        if (i > s)
            break; // m_currentSizes[j] has no match: it and all after it are new
        ++j;
    }
    return static_cast<std::uint32_t>(c - j);
}

void CMailRecord::Transfer(CRecordArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteUInt32(static_cast<std::uint32_t>(m_currentSizes.size()));
        for (std::uint32_t size : m_currentSizes)
            archive.WriteUInt32(size);
        return;
    }
    m_storedSizes.clear();
    std::uint32_t count = 0;
    if (!archive.ReadUInt32(count))
        return;
    // Entries are appended as they are read, never reserved from the count: a
    // damaged count then costs no more than the bytes that are really there.
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t size = 0;
        if (!archive.ReadUInt32(size))
            return;
        m_storedSizes.push_back(size);
    }
}
