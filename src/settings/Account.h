#pragma once

#include "settings/Object.h"

#include <cstdint>
#include <string>

// One POP3 mailbox. Copied by value between the account list, the dialogs and
// the check threads; each copy belongs to one thread.
//
// Stored as: string alias, string server, int32 port, string user, string
// password, where the password is in its protected form (CPasswordProtector).
// In memory m_strPassword is always the plain password.
class CAccount : public CObject
{
public:
    static constexpr std::int32_t kDefaultPort = 110;

    CAccount() = default;
    CAccount(const CAccount&) = default;
    CAccount& operator=(const CAccount&) = default;

    void Assign(const CAccount& other) { *this = other; }

    std::string GetAlias() const { return m_strAlias; }
    bool SetAlias(const std::string& text)
    {
        m_strAlias = text;
        return true;
    }
    std::string GetServer() const { return m_strServer; }
    bool SetServer(const std::string& text)
    {
        m_strServer = text;
        return true;
    }
    std::string GetUser() const { return m_strUser; }
    bool SetUser(const std::string& text)
    {
        m_strUser = text;
        return true;
    }
    std::string GetPassword() const { return m_strPassword; }
    bool SetPassword(const std::string& text)
    {
        m_strPassword = text;
        return true;
    }

    // How the connection is protected: SecurityNone, SecuritySslTls,
    // SecurityStartTls. Not part of the account's stored form: the list
    // stores it beside the accounts (CAccounts).
    enum : std::int32_t { SecurityNone = 0, SecuritySslTls = 1, SecurityStartTls = 2 };
    std::int32_t GetSecurity() const { return m_nSecurity; }
    // Values outside the three are taken as SecurityNone.
    bool SetSecurity(std::int32_t value);
    // What a list stored without the setting means: port 995 is POP3 over
    // TLS (RFC 8314), anything else plain.
    static std::int32_t DefaultSecurityForPort(std::int32_t port);

    std::int32_t GetPort() const { return m_nPort; }
    // 1 to 32767 is kept; anything else (0, above 32767, negative) becomes 110.
    bool SetPort(std::int32_t value);

    void Transfer(CRecordArchive& archive) override;

private:
    std::string m_strAlias;
    std::string m_strServer;
    std::int32_t m_nPort = kDefaultPort;
    std::string m_strUser;
    std::string m_strPassword;
    std::int32_t m_nSecurity = SecurityNone;
};
