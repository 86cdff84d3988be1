#pragma once

#include "settings/Account.h"

#include <memory>
#include <vector>

// The ordered list of accounts, stored as the value "Accounts" under the
// Preferences key: uint32 count, then each account. The order is the order the
// user sees and the order in which checks walk the accounts.
// Not locked: each list belongs to one thread at a time.
class CAccounts : public CRecord
{
public:
    int GetCount() const { return static_cast<int>(m_accounts.size()); }

    // The account at `index`, owned by the list; null when out of range (a
    // negative index is out of range too).
    CAccount* GetAt(int index) const;
    bool GetAccount(int index, CAccount& account) const;
    bool SetAccount(int index, const CAccount& account);
    bool Add(const CAccount& account);
    bool RemoveAt(int index);
    void RemoveAll() { m_accounts.clear(); }

    // First index whose alias equals `alias` without regard to case, or -1.
    int FindAlias(const std::string& alias) const;
    // First index of an account that reads the same mailbox: its server and
    // user equal the given ones without regard to case, and its port and
    // protocol are the same. -1 when there is none. The same server and user
    // on another port or protocol (POP3 on 995 beside IMAP on 993) is another
    // account.
    int FindAccount(const std::string& server, std::int32_t port, std::int32_t protocol,
                    const std::string& user) const;

    // Reads the stored list; a missing or damaged value leaves the accounts
    // read before the damage (none when nothing could be read). False only
    // when the store cannot be reached. The security settings stored beside
    // the list: none at all (a list from before they existed) gives the port
    // rule (DefaultSecurityForPort); one that is damaged, cannot be read or
    // does not match the list gives SecurityUnknown. The protocols likewise:
    // none stored (a list from before IMAP) is POP3 for every account; one
    // that is damaged, cannot be read or does not match gives ProtocolUnknown.
    bool Load();
    // Writes the list, the security settings and the protocols together; an
    // account whose setting is SecurityUnknown or ProtocolUnknown keeps it.
    bool Save();
    // Whether Save can protect the passwords now: true when there is none to
    // protect, else whether the key can be had or made.
    bool CanProtectPasswords() const;

    void Transfer(CRecordArchive& archive) override;

private:
    std::vector<std::unique_ptr<CAccount>> m_accounts;
};
