/*
 * Stores the general options in their fixed field order, with the authority password passed
 * through the password protector. On saving, the options are written first and only then is the
 * autostart entry brought in line with m_autoRun.
 */
#include "settings/Options.h"

#include "settings/AutostartEntry.h"
#include "settings/PasswordProtector.h"
#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

void COptions::Transfer(CRecordArchive& archive)
{
    archive.ExchangeInt32(m_interval);
    archive.ExchangeInt32(m_timeout);
    archive.ExchangeString(m_mailClient);
    archive.ExchangeFlag(m_autoCheck);
    archive.ExchangeFlag(m_autoRun);
    archive.ExchangeInt32(m_reserved);
    archive.ExchangeFlag(m_ignoreErrors);
    archive.ExchangeFlag(m_downloadAgent);
    archive.ExchangeFlag(m_authority);
    CPasswordProtector::Transfer(archive, m_authorityPassword, m_unreadableAuthorityPassword);
}

bool COptions::CanProtectPassword() const
{
    // With no password there is nothing to encrypt, so the key file is neither read nor made.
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
    // The folder is prepared before both branches, removal as well as writing.
    if (!CAutostartEntry::PrepareFolder())
        return false;
    if (!m_autoRun)
        return CAutostartEntry::Remove();
    std::string program;
    return CAutostartEntry::ProgramPath(program) && CAutostartEntry::Write(program);
}
