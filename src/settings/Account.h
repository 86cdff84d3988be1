#pragma once

#include "settings/Record.h"
#include "settings/SignIn.h"

#include <cstdint>
#include <string>

// One mailbox, read over POP3 or IMAP. Copied by value between the account list, the dialogs and
// the check threads; each copy belongs to one thread.
//
// Stored as: string alias, string server, int32 port, string user, string
// password, where the password is in its protected form (CPasswordProtector)
// or names the keyring item that holds it. In memory m_password is the plain
// password, or empty while the stored field does not give it.
class CAccount : public CRecord
{
public:
    static constexpr std::int32_t kDefaultPort = 110;

    CAccount() = default;
    CAccount(const CAccount&) = default;
    CAccount& operator=(const CAccount&) = default;

    void Assign(const CAccount& other) { *this = other; }

    std::string GetAlias() const { return m_alias; }
    bool SetAlias(const std::string& text)
    {
        m_alias = text;
        return true;
    }
    std::string GetServer() const { return m_server; }
    bool SetServer(const std::string& text)
    {
        m_server = text;
        return true;
    }
    std::string GetUser() const { return m_user; }
    bool SetUser(const std::string& text)
    {
        m_user = text;
        return true;
    }
    // The password in the clear; empty when the stored field does not give
    // it (IsPasswordUnreadable, IsPasswordInKeyring).
    std::string GetPassword() const { return m_password; }
    // Also ends the two states below: the user entered the password again.
    bool SetPassword(const std::string& text)
    {
        m_password = text;
        m_keptField.clear();
        return true;
    }
    // The stored password carries the protection mark but cannot be decrypted
    // (the key was lost or replaced, the bytes damaged). GetPassword is then
    // empty, and a check must not log in with it. The stored field is kept
    // and written back unchanged until SetPassword, so that saving the list
    // for another reason neither turns it into an empty password nor loses
    // it for a key that comes back.
    bool IsPasswordUnreadable() const;
    // The desktop keyring holds the password, as the item GetKeyringId names;
    // GetPassword is empty, and a check looks the password up. Kept and
    // written back unchanged like an unreadable field.
    bool IsPasswordInKeyring() const { return !GetKeyringId().empty(); }
    std::string GetKeyringId() const;
    // The keyring has taken the password as the item `id`: the password
    // leaves this object and the stored field will name the item.
    void SetPasswordInKeyring(const std::string& id);

    // How the connection is protected. Not part of the account's stored form:
    // the list stores it beside the accounts (CAccounts). SecurityUnknown is
    // what a stored setting that exists but is damaged, or does not match the
    // list, reads as: no check may connect with it until the user chooses
    // again, since any guess could send the password in the clear.
    enum : std::int32_t {
        SecurityUnknown = -1,
        SecurityNone = 0,
        SecuritySslTls = 1,
        SecurityStartTls = 2,
    };
    std::int32_t GetSecurity() const { return m_security; }
    static bool IsKnownSecurity(std::int32_t value);
    // Values outside the three known ones are kept as SecurityUnknown.
    bool SetSecurity(std::int32_t value);
    // What a list stored without the setting means: port 995 is POP3 over
    // TLS (RFC 8314), anything else plain.
    static std::int32_t DefaultSecurityForPort(std::int32_t port);

    // Which protocol reads the mailbox. Like the security setting, not part
    // of the account's stored form: the list stores it beside the accounts
    // (CAccounts). ProtocolUnknown is what a stored setting that exists but
    // is damaged, or does not match the list, reads as: no check may connect
    // with it until the user chooses again.
    enum : std::int32_t {
        ProtocolUnknown = -1,
        ProtocolPop3 = 0,
        ProtocolImap = 1,
    };
    std::int32_t GetProtocol() const { return m_protocol; }
    static bool IsKnownProtocol(std::int32_t value);
    // Values outside the two known ones are kept as ProtocolUnknown.
    bool SetProtocol(std::int32_t value);
    // The well-known port of a protocol and security: 110, 995 (POP3 over
    // TLS), 143, 993 (IMAP over TLS, RFC 8314); STARTTLS uses the plain port.
    static std::int32_t WellKnownPort(std::int32_t protocol, std::int32_t security);

    // The ports an account can name: every TCP port but 0.
    static constexpr std::int32_t kMaxPort = 65535;
    static bool IsUsablePort(std::int64_t port) { return port >= 1 && port <= kMaxPort; }

    // How the account signs in: with its password, or with an OAuth 2.0
    // access token from one of the sources SSignIn names. Not part of the
    // account's stored form either: the list stores it beside the accounts.
    const SSignIn& GetSignIn() const { return m_signIn; }
    void SetSignIn(const SSignIn& signIn) { m_signIn = signIn; }

    std::int32_t GetPort() const { return m_port; }
    // 1 to 65535 is kept; anything else (0, above 65535, negative) becomes
    // 110. Stored as a 32-bit number, as it always was.
    bool SetPort(std::int32_t value);

    void Transfer(CRecordArchive& archive) override;

private:
    std::string m_alias;
    std::string m_server;
    std::int32_t m_port = kDefaultPort;
    std::string m_user;
    std::string m_password;
    // The stored field, when it does not give the password: it does not
    // decrypt, or it names a keyring item.
    std::string m_keptField;
    std::int32_t m_security = SecurityNone;
    std::int32_t m_protocol = ProtocolPop3;
    SSignIn m_signIn;
};
