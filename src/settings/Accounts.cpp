#include "settings/Accounts.h"

#include "base/AsciiText.h"
#include "settings/PasswordProtector.h"
#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

CAccount* CAccounts::GetAt(int index) const
{
    const auto at = static_cast<std::size_t>(static_cast<unsigned>(index));
    return at < m_accounts.size() ? m_accounts[at].get() : nullptr;
}

bool CAccounts::GetAccount(int index, CAccount& account) const
{
    const CAccount* found = GetAt(index);
    if (found == nullptr)
        return false;
    account.Assign(*found);
    return true;
}

bool CAccounts::SetAccount(int index, const CAccount& account)
{
    CAccount* found = GetAt(index);
    if (found == nullptr)
        return false;
    found->Assign(account);
    return true;
}

bool CAccounts::Add(const CAccount& account)
{
    m_accounts.push_back(std::make_unique<CAccount>(account));
    return true;
}

bool CAccounts::RemoveAt(int index)
{
    if (GetAt(index) == nullptr)
        return false;
    m_accounts.erase(m_accounts.begin() + index);
    return true;
}

int CAccounts::FindAlias(const std::string& alias) const
{
    for (std::size_t i = 0; i < m_accounts.size(); ++i) {
        if (EqualsNoCase(m_accounts[i]->GetAlias(), alias))
            return static_cast<int>(i);
    }
    return -1;
}

int CAccounts::FindAccount(const std::string& server, std::int32_t port, std::int32_t protocol,
                           const std::string& user) const
{
    for (std::size_t i = 0; i < m_accounts.size(); ++i) {
        const CAccount& account = *m_accounts[i];
        if (account.GetPort() == port && account.GetProtocol() == protocol &&
            EqualsNoCase(account.GetServer(), server) && EqualsNoCase(account.GetUser(), user))
            return static_cast<int>(i);
    }
    return -1;
}

void CAccounts::Transfer(CRecordArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteUInt32(static_cast<std::uint32_t>(m_accounts.size()));
        for (const auto& account : m_accounts)
            account->Transfer(archive);
        return;
    }
    RemoveAll();
    std::uint32_t count = 0;
    if (!archive.ReadUInt32(count))
        return;
    // The count is not trusted: reading stops at the first account that runs
    // past the end of the bytes, and that account is not kept.
    for (std::uint32_t i = 0; i < count; ++i) {
        auto account = std::make_unique<CAccount>();
        account->Transfer(archive);
        if (!archive.IsOk())
            return;
        m_accounts.push_back(std::move(account));
    }
}

namespace {

// The security setting of each account, in list order, stored beside the
// list as the value "Security" (a word list) so that the list's own stored
// form stays as it always was. The protocol of each account is stored the
// same way as the value "Protocol": 0 POP3, 1 IMAP.
class CWordList : public CRecord
{
public:
    void Transfer(CRecordArchive& archive) override { archive.ExchangeWordList(m_words); }
    std::vector<std::uint32_t> m_words;
};

} // namespace

bool CAccounts::Load()
{
    RemoveAll();
    CStoreKey key;
    if (!OpenOrCreate(key, EStoreRoot::User, kPreferencesKey))
        return false;
    // Both from the same moment: Save writes them together.
    CWordList security;
    CWordList protocol;
    const std::vector<CStoreKey::ERead> outcomes =
        key.ReadRecords({{"Accounts", this}, {"Security", &security}, {"Protocol", &protocol}});
    const CStoreKey::ERead securityRead = outcomes[1];
    const CStoreKey::ERead protocolRead = outcomes[2];
    for (std::size_t i = 0; i < m_accounts.size(); ++i) {
        CAccount& account = *m_accounts[i];
        if (securityRead == CStoreKey::ERead::Missing) {
            // A list saved before the setting existed.
            account.SetSecurity(CAccount::DefaultSecurityForPort(account.GetPort()));
        } else if (securityRead == CStoreKey::ERead::Read &&
                   security.m_words.size() == m_accounts.size()) {
            // A word outside the known values reads as SecurityUnknown.
            account.SetSecurity(static_cast<std::int32_t>(security.m_words[i]));
        } else {
            // Damaged, unreadable or not matching the list: which account had
            // which setting cannot be known, and guessing could mean plain text.
            account.SetSecurity(CAccount::SecurityUnknown);
        }
        if (protocolRead == CStoreKey::ERead::Missing) {
            // A list saved before IMAP accounts existed.
            account.SetProtocol(CAccount::ProtocolPop3);
        } else if (protocolRead == CStoreKey::ERead::Read &&
                   protocol.m_words.size() == m_accounts.size()) {
            account.SetProtocol(static_cast<std::int32_t>(protocol.m_words[i]));
        } else {
            // Which account speaks which protocol cannot be known.
            account.SetProtocol(CAccount::ProtocolUnknown);
        }
    }
    return true;
}

bool CAccounts::Save()
{
    CWordList security;
    CWordList protocol;
    for (const auto& account : m_accounts) {
        security.m_words.push_back(static_cast<std::uint32_t>(account->GetSecurity()));
        protocol.m_words.push_back(static_cast<std::uint32_t>(account->GetProtocol()));
    }
    CStoreKey key;
    if (!OpenOrCreate(key, EStoreRoot::User, kPreferencesKey))
        return false;
    return key.WriteRecords({{"Accounts", this}, {"Security", &security}, {"Protocol", &protocol}});
}

bool CAccounts::CanProtectPasswords() const
{
    for (const auto& account : m_accounts) {
        if (!account->GetPassword().empty())
            return CPasswordProtector::EnsureKey();
    }
    return true;
}
