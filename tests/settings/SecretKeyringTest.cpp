/*
 * Runs CSecretKeyring against a real gnome-keyring-daemon that the fixture starts on a bus of its
 * own in a temporary home. The tests check how account passwords and sign-in tokens move between
 * the settings store and the keyring. Secrets are stored under ids from NewId and are looked up,
 * replaced, listed by kind and removed. MoveSecretsToKeyring turns readable stored password fields
 * into keyring items and writes back a field that names each item. Helpers read and write the raw
 * account list and token records with CRecordArchive, so the stored fields can be checked as an
 * older reader sees them. Other tests lock the login keyring, stop the daemon or start a bus with
 * no keyring, and expect Locked or NotRunning with nothing lost.
 */
#include "settings/SecretKeyring.h"

#include "RecordBytes.h"
#include "settings/Accounts.h"
#include "settings/KeyringMove.h"
#include "settings/PasswordProtector.h"
#include "settings/SignInTokens.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"
#include "support/KeyringDaemon.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

// The real gnome-keyring-daemon on a bus of the test's own, unlocked, in a
// fresh home.
class SecretKeyringTest : public ::testing::Test
{
protected:
    // The temporary home exists before SetUp runs, so the daemon's session directory lands inside
    // it. A failed start ends the test before any keyring call.
    void SetUp() override
    {
        m_dir = m_home.Root() + "/session";
        std::filesystem::create_directories(m_dir);
        std::string error;
        ASSERT_TRUE(m_keyring.Start(m_dir, error)) << error;
    }

    static CAccount Account(const std::string& alias, const std::string& password)
    {
        CAccount account;
        account.SetAlias(alias);
        account.SetServer("mail.example.org");
        account.SetUser(alias + "-user");
        account.SetPassword(password);
        return account;
    }

    // Makes a fresh CSecretKeyring for each lookup and compares its result with the expected one;
    // the tests expect the returned secret to be empty whenever the lookup fails.
    static std::string LookUp(const std::string& id, EKeyringResult expected = EKeyringResult::Done)
    {
        std::string secret;
        const SKeyringOutcome outcome = CSecretKeyring().Lookup(id, secret);
        EXPECT_EQ(outcome.result, expected) << outcome.error;
        return secret;
    }

    // Declared before m_keyring, so it is constructed first and destroyed last.
    CTempHome m_home;
    std::string m_dir;
    CKeyringDaemon m_keyring;
};

// The account list as the older version reads it: per account alias,
// server, port, user and the password field as it is stored.
std::map<std::string, std::string> StoredPasswordFields()
{
    // The layout is a 32-bit count, then for each account the alias, server, a 32-bit port, the
    // user and the password field. The loop stops at the first failed read, and a repeated alias
    // keeps only its last field.
    std::vector<std::uint8_t> bytes;
    CStoreKey key;
    EXPECT_TRUE(key.Open(EStoreRoot::User, kPreferencesKey));
    EXPECT_TRUE(key.ReadBinary("Accounts", bytes));
    CRecordArchive archive(bytes.data(), bytes.size());
    std::uint32_t count = 0;
    archive.ReadUInt32(count);
    std::map<std::string, std::string> fields;
    for (std::uint32_t i = 0; i < count && archive.IsOk(); ++i) {
        std::string alias;
        std::string server;
        std::int32_t port = 0;
        std::string user;
        std::string password;
        archive.ExchangeString(alias);
        archive.ExchangeString(server);
        archive.ExchangeInt32(port);
        archive.ExchangeString(user);
        archive.ExchangeString(password);
        fields[alias] = password;
    }
    EXPECT_TRUE(archive.IsOk());
    return fields;
}

TEST_F(SecretKeyringTest, StoresReadsReplacesAndRemovesEachAccountsSecret)
{
    const CSecretKeyring keyring;
    EXPECT_TRUE(keyring.IsRunning());
    // Items are told apart by id alone, so two fresh ids must differ and pass IsId.
    const std::string home = CSecretKeyring::NewId();
    const std::string work = CSecretKeyring::NewId();
    ASSERT_TRUE(CSecretKeyring::IsId(home));
    ASSERT_NE(home, work);
    ASSERT_TRUE(keyring.Store({home, kKeyringPassword, "Home"}, "home password").Ok());
    ASSERT_TRUE(
        keyring.Store({work, kKeyringRefreshToken, "Work"}, "work token \xE5\xAF\x86").Ok());
    EXPECT_EQ(LookUp(home), "home password");
    EXPECT_EQ(LookUp(work), "work token \xE5\xAF\x86");

    // The same id again replaces the secret: one item, the new secret.
    ASSERT_TRUE(keyring.Store({home, kKeyringPassword, "Home"}, "new home password").Ok());
    EXPECT_EQ(LookUp(home), "new home password");
    // Listing the password kind shows that the replacement left one item, not two; the work secret
    // is a refresh token and is not listed.
    std::vector<std::string> ids;
    ASSERT_TRUE(keyring.ListIds(kKeyringPassword, ids).Ok());
    EXPECT_EQ(ids, std::vector<std::string>{home});

    ASSERT_TRUE(keyring.Remove(home).Ok());
    EXPECT_EQ(LookUp(home, EKeyringResult::NotFound), "");
    // Removing an id that is already gone reports NotFound rather than Done.
    EXPECT_EQ(keyring.Remove(home).result, EKeyringResult::NotFound);
    EXPECT_EQ(LookUp(work), "work token \xE5\xAF\x86") << "the other account's secret stays";
}

TEST_F(SecretKeyringTest, ItemsOfAnotherStoreAreNotListedAsOurs)
{
    const CSecretKeyring keyring;
    const std::string ours = CSecretKeyring::NewId();
    ASSERT_TRUE(keyring.Store({ours, kKeyringPassword, "Home"}, "ours").Ok());
    // A second configuration folder of the same user keeps items of its own.
    const std::string elsewhere = CSecretKeyring::NewId();
    {
        // The item stored while this second home exists belongs to that home's configuration
        // folder. After the home goes out of scope, ListIds here does not list it, yet a lookup by
        // id still finds it.
        CTempHome other;
        ASSERT_TRUE(keyring.Store({elsewhere, kKeyringPassword, "Home"}, "theirs").Ok());
    }
    std::vector<std::string> ids;
    ASSERT_TRUE(keyring.ListIds(kKeyringPassword, ids).Ok());
    EXPECT_EQ(ids, std::vector<std::string>{ours});
    EXPECT_EQ(LookUp(elsewhere), "theirs");
}

// One stored account as the test writes it: its password field exactly as
// given (protected, unreadable or naming a keyring item).
struct SStoredAccount
{
    // Keys the entry in the written list and in the map that StoredPasswordFields returns.
    std::string alias;
    // Written verbatim as the password field.
    std::string field;
};

void WriteAccountList(const std::vector<SStoredAccount>& accounts)
{
    // Writes the layout that StoredPasswordFields reads, with a fixed server, port 110 and user
    // alias-user, so only the password field differs between accounts. Create makes the key exist
    // in a fresh home.
    CRecordArchive archive;
    archive.WriteUInt32(static_cast<std::uint32_t>(accounts.size()));
    for (const SStoredAccount& account : accounts) {
        archive.WriteString(account.alias);
        archive.WriteString("mail.example.org");
        archive.WriteInt32(110);
        archive.WriteString(account.alias + "-user");
        archive.WriteString(account.field);
    }
    CStoreKey key;
    ASSERT_TRUE(key.Create(EStoreRoot::User, kPreferencesKey));
    ASSERT_TRUE(key.WriteBinary("Accounts", archive.GetBytes()));
}

std::string Protected(const std::string& plain)
{
    // Produces the field that protection stores for plain under this user's key.
    std::string stored;
    EXPECT_TRUE(CPasswordProtector::Protect(plain, stored));
    return stored;
}

CAccount LoadedAccount(const std::string& alias)
{
    // Goes through CAccounts::Load, the program's own reader, whereas StoredPasswordFields reads
    // the raw bytes.
    CAccounts accounts;
    EXPECT_TRUE(accounts.Load());
    CAccount account;
    EXPECT_TRUE(accounts.GetAccount(accounts.FindAlias(alias), account)) << alias;
    return account;
}

// What moving into the keyring does with each kind of stored password field.
TEST_F(SecretKeyringTest, MovingIntoTheKeyringKeepsEverySecret)
{
    const CSecretKeyring keyring;
    // Marked, but not under this user's key: the field must come back as it was.
    const std::string foreign = "plk1:" + std::string(60, 'A');
    // A password already in the keyring, and an item no stored account names
    // (its account was removed).
    const std::string kept = CSecretKeyring::NewId();
    // The Kept row's field names kept, so the move must leave that item alone. No row names
    // orphan, so it is the one item the move removes.
    ASSERT_TRUE(keyring.Store({kept, kKeyringPassword, "Kept"}, "kept password").Ok());
    const std::string orphan = CSecretKeyring::NewId();
    ASSERT_TRUE(keyring.Store({orphan, kKeyringPassword, "Removed"}, "old password").Ok());

    struct SRow
    {
        std::string alias;
        std::string field;    // as stored before the move
        std::string password; // what the account signs in with
        bool inKeyring;       // after the move
    };
    // Plain, Chinese, Long and Clear are moved, which makes the 4 below. Empty has nothing to
    // move, Unreadable cannot be decrypted, and Kept already names an item.
    const std::vector<SRow> rows = {
        {"Plain", Protected("plain password"), "plain password", true},
        {"Chinese", Protected("\xE5\xAF\x86\xE7\xA0\x81 with blanks "),
         "\xE5\xAF\x86\xE7\xA0\x81 with blanks ", true},
        {"Long", Protected(std::string(3000, 'p')), std::string(3000, 'p'), true},
        // Stored before protection existed: the field is the password.
        {"Clear", "clear password", "clear password", true},
        {"Empty", "", "", false},
        {"Unreadable", foreign, "", false},
        {"Kept", CPasswordProtector::KeyringField(kept), "kept password", true},
    };
    std::vector<SStoredAccount> stored;
    for (const SRow& row : rows)
        stored.push_back({row.alias, row.field});
    WriteAccountList(stored);

    const SKeyringMove move = MoveSecretsToKeyring(keyring);
    EXPECT_TRUE(move.outcome.Ok()) << move.outcome.error;
    EXPECT_EQ(move.moved, 4);
    EXPECT_EQ(move.removed, 1);
    // The orphan item is gone after the move, which is the removed count of 1.
    EXPECT_EQ(LookUp(orphan, EKeyringResult::NotFound), "");

    const std::map<std::string, std::string> fields = StoredPasswordFields();
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.alias);
        const CAccount account = LoadedAccount(row.alias);
        EXPECT_EQ(account.IsPasswordInKeyring(), row.inKeyring);
        const std::string& field = fields.at(row.alias);
        // A moved account holds no password in memory, its secret is the item named by its keyring
        // id, and the stored field is exactly the reference to that id.
        if (row.inKeyring) {
            EXPECT_EQ(account.GetPassword(), "");
            EXPECT_EQ(LookUp(account.GetKeyringId()), row.password);
            EXPECT_EQ(field, CPasswordProtector::KeyringField(account.GetKeyringId()));
            // The older version takes the field for a password that does not
            // decrypt: it never signs in with it, asks for the password
            // again, and keeps the field until then.
            std::string plain = "x";
            EXPECT_FALSE(CPasswordProtector::Unprotect(field, plain));
            EXPECT_EQ(plain, "");
        } else {
            EXPECT_EQ(account.GetPassword(), row.password);
        }
    }
    // Kept's field is unchanged and still names the original item rather than a new one.
    EXPECT_EQ(fields.at("Kept"), CPasswordProtector::KeyringField(kept)) << "moved nowhere";
    EXPECT_EQ(fields.at("Unreadable"), foreign);
    EXPECT_TRUE(LoadedAccount("Unreadable").IsPasswordUnreadable());
    EXPECT_EQ(fields.at("Empty"), "");

    // A second run finds nothing to do.
    const SKeyringMove again = MoveSecretsToKeyring(keyring);
    EXPECT_TRUE(again.outcome.Ok()) << again.outcome.error;
    // Every field now either names an item or cannot be moved, so both counts are zero.
    EXPECT_EQ(again.moved, 0);
    EXPECT_EQ(again.removed, 0);
}

TEST_F(SecretKeyringTest, PasswordEnteredAgainReplacesTheItemAndRemovedAccountsLoseTheirs)
{
    CAccounts accounts;
    accounts.Add(Account("Home", "first"));
    accounts.Add(Account("Work", "work password"));
    ASSERT_TRUE(accounts.Save());
    // Both accounts' passwords are moved, and each gets its own item.
    ASSERT_EQ(MoveSecretsToKeyring(CSecretKeyring()).moved, 2);
    const std::string first = LoadedAccount("Home").GetKeyringId();
    const std::string work = LoadedAccount("Work").GetKeyringId();

    // The user enters Home's password again and removes Work: the list
    // holds the new password in the store until the next run moves it.
    ASSERT_TRUE(accounts.Load());
    // Per the comment above, the new password stays in the account list in the store until the
    // next move.
    accounts.GetAt(accounts.FindAlias("Home"))->SetPassword("second");
    ASSERT_TRUE(accounts.RemoveAt(accounts.FindAlias("Work")));
    ASSERT_TRUE(accounts.Save());
    EXPECT_EQ(LoadedAccount("Home").GetPassword(), "second");

    const SKeyringMove move = MoveSecretsToKeyring(CSecretKeyring());
    EXPECT_TRUE(move.outcome.Ok()) << move.outcome.error;
    // The moved count of 1 is Home's new password. The removed count of 2 is Home's first item
    // plus Work's item, which no stored account names any more.
    EXPECT_EQ(move.moved, 1);
    EXPECT_EQ(move.removed, 2);
    const CAccount home = LoadedAccount("Home");
    ASSERT_TRUE(home.IsPasswordInKeyring());
    // The new password gets a new id instead of overwriting the first item.
    EXPECT_NE(home.GetKeyringId(), first);
    EXPECT_EQ(LookUp(home.GetKeyringId()), "second");
    EXPECT_EQ(LookUp(first, EKeyringResult::NotFound), "");
    EXPECT_EQ(LookUp(work, EKeyringResult::NotFound), "");
}

TEST_F(SecretKeyringTest, LockedKeyringWithoutPrompterIsLeftLockedAndMovesNothing)
{
    const CSecretKeyring keyring;
    const std::string id = CSecretKeyring::NewId();
    ASSERT_TRUE(keyring.Store({id, kKeyringPassword, "Home"}, "home password").Ok());
    CAccounts accounts;
    accounts.Add(Account("Work", "work password"));
    ASSERT_TRUE(accounts.Save());
    // The login keyring stays locked from here until m_keyring unlocks it below.
    ASSERT_TRUE(m_keyring.LockLogin());

    // With the prompt asked for, and without: no person can answer on this
    // bus, so the item stays locked either way, and each asks again.
    EXPECT_EQ(LookUp(id, EKeyringResult::Locked), "");
    EXPECT_EQ(LookUp(id, EKeyringResult::Locked), "");
    std::string secret;
    // Passing false as the third argument makes the lookup without the prompt; it still reports
    // Locked.
    EXPECT_EQ(keyring.Lookup(id, secret, false).result, EKeyringResult::Locked);
    EXPECT_EQ(keyring.CheckDefaultUnlocked().result, EKeyringResult::Locked);
    const SKeyringMove move = MoveSecretsToKeyring(keyring);
    // The locked keyring ends the move before any account changes, so Work keeps its password in
    // the store.
    EXPECT_EQ(move.outcome.result, EKeyringResult::Locked);
    EXPECT_EQ(move.moved, 0);
    EXPECT_EQ(LoadedAccount("Work").GetPassword(), "work password");

    ASSERT_TRUE(m_keyring.UnlockLogin());
    EXPECT_EQ(LookUp(id), "home password");
    // Once the keyring is unlocked, the same move succeeds and counts Work as moved.
    EXPECT_EQ(MoveSecretsToKeyring(keyring).moved, 1);
    EXPECT_TRUE(LoadedAccount("Work").IsPasswordInKeyring());
}

TEST_F(SecretKeyringTest, KeyringThatGoesAwayLosesNothing)
{
    CAccounts accounts;
    accounts.Add(Account("Home", "home password"));
    ASSERT_TRUE(accounts.Save());
    ASSERT_EQ(MoveSecretsToKeyring(CSecretKeyring()).moved, 1);
    const std::string id = LoadedAccount("Home").GetKeyringId();

    // Stopping the daemon leaves its keyring file in m_dir, which the restart below relies on.
    ASSERT_TRUE(m_keyring.StopDaemon());
    EXPECT_FALSE(CSecretKeyring().IsRunning());
    EXPECT_EQ(LookUp(id, EKeyringResult::NotRunning), "");
    const SKeyringMove move = MoveSecretsToKeyring(CSecretKeyring());
    EXPECT_EQ(move.outcome.result, EKeyringResult::NotRunning);
    const CAccount home = LoadedAccount("Home");
    // The failed move did not rewrite the field, so the account still names the same item.
    EXPECT_TRUE(home.IsPasswordInKeyring()) << "the list still names the item";
    EXPECT_EQ(home.GetKeyringId(), id);

    // The keyring's file outlived it: started again, it gives the password.
    std::string error;
    // Restarting on the same directory brings the item back, which shows the stored reference
    // still works.
    ASSERT_TRUE(m_keyring.Start(m_dir, error)) << error;
    EXPECT_EQ(LookUp(id), "home password");
}

TEST(SecretKeyringWithoutService, SessionWithoutKeyringKeepsPasswordsInTheStore)
{
    CTempHome home;
    const std::string dir = home.Root() + "/session";
    std::filesystem::create_directories(dir);
    CKeyringDaemon bus;
    std::string error;
    // Only a bus is started, with no keyring answering on it, so every keyring call should report
    // NotRunning.
    ASSERT_TRUE(bus.StartBusOnly(dir, error)) << error;
    CAccounts accounts;
    CAccount account;
    account.SetAlias("Home");
    account.SetPassword("home password");
    accounts.Add(account);
    ASSERT_TRUE(accounts.Save());

    const CSecretKeyring keyring;
    EXPECT_FALSE(keyring.IsRunning());
    std::string secret;
    EXPECT_EQ(keyring.Lookup(CSecretKeyring::NewId(), secret).result, EKeyringResult::NotRunning);
    EXPECT_EQ(keyring.Store({CSecretKeyring::NewId(), kKeyringPassword, "Home"}, "x").result,
              EKeyringResult::NotRunning);
    const SKeyringMove move = MoveSecretsToKeyring(keyring);
    EXPECT_EQ(move.outcome.result, EKeyringResult::NotRunning);
    EXPECT_EQ(move.moved, 0);
    ASSERT_TRUE(accounts.Load());
    EXPECT_FALSE(accounts.GetAt(0)->IsPasswordInKeyring());
    // The failed move left the password in the store and not in the keyring.
    EXPECT_EQ(accounts.GetAt(0)->GetPassword(), "home password");
}

TEST(SecretKeyringWithoutService, NoSessionBusAtAllIsNoKeyring)
{
    CTempHome home;
    // Both variables are saved first and restored at the end, so later tests in the same process
    // keep their bus.
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string address = saved != nullptr ? saved : "";
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtime = savedRuntime != nullptr ? savedRuntime : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // With no address set, the session bus is looked for as a socket under XDG_RUNTIME_DIR; an
    // empty home leaves nothing to connect to.
    setenv("XDG_RUNTIME_DIR", home.Root().c_str(), 1); // no "bus" socket there
    std::string secret;
    EXPECT_EQ(CSecretKeyring().Lookup(CSecretKeyring::NewId(), secret).result,
              EKeyringResult::NotRunning);
    EXPECT_EQ(MoveSecretsToKeyring(CSecretKeyring()).outcome.result, EKeyringResult::NotRunning);
    // The address was unset above, so it needs putting back only if it had a value. The runtime
    // directory was overwritten, so it is unset again when it had no value before.
    if (saved != nullptr)
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    if (savedRuntime != nullptr)
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST(SecretKeyringField, KeyringFieldNamesOnlyWellFormedIds)
{
    const std::string id = CSecretKeyring::NewId();
    // A field built from an id gives the same id back.
    EXPECT_EQ(CPasswordProtector::KeyringId(CPasswordProtector::KeyringField(id)), id);
    // Each of these gives no id: an empty field, the prefix alone, the prefix with only the star,
    // an id one character too long or too short, a run of G characters, the prefix without the
    // star, the star without the prefix, and another prefix.
    for (const std::string& field :
         {std::string(""), std::string("plk1:"), std::string("plk1:*"), "plk1:*" + id + "0",
          "plk1:*" + id.substr(1), "plk1:*" + std::string(32, 'G'), "plk1:" + id, "*" + id,
          "plk2:*" + id}) {
        EXPECT_EQ(CPasswordProtector::KeyringId(field), "") << field;
    }
}

} // namespace

namespace {

// The two token fields of an alias's stored tokens, as they are stored.
std::pair<std::string, std::string> StoredTokenFields(const std::string& alias)
{
    // The token record holds three strings in order: grant, refresh and access. The grant is read
    // only to get past it to the other two.
    std::vector<std::uint8_t> bytes;
    CStoreKey key;
    EXPECT_TRUE(key.Open(EStoreRoot::User, kSignInKey));
    EXPECT_TRUE(key.ReadBinary(alias, bytes));
    CRecordArchive archive(bytes.data(), bytes.size());
    std::string grant;
    std::string refresh;
    std::string access;
    archive.ExchangeString(grant);
    archive.ExchangeString(refresh);
    archive.ExchangeString(access);
    EXPECT_TRUE(archive.IsOk());
    return {refresh, access};
}

void SaveTokens(const std::string& alias, const std::string& refresh, const std::string& access)
{
    // Sets every field and saves without loading first, as a fresh sign-in would. The fixed expiry
    // lets a later Load be checked against it.
    CSignInTokens tokens(alias);
    tokens.m_grant = "https://login.example.org/token client";
    tokens.m_refreshToken = refresh;
    tokens.m_accessToken = access;
    tokens.m_expiry = 1700000000;
    ASSERT_TRUE(tokens.Save());
}

std::vector<std::string> ItemIds(const char* kind)
{
    // Lists the keyring ids of one kind through a fresh CSecretKeyring.
    std::vector<std::string> ids;
    EXPECT_TRUE(CSecretKeyring().ListIds(kind, ids).Ok());
    return ids;
}

TEST_F(SecretKeyringTest, SignInTokensLiveInTheKeyringAndGoWithTheAccount)
{
    SaveTokens("Mail", "refresh one", "access one");
    const auto [refreshField, accessField] = StoredTokenFields("Mail");
    // After a save, each stored token field is a keyring reference, so KeyringId gives a non-empty
    // id.
    const std::string refreshId = CPasswordProtector::KeyringId(refreshField);
    const std::string accessId = CPasswordProtector::KeyringId(accessField);
    ASSERT_FALSE(refreshId.empty()) << refreshField;
    ASSERT_FALSE(accessId.empty()) << accessField;
    EXPECT_EQ(LookUp(refreshId), "refresh one");
    EXPECT_EQ(LookUp(accessId), "access one");

    // A refresh loads, replaces and saves: the same items, the new tokens.
    CSignInTokens tokens("Mail");
    ASSERT_TRUE(tokens.Load());
    EXPECT_EQ(tokens.m_refreshToken, "refresh one");
    EXPECT_EQ(tokens.m_accessToken, "access one");
    EXPECT_EQ(tokens.m_expiry, 1700000000u);
    tokens.m_refreshToken = "refresh two";
    tokens.m_accessToken = "access two";
    ASSERT_TRUE(tokens.Save());
    // There is exactly one item of each kind, under the first ids, so Save replaced the secrets in
    // place.
    EXPECT_EQ(ItemIds(kKeyringRefreshToken), std::vector<std::string>{refreshId});
    EXPECT_EQ(ItemIds(kKeyringAccessToken), std::vector<std::string>{accessId});
    CSignInTokens again("Mail");
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.m_refreshToken, "refresh two");
    EXPECT_EQ(again.m_accessToken, "access two");
    // A new sign-in saves without loading: still the same items.
    SaveTokens("Mail", "refresh three", "access three");
    // A save that did not load first still reuses the ids named in the stored fields.
    EXPECT_EQ(ItemIds(kKeyringRefreshToken), std::vector<std::string>{refreshId});
    EXPECT_EQ(LookUp(refreshId), "refresh three");

    // Locked without a prompter: no tokens, and the keyring's reason why.
    ASSERT_TRUE(m_keyring.LockLogin());
    CSignInTokens locked("Mail");
    // With the keyring locked, Load fails instead of handing back tokens, and KeyringOutcome gives
    // the reason.
    EXPECT_FALSE(locked.Load());
    EXPECT_EQ(locked.KeyringOutcome().result, EKeyringResult::Locked);
    EXPECT_EQ(locked.m_refreshToken, "");
    ASSERT_TRUE(m_keyring.UnlockLogin());

    // Remove deletes both items along with the stored record, so a later Load fails.
    ASSERT_TRUE(CSignInTokens::Remove("Mail"));
    EXPECT_TRUE(ItemIds(kKeyringRefreshToken).empty());
    EXPECT_TRUE(ItemIds(kKeyringAccessToken).empty());
    EXPECT_FALSE(CSignInTokens("Mail").Load());
}

TEST_F(SecretKeyringTest, SignInTokensSavedWhileTheKeyringIsLockedStayInTheStore)
{
    SaveTokens("Mail", "refresh in keyring", "access in keyring");
    ASSERT_TRUE(m_keyring.LockLogin());
    // While the keyring is locked, the save falls back to protected fields in the store instead of
    // failing.
    SaveTokens("Mail", "refresh in store", "access in store");
    const auto [refreshField, accessField] = StoredTokenFields("Mail");
    EXPECT_TRUE(CPasswordProtector::KeyringId(refreshField).empty());
    std::string plain;
    ASSERT_TRUE(CPasswordProtector::Unprotect(refreshField, plain));
    EXPECT_EQ(plain, "refresh in store");
    EXPECT_TRUE(CPasswordProtector::IsProtected(accessField));
    CSignInTokens tokens("Mail");
    ASSERT_TRUE(tokens.Load()) << "read from the store while the keyring stays locked";
    EXPECT_EQ(tokens.m_accessToken, "access in store");

    // Unlocked, the next save puts them into the keyring again.
    ASSERT_TRUE(m_keyring.UnlockLogin());
    // Once the keyring is unlocked, saving puts the tokens into the keyring again.
    ASSERT_TRUE(tokens.Save());
    const std::string refreshId = CPasswordProtector::KeyringId(StoredTokenFields("Mail").first);
    ASSERT_FALSE(refreshId.empty());
    EXPECT_EQ(LookUp(refreshId), "refresh in store");
    EXPECT_EQ(ItemIds(kKeyringRefreshToken), std::vector<std::string>{refreshId})
        << "the first save's items, left while the keyring was locked, went at this one";
}

TEST(SecretKeyringWithoutService, SignInTokensWithoutKeyringStayInTheStore)
{
    CTempHome home;
    const std::string dir = home.Root() + "/session";
    std::filesystem::create_directories(dir);
    CKeyringDaemon bus;
    std::string error;
    ASSERT_TRUE(bus.StartBusOnly(dir, error)) << error;
    // With no keyring, the tokens are stored protected, and Load reads them back from the store.
    SaveTokens("Mail", "refresh", "access");
    const auto [refreshField, accessField] = StoredTokenFields("Mail");
    EXPECT_TRUE(CPasswordProtector::IsProtected(refreshField));
    EXPECT_TRUE(CPasswordProtector::KeyringId(accessField).empty());
    CSignInTokens tokens("Mail");
    ASSERT_TRUE(tokens.Load());
    EXPECT_EQ(tokens.m_refreshToken, "refresh");
    EXPECT_EQ(tokens.m_accessToken, "access");
    EXPECT_TRUE(CSignInTokens::Remove("Mail"));
}

} // namespace
