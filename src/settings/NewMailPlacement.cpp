#include "settings/NewMailPlacement.h"

#include "base/ResourceIds.h"
#include "base/StringTable.h"
#include "settings/RecordArchive.h"
#include "settings/RegistryKey.h"

void CNewMailPlacement::Transfer(CRecordArchive& archive)
{
    archive.ExchangeWordList(m_aWords);
}

bool CNewMailPlacement::Load(const std::string& alias)
{
    bool read = false;
    if (!LoadRecordFromKey(CStringTable::Get(IDS_REG_DLGSIZE), alias, *this, &read) || !read)
        return false;
    return m_aWords.size() == kWordCount;
}

bool CNewMailPlacement::Save(const std::string& alias)
{
    return SaveRecordToKey(CStringTable::Get(IDS_REG_DLGSIZE), alias, *this);
}
