#include "settings/PasswordProtector.h"

#include "RecordBytes.h"
#include "settings/Accounts.h"
#include "settings/Options.h"
#include "settings/RegistryKey.h"
#include "settings/StorePaths.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const std::string kPreferences = "SOFTWARE\\Vantro\\Postlark\\Preferences\\";

TEST(PasswordProtector, RoundTripWithAFreshNonceEachTime)
{
    CTempHome home;
    for (const std::string& plain :
         std::vector<std::string>{"a", "correct horse battery staple", "\xE5\xAF\x86\xE7\xA0\x81",
                                  std::string("nul\0inside", 10), std::string(5000, 'x')}) {
        std::string once;
        std::string twice;
        ASSERT_TRUE(CPasswordProtector::Protect(plain, once));
        ASSERT_TRUE(CPasswordProtector::Protect(plain, twice));
        EXPECT_TRUE(CPasswordProtector::IsProtected(once));
        if (plain.size() >= 8) { // a short text turns up in any base64 by chance
            EXPECT_EQ(once.find(plain), std::string::npos);
        }
        EXPECT_NE(once, twice) << "equal passwords must not give equal fields";
        EXPECT_EQ(CPasswordProtector::Unprotect(once), plain);
        EXPECT_EQ(CPasswordProtector::Unprotect(twice), plain);
    }
}

TEST(PasswordProtector, EmptyAndUnmarkedFields)
{
    CTempHome home;
    std::string stored = "junk";
    ASSERT_TRUE(CPasswordProtector::Protect("", stored));
    EXPECT_EQ(stored, "");
    EXPECT_EQ(CPasswordProtector::Unprotect(""), "");
    EXPECT_EQ(CPasswordProtector::Unprotect("hunter2"), "hunter2") << "a plain stored password";
    EXPECT_EQ(CPasswordProtector::Unprotect("plk2:abcd"), "plk2:abcd");
}

TEST(PasswordProtector, MarkedFieldsThatDoNotDecryptGiveAnEmptyPassword)
{
    CTempHome home;
    std::string good;
    ASSERT_TRUE(CPasswordProtector::Protect("secret", good));

    std::string flipped = good;
    const std::size_t middle = flipped.size() / 2; // inside the ciphertext, away from padding bits
    flipped[middle] = flipped[middle] == 'A' ? 'B' : 'A';
    const std::pair<std::string, const char*> cases[] = {
        {flipped, "a changed byte fails the tag"},   {good.substr(0, good.size() - 4), "cut short"},
        {"plk1:", "nothing after the mark"},         {"plk1:!!!!", "not base64"},
        {"plk1:AAAA", "shorter than nonce and tag"},
    };
    for (const auto& [field, why] : cases)
        EXPECT_EQ(CPasswordProtector::Unprotect(field), "") << why;

    // Another user's key (or a lost one): the field no longer decrypts.
    {
        CTempHome other;
        EXPECT_EQ(CPasswordProtector::Unprotect(good), "");
    }
}

TEST(PasswordProtector, TheKeyFileIsMadeOnceAndPrivate)
{
    CTempHome home;
    std::string stored;
    ASSERT_TRUE(CPasswordProtector::Protect("x", stored));
    struct stat info
    {};
    ASSERT_EQ(stat(CStorePaths::KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    const std::string key = ReadWholeFile(CStorePaths::KeyFile());
    ASSERT_TRUE(CPasswordProtector::Protect("y", stored));
    EXPECT_EQ(ReadWholeFile(CStorePaths::KeyFile()), key) << "the key is not replaced";
}

// The database file (and its write-ahead log) must never hold a password.
TEST(PasswordProtector, NoPasswordInTheClearInTheStoreFiles)
{
    CTempHome home;
    const std::string accountPassword = "Zebra-Account-Pw-4711";
    const std::string authorityPassword = "Quokka-Authority-Pw-0815";

    CAccounts accounts;
    CAccount account;
    account.SetAlias("Home");
    account.SetServer("pop.example.org");
    account.SetUser("alice");
    account.SetPassword(accountPassword);
    accounts.Add(account);
    ASSERT_TRUE(accounts.Save());
    COptions options;
    options.SetAuthorityPassword(authorityPassword);
    options.Save();

    std::string raw;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        raw += ReadWholeFile(CStorePaths::StoreFile() + suffix);
    ASSERT_NE(raw.find("pop.example.org"), std::string::npos) << "the files were read";
    EXPECT_EQ(raw.find(accountPassword), std::string::npos);
    EXPECT_EQ(raw.find(authorityPassword), std::string::npos);

    CAccounts loaded;
    ASSERT_TRUE(loaded.Load());
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded.GetAt(0)->GetPassword(), accountPassword);
}

TEST(PasswordProtector, PlainStoredPasswordsAreProtectedAtTheNextSave)
{
    CTempHome home;
    CRecordArchive writer;
    writer.WriteUInt32(1);
    for (const char* text : {"Home", "pop.example.org"})
        writer.WriteString(text);
    writer.WriteInt32(110);
    writer.WriteString("alice");
    writer.WriteString("old-plain-password");
    {
        CRegistryKey key;
        ASSERT_TRUE(OpenOrCreate(key, HKEY_CURRENT_USER, kPreferences));
        ASSERT_TRUE(key.WriteBinary("Accounts", writer.GetBytes()));
    }

    CAccounts accounts;
    ASSERT_TRUE(accounts.Load());
    ASSERT_EQ(accounts.GetAt(0)->GetPassword(), "old-plain-password");
    ASSERT_TRUE(accounts.Save());

    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kPreferences));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(key.ReadBinary("Accounts", bytes));
    const std::string stored(bytes.begin(), bytes.end());
    EXPECT_EQ(stored.find("old-plain-password"), std::string::npos);
    EXPECT_NE(stored.find("plk1:"), std::string::npos);
}

TEST(PasswordProtector, NothingIsWrittenWhenNoKeyCanBeMade)
{
    CTempHome home;
    // A file where the key's folder should be.
    ASSERT_TRUE(CStorePaths::MakeFolders(home.DataHome(), 0700));
    FILE* blocker = std::fopen((home.DataHome() + "/postlark").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);

    CAccounts accounts;
    CAccount account;
    account.SetAlias("Home");
    account.SetPassword("must-not-leak");
    accounts.Add(account);
    EXPECT_FALSE(accounts.Save());
    CAccounts loaded;
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.GetCount(), 0) << "no list was stored with the password in the clear";
}

} // namespace
