/*
 * Tests CAccount and CAccounts: the port range SetPort keeps, indexed access, lookup by alias and
 * by server, port, protocol and user, and the stored form under the user's preferences key. Tests
 * that touch the store make a CTempHome first. Several tests write raw bytes, through
 * StoreRawAccounts or a CRecordArchive, to check that Load accepts old, cut-off or hostile lists
 * without reading past them. Others check that security, protocol and sign-in live in their own
 * values beside "Accounts", so the list's own bytes stay the same and a damaged side value reads
 * as Unknown, not as a guess.
 */
#include "settings/Accounts.h"

#include "RecordBytes.h"
#include "settings/PreferencesKey.h"
#include "settings/StoreKey.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

// Port, protocol and security keep their defaults; the Find cases show the default port is 110 and
// the protocol is POP3.
CAccount MakeAccount(const std::string& alias, const std::string& server, const std::string& user,
                     const std::string& password = "")
{
    CAccount account;
    account.SetAlias(alias);
    account.SetServer(server);
    account.SetUser(user);
    account.SetPassword(password);
    return account;
}

// Writes straight to the "Accounts" value, bypassing Save, so Load sees exactly these bytes. A
// failed ASSERT here returns only from this helper, not from the test.
void StoreRawAccounts(const std::vector<std::uint8_t>& bytes)
{
    CStoreKey key;
    ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kPreferences));
    ASSERT_TRUE(key.WriteBinary("Accounts", bytes));
}

TEST(Account, StoredFormOfTheDefaultAccountAndTheEmptyList)
{
    CTempHome home;
    CAccount account;
    // Fixes the exact stored bytes, so any change to the encoding of an account or list fails
    // here.
    EXPECT_EQ(Hex(Encode(account)), "00 00 6E 00 00 00 00 00");
    CAccounts accounts;
    EXPECT_EQ(Hex(Encode(accounts)), "00 00 00 00");
}

TEST(Account, SetPortKeepsOnlyOneTo65535)
{
    // Out-of-range values are replaced by 110, not rejected, and SetPort still returns true. 1 and
    // 65535 are kept; 0 and 65536 become 110.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 110},     {1, 1},    {995, 995},    {32767, 32767},   {32768, 32768},   {65535, 65535},
        {65536, 110}, {-1, 110}, {-32767, 110}, {INT32_MIN, 110}, {INT32_MAX, 110},
    };
    for (const auto& [given, kept] : cases) {
        CAccount account;
        // Starting from 7 separates "replaced by 110" from "left unchanged", which would leave 7.
        account.SetPort(7);
        EXPECT_TRUE(account.SetPort(given));
        EXPECT_EQ(account.GetPort(), kept) << given;
    }
}

TEST(Accounts, IndexedAccessAddRemoveAndSet)
{
    CAccounts accounts;
    accounts.Add(MakeAccount("a", "s1", "u1"));
    accounts.Add(MakeAccount("b", "s2", "u2"));
    accounts.Add(MakeAccount("c", "s3", "u3"));

    EXPECT_EQ(accounts.GetAt(3), nullptr);
    EXPECT_EQ(accounts.GetAt(-1), nullptr);
    // A failed GetAccount leaves its output alone, as the alias check below shows.
    CAccount out = MakeAccount("untouched", "x", "y");
    EXPECT_FALSE(accounts.GetAccount(3, out));
    EXPECT_EQ(out.GetAlias(), "untouched");
    EXPECT_FALSE(accounts.SetAccount(-1, out));
    EXPECT_FALSE(accounts.RemoveAt(3));

    // Removing shifts later entries down: after removing index 0, "b" is at 0, so removing 1 takes
    // out "c".
    EXPECT_TRUE(accounts.RemoveAt(0));
    ASSERT_EQ(accounts.GetCount(), 2);
    EXPECT_EQ(accounts.GetAt(0)->GetAlias(), "b");
    EXPECT_EQ(accounts.GetAt(1)->GetAlias(), "c");
    EXPECT_TRUE(accounts.RemoveAt(1));
    ASSERT_EQ(accounts.GetCount(), 1);
    EXPECT_EQ(accounts.GetAt(0)->GetAlias(), "b");

    // SetAccount replaces in place and leaves the count unchanged.
    EXPECT_TRUE(accounts.SetAccount(0, MakeAccount("z", "s9", "u9")));
    ASSERT_TRUE(accounts.GetAccount(0, out));
    EXPECT_EQ(out.GetServer(), "s9");
}

TEST(Accounts, FindIgnoresCaseAndNeedsServerPortProtocolAndUser)
{
    CAccounts accounts;
    accounts.Add(MakeAccount("Home", "pop.example.org", "Alice"));
    accounts.Add(MakeAccount("Work", "mail.example.com", "bob"));
    CAccount imap = MakeAccount("Imap", "mail.example.com", "bob");
    imap.SetPort(993);
    imap.SetProtocol(CAccount::ProtocolImap);
    accounts.Add(imap);
    EXPECT_EQ(accounts.FindAlias("hOME"), 0);
    EXPECT_EQ(accounts.FindAlias("work"), 1);
    // Alias lookup ignores case but compares spaces exactly.
    EXPECT_EQ(accounts.FindAlias("Work "), -1) << "no trimming";

    constexpr std::int32_t kPop3 = CAccount::ProtocolPop3;
    constexpr std::int32_t kImap = CAccount::ProtocolImap;
    struct Case
    {
        const char* server;
        std::int32_t port;
        std::int32_t protocol;
        const char* user;
        int found;
        const char* why;
    };
    // FindAccount needs server, port, protocol and user to match, with server and user compared in
    // any case. The last row has the IMAP account's port but the POP3 protocol, and matches
    // nothing.
    const Case cases[] = {
        {"MAIL.example.com", 110, kPop3, "BOB", 1, "server and user in any case"},
        {"mail.example.com", 993, kImap, "bob", 2, "the IMAP account beside it"},
        {"mail.example.com", 110, kPop3, "alice", -1, "another user"},
        {"pop.example.org", 110, kPop3, "bob", -1, "another server"},
        {"mail.example.com", 995, kPop3, "bob", -1, "another port"},
        {"mail.example.com", 110, kImap, "bob", -1, "another protocol"},
        {"mail.example.com", 993, kPop3, "bob", -1, "IMAP's port, but POP3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accounts.FindAccount(c.server, c.port, c.protocol, c.user), c.found) << c.why;
}

TEST(Accounts, SaveAndLoadRoundTripInOrder)
{
    CTempHome home;
    CAccounts accounts;
    CAccount first = MakeAccount("Home", "pop.example.org", "alice", "s3cret");
    first.SetPort(995);
    accounts.Add(first);
    accounts.Add(MakeAccount("\xE5\xB7\xA5\xE4\xBD\x9C", "mail.example.com", "bob", ""));
    ASSERT_TRUE(accounts.Save());

    CAccounts loaded;
    // Load replaces the list rather than adding to it, so this entry must be gone afterwards.
    loaded.Add(MakeAccount("stale", "x", "y"));
    ASSERT_TRUE(loaded.Load());
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.GetAt(0)->GetAlias(), "Home");
    EXPECT_EQ(loaded.GetAt(0)->GetPort(), 995);
    EXPECT_EQ(loaded.GetAt(0)->GetUser(), "alice");
    EXPECT_EQ(loaded.GetAt(0)->GetPassword(), "s3cret");
    EXPECT_EQ(loaded.GetAt(1)->GetAlias(), "\xE5\xB7\xA5\xE4\xBD\x9C");
    EXPECT_EQ(loaded.GetAt(1)->GetPassword(), "");
}

TEST(Accounts, LoadWithoutAStoredListGivesAnEmptyListAndMakesTheKey)
{
    CTempHome home;
    CAccounts accounts;
    accounts.Add(MakeAccount("stale", "x", "y"));
    EXPECT_TRUE(accounts.Load());
    EXPECT_EQ(accounts.GetCount(), 0);
    CStoreKey key;
    // Open here does not create the key, so success shows that Load made it.
    EXPECT_TRUE(key.Open(EStoreRoot::User, kPreferences));
}

TEST(Accounts, StoredListsAreTakenAsTheyAre)
{
    CTempHome home;
    // Two accounts in plain form (as lists stored before password protection),
    // the second with port 0, and a count that promises a third.
    CAccount a = MakeAccount("A", "srv", "u", "plainpw");
    CAccount b = MakeAccount("B", "srv", "u", "");
    CRecordArchive writer;
    // The count promises three accounts but only two follow; Load keeps the two it could read and
    // still returns true.
    writer.WriteUInt32(3);
    for (CAccount* account : {&a, &b}) {
        writer.WriteString(account->GetAlias());
        writer.WriteString(account->GetServer());
        // 40000 and 0 are written raw; SetPort would have turned 0 into 110, but Load keeps both
        // as stored.
        writer.WriteInt32(account == &b ? 0 : 40000);
        writer.WriteString(account->GetUser());
        writer.WriteString(account->GetPassword());
    }
    StoreRawAccounts(writer.GetBytes());

    CAccounts accounts;
    EXPECT_TRUE(accounts.Load()) << "a damaged list still loads";
    ASSERT_EQ(accounts.GetCount(), 2) << "the accounts before the end are kept";
    EXPECT_EQ(accounts.GetAt(0)->GetPassword(), "plainpw") << "an unmarked field is the password";
    EXPECT_EQ(accounts.GetAt(0)->GetPort(), 40000) << "stored ports are not corrected";
    EXPECT_EQ(accounts.GetAt(1)->GetPort(), 0);
    // The stored port, not a corrected one, is what FindAccount compares.
    EXPECT_EQ(accounts.FindAccount("SRV", 40000, CAccount::ProtocolPop3, "U"), 0)
        << "found by the port it was stored with";
}

TEST(Accounts, HostileStoredListsDoNotReadPastTheValue)
{
    CTempHome home;
    // Each value must load as an empty list, with Load still returning true.
    const char* cases[] = {
        "FF FF FF FF",                   // four billion accounts, no bytes
        "01 00 00 00 05 41",             // alias longer than the value
        "01 00 00 00 01 41 01 42 6E 00", // port cut off
        "01 00 00 00 FF FE FF FF FE FF", // wide marker twice
        "",                              // empty value
    };
    for (const char* bytes : cases) {
        StoreRawAccounts(Unhex(bytes));
        // A fresh list for every case, so nothing carries over between rows.
        CAccounts accounts;
        EXPECT_TRUE(accounts.Load()) << bytes;
        EXPECT_EQ(accounts.GetCount(), 0) << bytes;
    }
}

} // namespace

namespace {

TEST(Accounts, SecurityIsStoredBesideTheListAndDefaultsByPort)
{
    CTempHome home;
    // A list stored before the setting existed: 995 means TLS, others plain.
    {
        CAccount plain = MakeAccount("Plain", "a", "u");
        CAccount tls = MakeAccount("Tls", "b", "u");
        tls.SetPort(995);
        CRecordArchive writer;
        writer.WriteUInt32(2);
        // The plain form with no "Security" value, so Load takes the port rule: 995 gives SSL/TLS
        // and any other port gives none.
        for (CAccount* account : {&plain, &tls}) {
            writer.WriteString(account->GetAlias());
            writer.WriteString(account->GetServer());
            writer.WriteInt32(account->GetPort());
            writer.WriteString(account->GetUser());
            writer.WriteString("");
        }
        StoreRawAccounts(writer.GetBytes());
    }
    CAccounts accounts;
    ASSERT_TRUE(accounts.Load());
    ASSERT_EQ(accounts.GetCount(), 2);
    EXPECT_EQ(accounts.GetAt(0)->GetSecurity(), CAccount::SecurityNone);
    EXPECT_EQ(accounts.GetAt(1)->GetSecurity(), CAccount::SecuritySslTls);

    // Saved and renamed: the setting goes with the account, not the alias.
    accounts.GetAt(0)->SetSecurity(CAccount::SecurityStartTls);
    accounts.GetAt(1)->SetSecurity(CAccount::SecurityNone);
    accounts.GetAt(0)->SetAlias("Renamed");
    ASSERT_TRUE(accounts.Save());
    CAccounts loaded;
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.GetAt(0)->GetAlias(), "Renamed");
    EXPECT_EQ(loaded.GetAt(0)->GetSecurity(), CAccount::SecurityStartTls);
    // A stored choice overrides the port rule, even on 995.
    EXPECT_EQ(loaded.GetAt(1)->GetSecurity(), CAccount::SecurityNone)
        << "a saved None wins over port 995";

    // The list's own stored form is unchanged by the setting.
    CStoreKey key;
    ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferences));
    std::vector<std::uint8_t> stored;
    ASSERT_TRUE(key.ReadBinary("Accounts", stored));
    CAccounts decoded;
    ASSERT_TRUE(Decode(stored, decoded));
    EXPECT_EQ(decoded.GetCount(), 2);
    // The "Accounts" value still decodes and starts with the same count bytes, because security is
    // stored elsewhere.
    EXPECT_EQ(Hex({stored.begin(), stored.begin() + 4}), "02 00 00 00");

    CAccount odd;
    odd.SetSecurity(7);
    // An out-of-range value is stored as Unknown, not as some setting chosen for it.
    EXPECT_EQ(odd.GetSecurity(), CAccount::SecurityUnknown) << "no value is guessed";
}

// A "Security" value that exists but cannot be used must never read as plain
// POP3: the accounts it covers read as SecurityUnknown, which no check
// connects with. Only a list stored before the setting existed (no value at
// all) takes the port rule.
TEST(Accounts, DamagedSecurityReadsAsUnknownAndOnlyAMissingOneTakesThePortRule)
{
    CTempHome home;
    constexpr std::int32_t kUnknown = CAccount::SecurityUnknown;
    struct Case
    {
        const char* why;
        std::function<void(CStoreKey&)> store;
        std::int32_t first;  // port 110
        std::int32_t second; // port 995
    };
    // Makes a store action that writes the given raw bytes to "Security"; the captured pointer is
    // a string literal, which outlives the cases.
    const auto binary = [](const char* bytes) {
        return [bytes](CStoreKey& key) { ASSERT_TRUE(key.WriteBinary("Security", Unhex(bytes))); };
    };
    // Only a missing value takes the port rule. A present but unusable value makes both accounts
    // Unknown. An unknown word makes only its own account Unknown, as the last row's second
    // account shows.
    const Case cases[] = {
        {"no value: a list from before the setting",
         [](CStoreKey& key) { key.DeleteValue("Security"); }, CAccount::SecurityNone,
         CAccount::SecuritySslTls},
        {"a matching list", binary("02 00 02 00 00 00 00 00 00 00"), CAccount::SecurityStartTls,
         CAccount::SecurityNone},
        {"one word for two accounts", binary("01 00 02 00 00 00"), kUnknown, kUnknown},
        {"three words for two accounts", binary("03 00 02 00 00 00 00 00 00 00 01 00 00 00"),
         kUnknown, kUnknown},
        {"cut off in the middle of a word", binary("02 00 02 00 00 00 00"), kUnknown, kUnknown},
        {"an empty value", binary(""), kUnknown, kUnknown},
        {"a value of the wrong kind",
         [](CStoreKey& key) { ASSERT_TRUE(key.WriteString("Security", "2")); }, kUnknown, kUnknown},
        {"a word we do not know", binary("02 00 07 00 00 00 01 00 00 00"), kUnknown,
         CAccount::SecuritySslTls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CAccounts accounts;
        accounts.Add(MakeAccount("Plain", "a", "u"));
        CAccount tls = MakeAccount("Tls", "b", "u");
        tls.SetPort(995);
        accounts.Add(tls);
        // Save writes every value; each case then replaces or deletes only "Security", and the
        // key's block closes before Load.
        ASSERT_TRUE(accounts.Save());
        {
            CStoreKey key;
            ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferences));
            c.store(key);
        }
        CAccounts loaded;
        ASSERT_TRUE(loaded.Load());
        // A bad security value never drops accounts.
        ASSERT_EQ(loaded.GetCount(), 2) << "the accounts are still there to be set";
        EXPECT_EQ(loaded.GetAt(0)->GetSecurity(), c.first);
        EXPECT_EQ(loaded.GetAt(1)->GetSecurity(), c.second);
    }
}

// Saving a list for another reason keeps a damaged setting damaged; choosing
// a setting again writes a good one.
TEST(Accounts, AnUnknownSecurityStaysUnknownUntilItIsChosenAgain)
{
    CTempHome home;
    CAccounts accounts;
    accounts.Add(MakeAccount("A", "a", "u"));
    accounts.Add(MakeAccount("B", "b", "u"));
    ASSERT_TRUE(accounts.Save());
    {
        CStoreKey key;
        ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferences));
        ASSERT_TRUE(key.WriteBinary("Security", Unhex("01 00 02 00 00 00")));
    }
    CAccounts damaged;
    ASSERT_TRUE(damaged.Load());
    damaged.GetAt(0)->SetSecurity(CAccount::SecurityStartTls);
    damaged.Add(MakeAccount("C", "c", "u"));
    // Saving writes Unknown back for B, the account that was not chosen again. The newly added C
    // gets the default, None.
    ASSERT_TRUE(damaged.Save());

    CAccounts loaded;
    ASSERT_TRUE(loaded.Load());
    ASSERT_EQ(loaded.GetCount(), 3);
    EXPECT_EQ(loaded.GetAt(0)->GetSecurity(), CAccount::SecurityStartTls) << "chosen again";
    EXPECT_EQ(loaded.GetAt(1)->GetSecurity(), CAccount::SecurityUnknown) << "not chosen";
    EXPECT_EQ(loaded.GetAt(2)->GetSecurity(), CAccount::SecurityNone) << "a new account";
}

// The protocol is stored as its own value beside the list, like the security
// setting: a store without it (every store from before IMAP) reads as POP3,
// and one that cannot be used reads as ProtocolUnknown, never as a guess.
TEST(Accounts, ProtocolIsStoredBesideTheListAndOldStoresArePop3)
{
    CTempHome home;
    constexpr std::int32_t kUnknown = CAccount::ProtocolUnknown;
    constexpr std::int32_t kPop3 = CAccount::ProtocolPop3;
    constexpr std::int32_t kImap = CAccount::ProtocolImap;
    struct Case
    {
        const char* why;
        std::function<void(CStoreKey&)> store;
        std::int32_t first;  // saved as POP3
        std::int32_t second; // saved as IMAP
    };
    const auto binary = [](const char* bytes) {
        return [bytes](CStoreKey& key) { ASSERT_TRUE(key.WriteBinary("Protocol", Unhex(bytes))); };
    };
    // "as saved" leaves the store exactly as Save wrote it.
    const Case cases[] = {
        {"as saved", [](CStoreKey&) {}, kPop3, kImap},
        {"no value: a store from before IMAP", [](CStoreKey& key) { key.DeleteValue("Protocol"); },
         kPop3, kPop3},
        {"a stored list of its own", binary("02 00 01 00 00 00 00 00 00 00"), kImap, kPop3},
        {"one word for two accounts", binary("01 00 01 00 00 00"), kUnknown, kUnknown},
        {"cut off in a word", binary("02 00 01 00 00 00 00"), kUnknown, kUnknown},
        {"a value of the wrong kind",
         [](CStoreKey& key) { ASSERT_TRUE(key.WriteString("Protocol", "1")); }, kUnknown, kUnknown},
        {"a word we do not know", binary("02 00 05 00 00 00 01 00 00 00"), kUnknown, kImap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CAccounts accounts;
        accounts.Add(MakeAccount("Pop", "a", "u"));
        CAccount imap = MakeAccount("Imap", "b", "u");
        imap.SetProtocol(kImap);
        imap.SetPort(993);
        imap.SetSecurity(CAccount::SecuritySslTls);
        accounts.Add(imap);
        ASSERT_TRUE(accounts.Save());
        CStoreKey key;
        ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferences));
        // The list and the security setting keep their stored forms.
        std::vector<std::uint8_t> stored;
        ASSERT_TRUE(key.ReadBinary("Security", stored));
        // The "Security" bytes are pinned, so storing the protocol must leave that value
        // unchanged.
        EXPECT_EQ(Hex(stored), "02 00 00 00 00 00 01 00 00 00");
        ASSERT_TRUE(key.ReadBinary("Accounts", stored));
        // Rebuilds the expected list in the plain form. Both accounts were made with empty
        // passwords, so the password field is written empty.
        CRecordArchive writer;
        writer.WriteUInt32(2);
        for (const CAccount* account : {accounts.GetAt(0), accounts.GetAt(1)}) {
            writer.WriteString(account->GetAlias());
            writer.WriteString(account->GetServer());
            writer.WriteInt32(account->GetPort());
            writer.WriteString(account->GetUser());
            writer.WriteString("");
        }
        EXPECT_EQ(Hex(stored), Hex(writer.GetBytes()));
        c.store(key);
        CAccounts loaded;
        ASSERT_TRUE(loaded.Load());
        ASSERT_EQ(loaded.GetCount(), 2);
        EXPECT_EQ(loaded.GetAt(0)->GetProtocol(), c.first);
        EXPECT_EQ(loaded.GetAt(1)->GetProtocol(), c.second);
        // Damage to "Protocol" leaves the second account's security as saved.
        EXPECT_EQ(loaded.GetAt(1)->GetSecurity(), CAccount::SecuritySslTls);
    }
    CAccount odd;
    EXPECT_EQ(odd.GetProtocol(), kPop3) << "a new account";
    odd.SetProtocol(2);
    // An unknown protocol number is stored as Unknown rather than leaving POP3 in place.
    EXPECT_EQ(odd.GetProtocol(), kUnknown);
}

TEST(Account, WellKnownPortsOfEachProtocolAndSecurity)
{
    EXPECT_EQ(CAccount::WellKnownPort(CAccount::ProtocolPop3, CAccount::SecurityNone), 110);
    // STARTTLS uses the plain port; only SSL/TLS changes it.
    EXPECT_EQ(CAccount::WellKnownPort(CAccount::ProtocolPop3, CAccount::SecurityStartTls), 110);
    EXPECT_EQ(CAccount::WellKnownPort(CAccount::ProtocolPop3, CAccount::SecuritySslTls), 995);
    EXPECT_EQ(CAccount::WellKnownPort(CAccount::ProtocolImap, CAccount::SecurityNone), 143);
    EXPECT_EQ(CAccount::WellKnownPort(CAccount::ProtocolImap, CAccount::SecurityStartTls), 143);
    EXPECT_EQ(CAccount::WellKnownPort(CAccount::ProtocolImap, CAccount::SecuritySslTls), 993);
}

} // namespace

// The sign-in is stored beside the list too, so that the list's bytes stay
// what the previous version reads (an OAuth account is to it an account with
// an empty password): a store without it signs in with passwords, and one
// that cannot be used reads as Unknown, which no check signs in with.
TEST(Accounts, SignInIsStoredBesideTheListAndOldStoresUsePasswords)
{
    CTempHome home;
    constexpr ESignInMethod kUnknown = ESignInMethod::Unknown;
    constexpr ESignInMethod kPassword = ESignInMethod::Password;
    constexpr ESignInMethod kCommand = ESignInMethod::Command;
    struct Case
    {
        const char* why;
        std::function<void(CStoreKey&)> store;
        ESignInMethod first;  // saved with a password
        ESignInMethod second; // saved with a token command
    };
    const auto binary = [](const char* bytes) {
        return [bytes](CStoreKey& key) { ASSERT_TRUE(key.WriteBinary("SignIn", Unhex(bytes))); };
    };
    // Two entries: count, then per entry the method and seven empty strings.
    const Case cases[] = {
        {"as saved", [](CStoreKey&) {}, kPassword, kCommand},
        {"no value: a store from before tokens", [](CStoreKey& key) { key.DeleteValue("SignIn"); },
         kPassword, kPassword},
        {"a stored list of its own",
         binary("02 00 00 00  02 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00"),
         ESignInMethod::Browser, kPassword},
        {"one entry for two accounts", binary("01 00 00 00  00 00 00 00 00 00 00 00 00 00 00"),
         kUnknown, kUnknown},
        {"cut off in the second entry",
         binary("02 00 00 00  00 00 00 00 00 00 00 00 00 00 00  03 00 00 00 00"), kUnknown,
         kUnknown},
        {"a value of the wrong kind",
         [](CStoreKey& key) { ASSERT_TRUE(key.WriteString("SignIn", "3")); }, kUnknown, kUnknown},
        {"a method we do not know",
         binary("02 00 00 00  09 00 00 00 00 00 00 00 00 00 00  03 00 00 00 00 00 00 00 00 00 00"),
         kUnknown, kCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CAccounts accounts;
        accounts.Add(MakeAccount("Pop", "a", "u", "secret"));
        CAccount token = MakeAccount("Token", "b", "u");
        SSignIn signIn;
        signIn.method = kCommand;
        signIn.tokenCommand = "pass show mail/token";
        token.SetSignIn(signIn);
        accounts.Add(token);
        ASSERT_TRUE(accounts.Save());
        CStoreKey key;
        ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferences));
        std::vector<std::uint8_t> stored;
        ASSERT_TRUE(key.ReadBinary("Accounts", stored));
        CAccounts listOnly;
        // Transfer reads only the "Accounts" bytes, and IsOk confirms the whole list parsed, so no
        // sign-in data hides in it.
        CRecordArchive reader(stored.data(), stored.size());
        listOnly.Transfer(reader);
        ASSERT_TRUE(reader.IsOk());
        ASSERT_EQ(listOnly.GetCount(), 2) << "the list's own bytes carry no sign-in";
        EXPECT_EQ(listOnly.GetAt(0)->GetPassword(), "secret");
        // The token account's stored password is empty; its command lives only in "SignIn".
        EXPECT_EQ(listOnly.GetAt(1)->GetPassword(), "");
        c.store(key);
        CAccounts loaded;
        ASSERT_TRUE(loaded.Load());
        ASSERT_EQ(loaded.GetCount(), 2);
        EXPECT_EQ(loaded.GetAt(0)->GetSignIn().method, c.first);
        EXPECT_EQ(loaded.GetAt(1)->GetSignIn().method, c.second);
        // Only the rows that keep what Save wrote have the command's fields;
        // the hand-made values hold empty strings.
        if (std::string_view(c.why) == "as saved") {
            EXPECT_EQ(loaded.GetAt(1)->GetSignIn(), signIn) << "every field comes back";
        }
    }
    // A default SSignIn does not use a token.
    EXPECT_FALSE(SSignIn{}.UsesToken()) << "a new account signs in with its password";
}
