/*
 * Reads and writes one account's new-mail window geometry as a single word list under the DlgSize
 * key, named by the alias.
 */
#include "settings/NewMailPlacement.h"

#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

void CNewMailPlacement::Transfer(CRecordArchive& archive)
{
    archive.ExchangeWordList(m_words);
}

bool CNewMailPlacement::Load(const std::string& alias)
{
    bool read = false;
    if (!LoadRecordFromKey(kDlgSizeKey, alias, *this, &read) || !read)
        return false;
    // A list that reads without error but has five or seven words still gives false here.
    return m_words.size() == kWordCount;
}

bool CNewMailPlacement::Save(const std::string& alias)
{
    return SaveRecordToKey(kDlgSizeKey, alias, *this);
}
