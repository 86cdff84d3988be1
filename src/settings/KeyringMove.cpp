#include "settings/KeyringMove.h"

#include "settings/Accounts.h"
#include "settings/PasswordProtector.h"
#include "settings/StorePaths.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// Held while one process moves secrets: a second one (the console checker
// beside the tray) that removed the items the first has stored but not yet
// named in the list would lose those passwords. Not waited for: the process
// that finds it held skips its run, and its next check tries again.
class CMoveLock
{
public:
    CMoveLock()
    {
        const std::string folder = CStorePaths::KeyFolder();
        if (!CStorePaths::MakeFolders(folder, 0700))
            return;
        m_fd = ::open((folder + "/keyring.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                      0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~CMoveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // and the lock with it
    }
    CMoveLock(const CMoveLock&) = delete;
    CMoveLock& operator=(const CMoveLock&) = delete;

    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A password the keyring took: whose, which, and the item that holds it.
struct SStored
{
    std::string alias;
    std::string password;
    std::string id;

    SStored() = default;
    SStored(const SStored&) = delete;
    SStored(SStored&&) = default;
    ~SStored() { OPENSSL_cleanse(password.data(), password.size()); }
};

SKeyringOutcome Failed(const char* text)
{
    SKeyringOutcome outcome;
    outcome.result = EKeyringResult::Failed;
    outcome.error = text;
    return outcome;
}

// Stores the passwords that `accounts` hold in their records; ends at the
// first that the keyring does not take.
SKeyringOutcome StorePasswords(const CSecretKeyring& keyring, const CAccounts& accounts,
                               std::vector<SStored>& stored)
{
    for (int i = 0; i < accounts.GetCount(); ++i) {
        const CAccount& account = *accounts.GetAt(i);
        if (account.IsPasswordInKeyring() || account.IsPasswordUnreadable() ||
            account.GetPassword().empty())
            continue;
        SStored item;
        item.alias = account.GetAlias();
        item.password = account.GetPassword();
        item.id = CSecretKeyring::NewId();
        if (item.id.empty())
            return Failed("no random id");
        const SKeyringOutcome outcome =
            keyring.Store({item.id, kKeyringPassword, item.alias}, item.password);
        if (!outcome.Ok())
            return outcome;
        stored.push_back(std::move(item));
    }
    return {};
}

// Names the stored items in the list as it is stored now, where the account
// still holds the password that went into the keyring: the number named.
int NameItems(const std::vector<SStored>& stored, SKeyringOutcome& outcome)
{
    CAccounts current;
    if (!current.Load()) {
        outcome = Failed("the store cannot be read");
        return 0;
    }
    int named = 0;
    for (const SStored& item : stored) {
        CAccount* account = current.GetAt(current.FindAlias(item.alias));
        if (account == nullptr || account->IsPasswordInKeyring() ||
            account->IsPasswordUnreadable() || account->GetPassword() != item.password)
            continue;
        account->SetPasswordInKeyring(item.id);
        ++named;
    }
    if (named != 0 && !current.Save()) {
        outcome = Failed("the store cannot be written");
        return 0;
    }
    return named;
}

// Removes the password items that no stored account names.
int RemoveUnnamed(const CSecretKeyring& keyring, SKeyringOutcome& outcome)
{
    CAccounts current;
    if (!current.Load()) {
        outcome = Failed("the store cannot be read");
        return 0;
    }
    std::set<std::string> named;
    for (int i = 0; i < current.GetCount(); ++i) {
        if (current.GetAt(i)->IsPasswordInKeyring())
            named.insert(current.GetAt(i)->GetKeyringId());
    }
    std::vector<std::string> ids;
    if (SKeyringOutcome listed = keyring.ListIds(kKeyringPassword, ids); !listed.Ok()) {
        outcome = listed;
        return 0;
    }
    int removed = 0;
    for (const std::string& id : ids) {
        if (named.count(id) != 0)
            continue;
        const SKeyringOutcome gone = keyring.Remove(id);
        if (gone.Ok())
            ++removed;
        else if (gone.result != EKeyringResult::NotFound) {
            outcome = gone;
            break;
        }
    }
    return removed;
}

} // namespace

SKeyringMove MoveSecretsToKeyring(const CSecretKeyring& keyring)
{
    SKeyringMove move;
    if (!keyring.IsRunning()) {
        move.outcome.result = EKeyringResult::NotRunning;
        return move;
    }
    const CMoveLock lock;
    if (!lock.IsHeld())
        return move;
    // Moving is never worth a prompt: a locked keyring is unlocked by the
    // first check that needs a password from it, and the next run moves.
    move.outcome = keyring.CheckDefaultUnlocked();
    if (!move.outcome.Ok())
        return move;
    CAccounts accounts;
    if (!accounts.Load()) {
        move.outcome = Failed("the store cannot be read");
        return move;
    }
    std::vector<SStored> stored;
    move.outcome = StorePasswords(keyring, accounts, stored);
    if (!stored.empty())
        move.moved = NameItems(stored, move.outcome);
    // Also after a failed store: what was stored but not named goes again.
    if (move.outcome.result != EKeyringResult::Stopped) {
        SKeyringOutcome removal;
        move.removed = RemoveUnnamed(keyring, removal);
        if (move.outcome.Ok())
            move.outcome = removal;
    }
    return move;
}
