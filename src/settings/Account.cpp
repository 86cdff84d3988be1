/*
 * Implements CAccount's setters, port rules and stored form. A port, security or protocol out of
 * range is replaced (110 or the Unknown value), never refused, so each setter returns true. The
 * password is in m_password or, when the stored field does not give it, kept in m_keptField.
 */
#include "settings/Account.h"

#include "settings/PasswordProtector.h"
#include "settings/RecordArchive.h"

#include <openssl/crypto.h>

bool CAccount::IsPasswordUnreadable() const
{
    return !m_keptField.empty() && !IsPasswordInKeyring();
}

std::string CAccount::GetKeyringId() const
{
    return CPasswordProtector::KeyringId(m_keptField);
}

void CAccount::SetPasswordInKeyring(const std::string& id)
{
    // Overwrites the plain bytes first, since clear() alone leaves them in the buffer.
    OPENSSL_cleanse(m_password.data(), m_password.size());
    m_password.clear();
    m_keptField = CPasswordProtector::KeyringField(id);
}

bool CAccount::SetPort(std::int32_t value)
{
    m_port = IsUsablePort(value) ? value : kDefaultPort;
    return true;
}

bool CAccount::IsKnownSecurity(std::int32_t value)
{
    return value == SecurityNone || value == SecuritySslTls || value == SecurityStartTls;
}

bool CAccount::SetSecurity(std::int32_t value)
{
    m_security = IsKnownSecurity(value) ? value : SecurityUnknown;
    return true;
}

std::int32_t CAccount::DefaultSecurityForPort(std::int32_t port)
{
    // Only 995 means TLS: 993 gives SecurityNone.
    return port == 995 ? SecuritySslTls : SecurityNone;
}

bool CAccount::IsKnownProtocol(std::int32_t value)
{
    return value == ProtocolPop3 || value == ProtocolImap;
}

bool CAccount::SetProtocol(std::int32_t value)
{
    m_protocol = IsKnownProtocol(value) ? value : ProtocolUnknown;
    return true;
}

std::int32_t CAccount::WellKnownPort(std::int32_t protocol, std::int32_t security)
{
    // StartTls and Unknown both take the plain port, e.g. IMAP with StartTls gives 143.
    const bool tls = security == SecuritySslTls;
    if (protocol == ProtocolImap)
        return tls ? 993 : 143;
    return tls ? 995 : 110;
}

void CAccount::Transfer(CRecordArchive& archive)
{
    archive.ExchangeString(m_alias);
    archive.ExchangeString(m_server);
    archive.ExchangeInt32(m_port);
    archive.ExchangeString(m_user);
    CPasswordProtector::Transfer(archive, m_password, m_keptField);
}
