#include "settings/NotifyMode.h"

#include "base/ResourceIds.h"
#include "base/StringTable.h"
#include "settings/RecordArchive.h"
#include "settings/RegistryKey.h"

void CNotifyMode::Transfer(CRecordArchive& archive)
{
    archive.ExchangeFlag(m_bPopupWindow);
    archive.ExchangeFlag(m_bShowSubject);
    archive.ExchangeFlag(m_bOnlyNew);
    archive.ExchangeFlag(m_bAllowDelete);
    archive.ExchangeFlag(m_bPlayWav);
    archive.ExchangeInt32(m_nReserved);
    archive.ExchangeString(m_strWavFile);
}

bool CNotifyMode::Load()
{
    return LoadRecordFromKey(CStringTable::Get(IDS_REG_PREFERENCES), "NotifyMode", *this);
}

bool CNotifyMode::Save()
{
    return SaveRecordToKey(CStringTable::Get(IDS_REG_PREFERENCES), "NotifyMode", *this);
}
