/*
 * Exercises the settings store key against a fresh temporary home per test: creating and opening
 * key paths, reading and writing records, strings and raw bytes, deleting values, and the file
 * modes of the store on disk. Records go through CSampleRecord::Transfer, which fixes the encoding
 * that Encode produces and ReadRecord expects. Hand-written byte values then show how ReadRecord
 * treats the wrong kind of value, extra trailing bytes and truncated lists. The last test checks
 * how the store's folders are chosen from the environment.
 */
#include "settings/StoreKey.h"

#include "RecordBytes.h"
#include "settings/StorePaths.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Tests append "A\\" or "B\\" to make sibling keys; opening it works without the trailing
// backslash too.
const std::string kKey = "SOFTWARE\\Vantro\\Postlark\\Test\\";

// A record of one string and one word list, enough to see what the store does
// with whole records.
struct CSampleRecord : CRecord
{
    std::string m_name = "default";
    std::vector<std::uint32_t> m_words = {7};
    // The order of the two exchanges sets the layout of the stored bytes: the string first, then
    // the word list.
    void Transfer(CRecordArchive& archive) override
    {
        archive.ExchangeString(m_name);
        archive.ExchangeWordList(m_words);
    }
};

class StoreKeyTest : public ::testing::Test
{
protected:
    // Each test gets its own home, so the store starts empty and Open fails until Create runs; the
    // store file lives under its ConfigHome.
    CTempHome m_home;
};

TEST_F(StoreKeyTest, OpenFailsUntilCreateMakesTheKeyAndItsParents)
{
    CStoreKey key;
    EXPECT_FALSE(key.Open(EStoreRoot::User, kKey));
    EXPECT_TRUE(key.Create(EStoreRoot::User, kKey));
    key.Close();
    EXPECT_TRUE(key.Open(EStoreRoot::User, kKey));
    EXPECT_TRUE(key.Open(EStoreRoot::User, "SOFTWARE\\Vantro\\")) << "parents are created too";
    EXPECT_TRUE(key.Open(EStoreRoot::User, "software\\vantro\\postlark\\test"))
        << "key paths ignore case";
}

TEST_F(StoreKeyTest, OpenOrCreateThenReadRecordOnAMissingKeyLeavesTheRecord)
{
    // The first pass creates the key and the second finds it existing; in both, a failed read must
    // leave the record at its defaults.
    for (int pass = 0; pass < 2; ++pass) {
        CStoreKey key;
        ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kKey)) << pass;
        CSampleRecord record;
        EXPECT_FALSE(key.ReadRecord("Missing", record)) << pass;
        EXPECT_EQ(record.m_name, "default");
    }
}

TEST_F(StoreKeyTest, RecordsRoundTripAndReplaceWhole)
{
    CStoreKey key;
    ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kKey));
    CSampleRecord first;
    first.m_name = "first, a long name";
    first.m_words = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(key.WriteRecord("Rec", first));
    CSampleRecord second;
    second.m_name = "2nd";
    second.m_words = {9};
    ASSERT_TRUE(key.WriteRecord("REC", second)) << "a name differing in case replaces";

    std::vector<std::uint8_t> stored;
    // Read back under a lower-case name as raw bytes, to compare them with what the record encodes
    // to.
    ASSERT_TRUE(key.ReadBinary("rec", stored));
    // The first record is longer, so any of its bytes left past the second's would make these
    // differ.
    EXPECT_EQ(Hex(stored), Hex(Encode(second)))
        << "exactly the record's bytes, nothing of the old one";

    CSampleRecord back;
    ASSERT_TRUE(key.ReadRecord("Rec", back));
    EXPECT_EQ(back.m_name, "2nd");
    EXPECT_EQ(back.m_words, std::vector<std::uint32_t>{9});
}

TEST_F(StoreKeyTest, ReadRecordKeepsValueKindsAndToleratesTrailingBytes)
{
    CStoreKey key;
    ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kKey));
    ASSERT_TRUE(key.WriteString("Text", "03 abc"));
    CSampleRecord record;
    // The text looks like a record's bytes, but the value kind still makes the read fail.
    EXPECT_FALSE(key.ReadRecord("Text", record)) << "a string value is not a record";
    EXPECT_EQ(record.m_name, "default");

    // A well-formed record followed by three extra bytes.
    ASSERT_TRUE(key.WriteBinary("Longer", Unhex("02 68 69 01 00 05 00 00 00 EE EE EE")));
    // The same record object is reused below; after the failing reads its fields are not checked.
    ASSERT_TRUE(key.ReadRecord("Longer", record)) << "bytes after the last field are ignored";
    EXPECT_EQ(record.m_name, "hi");
    EXPECT_EQ(record.m_words, std::vector<std::uint32_t>{5});

    ASSERT_TRUE(key.WriteBinary("Short", Unhex("02 68 69 03 00 05 00 00 00")));
    EXPECT_FALSE(key.ReadRecord("Short", record)) << "a list that ends early";
    ASSERT_TRUE(key.WriteBinary("Empty", {}));
    EXPECT_FALSE(key.ReadRecord("Empty", record)) << "an empty value";
}

TEST_F(StoreKeyTest, StringValuesStopAtZeroAndAtTheOldBufferSize)
{
    CStoreKey key;
    ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kKey));
    ASSERT_TRUE(key.WriteString("AppPath", "/opt/postlark"));
    std::string text;
    ASSERT_TRUE(key.ReadString("apppath", text));
    EXPECT_EQ(text, "/opt/postlark");

    // ReadString stops at the first zero byte, so only "AB" comes back.
    ASSERT_TRUE(key.WriteBinary("Bin", Unhex("41 42 00 43")));
    ASSERT_TRUE(key.ReadString("Bin", text)) << "the kind of the value is not checked";
    EXPECT_EQ(text, "AB");

    // 199 characters plus the terminating zero make 200 bytes, which still fit; 200 characters
    // need 201.
    ASSERT_TRUE(key.WriteString("Fits", std::string(199, 'a')));
    ASSERT_TRUE(key.ReadString("Fits", text));
    EXPECT_EQ(text.size(), 199u);
    ASSERT_TRUE(key.WriteString("TooLong", std::string(200, 'a')));
    // Set beforehand so the failed read can be seen to leave its output alone.
    text = "kept";
    EXPECT_FALSE(key.ReadString("TooLong", text)) << "200 bytes plus the zero byte do not fit";
    EXPECT_EQ(text, "kept");
}

TEST_F(StoreKeyTest, DeleteValueAndDeleteValuesExcept)
{
    CStoreKey key;
    ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kKey));
    EXPECT_FALSE(key.DeleteValue("Nothing")) << "deleting a missing value fails";
    ASSERT_TRUE(key.WriteString("Home", "1"));
    ASSERT_TRUE(key.WriteString("Work", "2"));
    ASSERT_TRUE(key.WriteString("Old", "3"));
    EXPECT_TRUE(key.DeleteValue("old")) << "delete matches without regard to case";

    // The keep list is compared exactly: "home" does not keep "Home".
    EXPECT_TRUE(key.DeleteValuesExcept({"home", "Work"}));
    std::string text;
    // Gone because the keep list held "home", not "Home"; "Old" was already deleted above.
    EXPECT_FALSE(key.ReadString("Home", text));
    EXPECT_TRUE(key.ReadString("Work", text));
    EXPECT_EQ(text, "2");
}

TEST_F(StoreKeyTest, KeysOfTheSameNameUnderOtherPathsAreSeparate)
{
    CStoreKey a;
    CStoreKey b;
    // Each key gets its own path; a value written under A must not be found under B.
    ASSERT_TRUE(OpenOrCreate(a, EStoreRoot::User, kKey + "A\\"));
    ASSERT_TRUE(OpenOrCreate(b, EStoreRoot::User, kKey + "B\\"));
    ASSERT_TRUE(a.WriteString("Same", "in A"));
    std::string text;
    EXPECT_FALSE(b.ReadString("Same", text));
}

TEST_F(StoreKeyTest, TheStoreFileIsPrivate)
{
    CStoreKey key;
    ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kKey));
    struct stat info
    {};
    ASSERT_EQ(stat(CStorePaths::StoreFile().c_str(), &info), 0);
    // Owner read and write only; no execute bit and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The store's folder is taken by cutting the file path at its last slash.
    ASSERT_EQ(stat(CStorePaths::StoreFile().substr(0, CStorePaths::StoreFile().rfind('/')).c_str(),
                   &info),
              0);
    // Only group and other bits are checked here; the owner's bits may be anything.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the folder is private too";
    EXPECT_EQ(CStorePaths::StoreFile(), m_home.ConfigHome() + "/postlark/store.sqlite3");
}

// A store copied in, or made under a loose umask by an older version, is made
// private when it is opened, and so are the journal files beside it.
TEST_F(StoreKeyTest, AStoreOpenToOthersIsMadePrivateWithItsJournalFiles)
{
    const std::string file = CStorePaths::StoreFile();
    const std::vector<std::string> files = {file, file + "-wal", file + "-shm"};
    // An open connection that has written keeps its write-ahead log and
    // shared-memory index beside the file.
    CStoreKey holder;
    // This key stays open through the loop, so the journal files beside the store keep existing
    // while each new key opens it.
    ASSERT_TRUE(OpenOrCreate(holder, EStoreRoot::User, kKey));
    ASSERT_TRUE(holder.WriteString("Name", "value"));
    // Each mode opens the files to group or others in a different way; every pass loosens all
    // three files and expects one Open to restore 0600 on each.
    for (const mode_t loose : {0644, 0640, 0606}) {
        for (const std::string& path : files)
            ASSERT_EQ(chmod(path.c_str(), loose), 0) << path;
        CStoreKey key;
        ASSERT_TRUE(key.Open(EStoreRoot::User, kKey));
        for (const std::string& path : files) {
            struct stat info
            {};
            ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
            EXPECT_EQ(info.st_mode & 0777, 0600u) << path << " was " << std::oct << loose;
        }
        std::string text;
        // The value written before the mode changes survives them and the reopen.
        EXPECT_TRUE(key.ReadString("Name", text));
        EXPECT_EQ(text, "value");
    }
}

// Reading several records at once tells a value that is not there from one
// that is there but cannot be used.
TEST_F(StoreKeyTest, ReadRecordsTellsMissingFromDamagedValues)
{
    using ERead = CStoreKey::ERead;
    CStoreKey key;
    ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kKey));
    CSampleRecord good;
    good.m_name = "stored";
    ASSERT_TRUE(key.WriteRecord("Good", good));
    ASSERT_TRUE(key.WriteBinary("Short", Unhex("03 61 62 63 02 00 01 00")));
    ASSERT_TRUE(key.WriteString("Text", "not binary"));

    // All four start at the defaults; the outcomes come back in the same order as the names.
    CSampleRecord records[4];
    const std::vector<ERead> outcomes = key.ReadRecords({{"Good", &records[0]},
                                                         {"Missing", &records[1]},
                                                         {"Short", &records[2]},
                                                         {"Text", &records[3]}});
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0], ERead::Read);
    EXPECT_EQ(records[0].m_name, "stored");
    EXPECT_EQ(outcomes[1], ERead::Missing);
    EXPECT_EQ(records[1].m_name, "default") << "untouched";
    EXPECT_EQ(outcomes[2], ERead::Damaged) << "two words promised, one there";
    EXPECT_EQ(outcomes[3], ERead::Damaged) << "a value of the wrong kind";
    EXPECT_EQ(records[3].m_name, "default");

    // A key that was never opened: every read is reported as Damaged, not Missing.
    CStoreKey closed;
    CSampleRecord unused;
    EXPECT_EQ(closed.ReadRecords({{"Good", &unused}}), std::vector<ERead>{ERead::Damaged})
        << "no store at all is no proof that the value is missing";
}

TEST(StorePaths, RelativeOrEmptyXdgVariablesFallBackToHome)
{
    CTempHome home;
    // Points the fallback folders at the temporary root.
    setenv("HOME", home.Root().c_str(), 1);
    setenv("XDG_CONFIG_HOME", "relative/path", 1);
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config.
    EXPECT_EQ(CStorePaths::ConfigHome(), home.Root() + "/.config");
    setenv("XDG_DATA_HOME", "", 1);
    // An empty XDG_DATA_HOME falls back the same way, to HOME/.local/share.
    EXPECT_EQ(CStorePaths::DataHome(), home.Root() + "/.local/share");
}

} // namespace
