#include "settings/AccountKeyPruning.h"

#include "settings/Accounts.h"
#include "settings/StoreDatabase.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

#include <string>
#include <vector>

namespace {

// Exit prunes on the main thread: a store that another connection holds
// locked at that moment keeps its stale keys until a later exit, rather than
// keep the program from ending.
bool DoNotWait()
{
    return true;
}

} // namespace

void PruneAccountKeys()
{
    const CStoreWaitScope storeWaits(&DoNotWait);
    CAccounts accounts;
    if (!accounts.Load())
        return;
    std::vector<std::string> aliases;
    for (int i = 0; i < accounts.GetCount(); ++i)
        aliases.push_back(accounts.GetAt(i)->GetAlias());
    // The id records, the IMAP records and what the download agent handed
    // on have keys of their own, written only by checks of servers that
    // answer UIDL, of IMAP accounts and with the agent on: pruned whether or
    // not the others exist.
    for (const char* keyPath : {kMailUidKey, kMailImapKey, kHandedOnKey}) {
        CStoreKey key;
        if (key.Open(EStoreRoot::User, keyPath))
            key.DeleteValuesExcept(aliases);
    }
    // A missing MailRec key means nothing was ever checked: DlgSize is left
    // alone then too.
    for (const char* keyPath : {kMailRecKey, kDlgSizeKey}) {
        CStoreKey key;
        if (!key.Open(EStoreRoot::User, keyPath))
            return;
        key.DeleteValuesExcept(aliases);
    }
}
