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

bool CAccount::IsKnownProtocol(std::int32_t value)
{
    return value == ProtocolPop3 || value == ProtocolImap;
}

bool CAccount::SetProtocol(std::int32_t value)
{
    m_nProtocol = IsKnownProtocol(value) ? value : ProtocolUnknown;
    return true;
}

std::int32_t CAccount::WellKnownPort(std::int32_t protocol, std::int32_t security)
{
    const bool bTls = security == SecuritySslTls;
    if (protocol == ProtocolImap)
        return bTls ? 993 : 143;
    return bTls ? 995 : 110;
}

void CAccount::Transfer(CRecordArchive& archive)
{
    archive.ExchangeString(m_strAlias);
    archive.ExchangeString(m_strServer);
    archive.ExchangeInt32(m_nPort);
    archive.ExchangeString(m_strUser);
    CPasswordProtector::Transfer(archive, m_strPassword, m_strUnreadablePassword);
}
