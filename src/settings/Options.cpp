#include "settings/Options.h"

#include "settings/AutostartEntry.h"
#include "settings/PasswordProtector.h"
#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

void COptions::Transfer(CRecordArchive& archive)
{
    archive.ExchangeInt32(m_nInterval);
    archive.ExchangeInt32(m_nTimeOut);
    archive.ExchangeString(m_mailClient);
    archive.ExchangeFlag(m_bAutoCheck);
    archive.ExchangeFlag(m_bAutoRun);
    archive.ExchangeInt32(m_nReserved);
    archive.ExchangeFlag(m_bIgnoreErrors);
    archive.ExchangeFlag(m_bDownloadAgent);
    archive.ExchangeFlag(m_bAuthority);
    CPasswordProtector::Transfer(archive, m_authorityPassword, m_unreadableAuthorityPassword);
}

bool COptions::CanProtectPassword() const
{
    return m_authorityPassword.empty() || CPasswordProtector::EnsureKey();
}

bool COptions::Load()
{
    return LoadRecordFromKey(kPreferencesKey, "Options", *this);
}

bool COptions::Save()
{
    // When the options cannot be stored the autostart entry is left alone.
    if (!SaveRecordToKey(kPreferencesKey, "Options", *this))
        return false;
    if (!CAutostartEntry::PrepareFolder())
        return false;
    if (!m_bAutoRun)
        return CAutostartEntry::Remove();
    std::string program;
    return CAutostartEntry::ProgramPath(program) && CAutostartEntry::Write(program);
}
