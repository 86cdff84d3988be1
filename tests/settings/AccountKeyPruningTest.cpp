// Exit prunes the records of aliases no stored account has any more.
#include "settings/AccountKeyPruning.h"

#include "settings/Accounts.h"
#include "settings/HandedOnRecord.h"
#include "settings/ImapMailRecord.h"
#include "support/MailRecords.h"
#include "support/StoreLock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

class AccountKeyPruningTest : public ::testing::Test
{
protected:
    static void AddAccount(const std::string& alias)
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        account.SetAlias(alias);
        account.SetServer("127.0.0.1");
        account.SetPort(110);
        account.SetUser("u");
        account.SetPassword("p");
        accounts.Add(account);
        ASSERT_TRUE(accounts.Save());
    }

    CTempHome m_home;
};

TEST_F(AccountKeyPruningTest, DeletesSizeIdImapAndHandedOnRecordsOfAliasesNoAccountHas)
{
    AddAccount("Home");
    // Id records are pruned even where no size record was ever written; then
    // with both kinds present.
    for (bool withSizes : {false, true}) {
        SCOPED_TRACE(withSizes ? "sizes and ids" : "ids only");
        if (withSizes) {
            StoreListing("Home", {10});
            StoreListing("Gone", {20});
        }
        StoreIds("Home", {"a"});
        StoreIds("Gone", {"b"});
        for (const char* alias : {"Home", "Gone"}) {
            CImapMailRecord imap(alias);
            imap.SetCurrentListing(7, {1, 2});
            imap.Save();
            CHandedOnRecord handedOn(alias);
            handedOn.Add("u:a");
            handedOn.Save();
        }
        PruneAccountKeys();
        EXPECT_EQ(StoredIds("Home"), (std::vector<std::string>{"a"}));
        EXPECT_TRUE(StoredIds("Gone").empty());
        EXPECT_TRUE(CImapMailRecord("Home").Load());
        EXPECT_FALSE(CImapMailRecord("Gone").Load());
        EXPECT_TRUE(CHandedOnRecord("Home").Load());
        EXPECT_FALSE(CHandedOnRecord("Gone").Load());
        if (withSizes) {
            EXPECT_EQ(StoredListing("Home"), (std::vector<std::uint32_t>{10}));
            EXPECT_TRUE(StoredListing("Gone").empty());
        }
    }
}

// Exit waits on the main thread, so the prune may not wait for a store that
// another connection keeps locked.
TEST_F(AccountKeyPruningTest, PrunesNothingWhileTheStoreIsLocked)
{
    AddAccount("Home");
    StoreListing("Home", {1});
    StoreListing("Gone", {2});
    {
        CStoreLock lock;
        ASSERT_TRUE(lock.IsHeld());
        auto pruned = std::async(std::launch::async, [] { PruneAccountKeys(); });
        // The store's own busy wait would outlast this.
        const bool bReturned = pruned.wait_for(10s) == std::future_status::ready;
        EXPECT_TRUE(bReturned) << "the prune at exit waited for the store";
        if (!bReturned)
            lock.Release();
        pruned.get();
    }
    EXPECT_EQ(StoredListing("Gone"), std::vector<std::uint32_t>{2});
    // With the store free, the next exit prunes.
    PruneAccountKeys();
    EXPECT_TRUE(StoredListing("Gone").empty());
    EXPECT_EQ(StoredListing("Home"), std::vector<std::uint32_t>{1});
}

} // namespace
