/*
 * Tests how passwords are encrypted with a per-user key file before they reach the settings store,
 * and how CAccounts and COptions rely on that. Protect turns a password into a marked text field
 * with a fresh nonce each call, and Unprotect returns unmarked fields unchanged but empties its
 * output when a marked field fails to decrypt. The key file is made on first need with mode 0600,
 * is never replaced, and is tightened to 0600 when found looser. Saves refuse to store passwords
 * in the clear when no key can be made, and a field that no longer decrypts is written back as
 * stored until a new password replaces it.
 */
#include "settings/PasswordProtector.h"

#include "RecordBytes.h"
#include "settings/Accounts.h"
#include "settings/Options.h"
#include "settings/PreferencesKey.h"
#include "settings/StoreKey.h"
#include "settings/StorePaths.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void WriteKeyFile(const std::string& bytes, mode_t mode)
{
    // O_TRUNC rewrites an existing key file in place, so the next read sees exactly these bytes.
    const int fd = ::open(CStorePaths::KeyFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    // open applies the umask to the mode, so fchmod sets the loose modes the tests need.
    ASSERT_EQ(::fchmod(fd, mode), 0) << "the umask must not decide the mode";
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

mode_t ModeOf(const std::string& path)
{
    struct stat info
    {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Keeps only the permission bits, since st_mode also holds the file type.
    return info.st_mode & 0777;
}

// A file where the key's folder should be: no key can be made.
void BlockTheKeyFolder(const CTempHome& home)
{
    // The parent folder must exist before fopen can create the blocking file.
    ASSERT_TRUE(CStorePaths::MakeFolders(home.DataHome(), 0700));
    FILE* blocker = std::fopen(CStorePaths::KeyFolder().c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
}

TEST(PasswordProtector, RoundTripWithAFreshNonceEachTime)
{
    CTempHome home;
    // The inputs include non-ASCII bytes, an embedded NUL and 5000 bytes, so Protect must take the
    // whole std::string length, not stop at a NUL.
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
        for (const std::string& field : {once, twice}) {
            std::string back;
            EXPECT_TRUE(CPasswordProtector::Unprotect(field, back));
            EXPECT_EQ(back, plain);
        }
    }
}

TEST(PasswordProtector, EmptyAndUnmarkedFields)
{
    CTempHome home;
    std::string stored = "junk";
    // An empty password gives an empty field and overwrites what the output held, so it needs no
    // key.
    ASSERT_TRUE(CPasswordProtector::Protect("", stored));
    EXPECT_EQ(stored, "");
    // Only the known mark makes a field encrypted; any other text, even one shaped like a mark, is
    // taken as a plain stored password.
    const std::pair<const char*, const char*> cases[] = {
        {"", "the empty password"},
        {"hunter2", "a plain stored password"},
        {"plk2:abcd", "a mark we do not know is no mark"},
    };
    for (const auto& [field, why] : cases) {
        std::string plain = "left over";
        EXPECT_TRUE(CPasswordProtector::Unprotect(field, plain)) << why;
        EXPECT_EQ(plain, field) << why;
    }
}

TEST(PasswordProtector, MarkedFieldsThatDoNotDecryptFailWithAnEmptyPassword)
{
    CTempHome home;
    std::string good;
    ASSERT_TRUE(CPasswordProtector::Protect("secret", good));

    std::string flipped = good;
    const std::size_t middle = flipped.size() / 2; // inside the ciphertext, away from padding bits
    // Swapping one base64 letter for another keeps the field decodable but changes a byte of the
    // payload.
    flipped[middle] = flipped[middle] == 'A' ? 'B' : 'A';
    // Every field carries the mark but fails later: a changed or cut ciphertext fails the tag
    // check, an empty or non-base64 payload fails decoding, and a short payload cannot hold nonce
    // and tag.
    const std::pair<std::string, const char*> cases[] = {
        {flipped, "a changed byte fails the tag"},   {good.substr(0, good.size() - 4), "cut short"},
        {"plk1:", "nothing after the mark"},         {"plk1:!!!!", "not base64"},
        {"plk1:AAAA", "shorter than nonce and tag"},
    };
    for (const auto& [field, why] : cases) {
        std::string plain = "left over";
        EXPECT_FALSE(CPasswordProtector::Unprotect(field, plain)) << why;
        // On any failure the output is emptied, so neither the leftover nor half-decrypted text
        // reaches the caller.
        EXPECT_EQ(plain, "") << why;
    }

    // Another user's key (or a lost one): the field no longer decrypts.
    {
        CTempHome other;
        std::string plain;
        EXPECT_FALSE(CPasswordProtector::Unprotect(good, plain));
        EXPECT_EQ(plain, "");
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
    // The key is 32 bytes, and Protect only makes the file when it is missing.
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
    // The database may keep recent writes in side files next to its main file, so all of them are
    // searched together.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        raw += ReadWholeFile(CStorePaths::StoreFile() + suffix);
    // Finding the server name shows the search covers where the data landed, so the missing
    // passwords were encrypted, not unread.
    ASSERT_NE(raw.find("pop.example.org"), std::string::npos) << "the files were read";
    EXPECT_EQ(raw.find(accountPassword), std::string::npos);
    EXPECT_EQ(raw.find(authorityPassword), std::string::npos);

    CAccounts loaded;
    ASSERT_TRUE(loaded.Load());
    ASSERT_EQ(loaded.GetCount(), 1);
    // Loading decrypts the stored field back to the original password.
    EXPECT_EQ(loaded.GetAt(0)->GetPassword(), accountPassword);
}

TEST(PasswordProtector, PlainStoredPasswordsAreProtectedAtTheNextSave)
{
    CTempHome home;
    // An Accounts value built by hand with a count of 1 and one account whose last field is an
    // unmarked password.
    CRecordArchive writer;
    writer.WriteUInt32(1);
    for (const char* text : {"Home", "pop.example.org"})
        writer.WriteString(text);
    writer.WriteInt32(110);
    writer.WriteString("alice");
    writer.WriteString("old-plain-password");
    {
        CStoreKey key;
        ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kPreferences));
        ASSERT_TRUE(key.WriteBinary("Accounts", writer.GetBytes()));
    }

    CAccounts accounts;
    ASSERT_TRUE(accounts.Load());
    // A field without the mark loads as the plain password.
    ASSERT_EQ(accounts.GetAt(0)->GetPassword(), "old-plain-password");
    ASSERT_TRUE(accounts.Save());

    CStoreKey key;
    ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferences));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(key.ReadBinary("Accounts", bytes));
    const std::string stored(bytes.begin(), bytes.end());
    EXPECT_EQ(stored.find("old-plain-password"), std::string::npos);
    // Save protects every password, so the plain field is replaced by a marked one.
    EXPECT_NE(stored.find("plk1:"), std::string::npos);
}

TEST(PasswordProtector, NothingIsWrittenWhenNoKeyCanBeMade)
{
    CTempHome home;
    BlockTheKeyFolder(home);

    CAccounts accounts;
    CAccount account;
    account.SetAlias("Home");
    account.SetPassword("must-not-leak");
    accounts.Add(account);
    // Save fails rather than store the password unencrypted, and the loaded list below shows
    // nothing was stored.
    EXPECT_FALSE(accounts.Save());
    CAccounts loaded;
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.GetCount(), 0) << "no list was stored with the password in the clear";
}

// Callers ask before a save, so that they can tell the user instead of
// storing nothing without a word.
TEST(PasswordProtector, WhetherPasswordsCanBeProtectedIsKnownBeforeSaving)
{
    CTempHome home;
    BlockTheKeyFolder(home);
    CAccounts accounts;
    accounts.Add(CAccount());
    COptions options;
    // No password is set yet, so both report true although the key folder is blocked.
    EXPECT_TRUE(accounts.CanProtectPasswords()) << "no password: no key needed";
    EXPECT_TRUE(options.CanProtectPassword());
    accounts.GetAt(0)->SetPassword("pw");
    options.SetAuthorityPassword("pw");
    // EnsureKey tries to make the key and fails while the file blocks its folder.
    EXPECT_FALSE(CPasswordProtector::EnsureKey());
    EXPECT_FALSE(accounts.CanProtectPasswords());
    EXPECT_FALSE(options.CanProtectPassword());

    // Once the blocking file is gone, asking again makes the folder and the key.
    ASSERT_EQ(std::remove(CStorePaths::KeyFolder().c_str()), 0);
    EXPECT_TRUE(accounts.CanProtectPasswords());
    EXPECT_TRUE(options.CanProtectPassword());
    EXPECT_EQ(ModeOf(CStorePaths::KeyFile()), 0600u) << "asking made the key";
}

TEST(PasswordProtector, AKeyFileOpenToOthersIsMadePrivateWhenRead)
{
    CTempHome home;
    std::string stored;
    ASSERT_TRUE(CPasswordProtector::Protect("secret", stored));
    const std::string key = ReadWholeFile(CStorePaths::KeyFile());
    // Each mode gives group or others some access; after a successful Unprotect the file is back
    // to 0600 and the key still works.
    for (const mode_t loose : {0644, 0660, 0604, 0640}) {
        WriteKeyFile(key, loose);
        std::string plain;
        EXPECT_TRUE(CPasswordProtector::Unprotect(stored, plain)) << std::oct << loose;
        EXPECT_EQ(plain, "secret");
        EXPECT_EQ(ModeOf(CStorePaths::KeyFile()), 0600u) << std::oct << loose;
    }
}

// An account password that no longer decrypts reads as empty but is marked
// unreadable, so that no check sends it; the stored field is written back as
// it was until the user enters the password again.
TEST(PasswordProtector, AnAccountPasswordThatCannotBeDecryptedIsKeptUntilEnteredAgain)
{
    CTempHome home;
    CAccounts accounts;
    for (const char* alias : {"Home", "Work"}) {
        CAccount account;
        account.SetAlias(alias);
        account.SetPassword(std::string(alias) + "-pw");
        accounts.Add(account);
    }
    ASSERT_TRUE(accounts.Save());
    const std::string oldKey = ReadWholeFile(CStorePaths::KeyFile());
    ASSERT_EQ(::unlink(CStorePaths::KeyFile().c_str()), 0) << "the key is lost";

    CAccounts lost;
    ASSERT_TRUE(lost.Load());
    ASSERT_EQ(lost.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        // With the key gone, each marked field loads as empty and flagged as unreadable.
        EXPECT_TRUE(lost.GetAt(i)->IsPasswordUnreadable()) << i;
        EXPECT_EQ(lost.GetAt(i)->GetPassword(), "") << i;
    }
    // Work's password entered again (under a new key); the list saved.
    lost.GetAt(1)->SetPassword("Work-new");
    // Setting a new password clears the flag.
    EXPECT_FALSE(lost.GetAt(1)->IsPasswordUnreadable());
    ASSERT_TRUE(lost.Save());

    CAccounts saved;
    ASSERT_TRUE(saved.Load());
    // Home's field was saved back exactly as loaded, still under the old key, so it stays
    // unreadable.
    EXPECT_TRUE(saved.GetAt(0)->IsPasswordUnreadable()) << "saving did not make it empty";
    EXPECT_EQ(saved.GetAt(1)->GetPassword(), "Work-new");

    // The old key comes back: Home's field was kept as it was.
    WriteKeyFile(oldKey, 0600);
    CAccounts restored;
    ASSERT_TRUE(restored.Load());
    // With the old key back, the kept field decrypts again.
    EXPECT_FALSE(restored.GetAt(0)->IsPasswordUnreadable());
    EXPECT_EQ(restored.GetAt(0)->GetPassword(), "Home-pw");
    EXPECT_TRUE(restored.GetAt(1)->IsPasswordUnreadable()) << "made under the other key";
}

TEST(PasswordProtector, AnAuthorityPasswordThatCannotBeDecryptedIsKeptUntilEnteredAgain)
{
    CTempHome home;
    COptions options;
    options.m_authority = true;
    options.SetAuthorityPassword("Secret");
    options.Save(); // false for the missing autostart entry; the options are stored
    const std::string oldKey = ReadWholeFile(CStorePaths::KeyFile());
    ASSERT_EQ(::unlink(CStorePaths::KeyFile().c_str()), 0);

    COptions lost;
    ASSERT_TRUE(lost.Load());
    EXPECT_TRUE(lost.IsAuthorityPasswordUnreadable());
    EXPECT_EQ(lost.GetAuthorityPassword(), "");
    EXPECT_TRUE(lost.CanProtectPassword()) << "nothing to protect: the field goes back as it was";
    lost.m_interval = 30; // saved for another reason
    // The unreadable field is written back as stored, so the old key recovers it below; the result
    // is ignored for the same autostart reason as above.
    lost.Save();

    WriteKeyFile(oldKey, 0600);
    COptions restored;
    ASSERT_TRUE(restored.Load());
    EXPECT_EQ(restored.m_interval, 30);
    EXPECT_FALSE(restored.IsAuthorityPasswordUnreadable());
    EXPECT_EQ(restored.GetAuthorityPassword(), "Secret");
}

} // namespace
