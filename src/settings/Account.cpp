#include "settings/Account.h"

#include "settings/PasswordProtector.h"
#include "settings/RecordArchive.h"

bool CAccount::SetPort(std::int32_t value)
{
    const auto port = static_cast<std::uint32_t>(value);
    m_nPort = port >= 1 && port <= 32767 ? value : kDefaultPort;
    return true;
}

bool CAccount::IsKnownSecurity(std::int32_t value)
{
    return value == SecurityNone || value == SecuritySslTls || value == SecurityStartTls;
}

bool CAccount::SetSecurity(std::int32_t value)
{
    m_nSecurity = IsKnownSecurity(value) ? value : SecurityUnknown;
    return true;
}

std::int32_t CAccount::DefaultSecurityForPort(std::int32_t port)
{
    return port == 995 ? SecuritySslTls : SecurityNone;
}

void CAccount::Transfer(CRecordArchive& archive)
{
    archive.ExchangeString(m_strAlias);
    archive.ExchangeString(m_strServer);
    archive.ExchangeInt32(m_nPort);
    archive.ExchangeString(m_strUser);
    CPasswordProtector::Transfer(archive, m_strPassword, m_strUnreadablePassword);
}
