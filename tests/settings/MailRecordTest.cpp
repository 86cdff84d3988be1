/*
 * Tests the size-based mail record: message sizes stored per alias, reloaded, and compared with
 * the current sizes to count new mail. WithListings gives a record its stored sizes only through
 * Encode and then Decode, so CountNew works on decoded state. The other tests fix the byte form,
 * run a save and load cycle in a CTempHome store, and check that an empty alias or a damaged value
 * never yields a stored listing.
 */
#include "settings/MailRecord.h"

#include "RecordBytes.h"
#include "settings/StoreKey.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

const std::string kMailRec = "SOFTWARE\\Vantro\\Postlark\\MailRec\\";

CMailRecord WithListings(const std::vector<std::uint32_t>& stored,
                         const std::vector<std::uint32_t>& current)
{
    // The stored listing is only reachable through decoding, as in a real check.
    CMailRecord source;
    source.SetCurrentListing(stored);
    CMailRecord record;
    EXPECT_TRUE(Decode(Encode(source), record));
    record.SetCurrentListing(current);
    return record;
}

TEST(MailRecord, CountNew)
{
    struct Case
    {
        std::vector<std::uint32_t> stored;
        std::vector<std::uint32_t> current;
        std::uint32_t expected;
        const char* why;
    };
    // CountNew walks the current sizes, matching each one forward in the stored list and never
    // going back; at the first size with no match, that size and all after it count as new. Trace
    // of {100,200,500,300}: 100 and 200 match, 500 misses, so 500 and 300 give 2.
    const Case cases[] = {
        {{100, 200, 300}, {100, 200, 300}, 0, "unchanged mailbox"},
        {{100, 200, 300}, {100, 200, 300, 400}, 1, "one arrived"},
        {{100, 200, 300}, {200, 300, 400}, 1, "first deleted, one arrived"},
        {{100, 200, 300}, {100, 300}, 0, "middle one deleted"},
        {{100, 200, 300}, {300, 100}, 1, "a match never goes back"},
        {{100, 200, 300}, {400, 100, 200, 300}, 4, "an unknown size first makes all new"},
        {{100, 200, 300}, {100, 200, 500, 300}, 2, "walk stops at the first miss"},
        {{100, 100}, {100, 100, 100}, 1, "equal sizes are indistinguishable"},
        {{}, {1, 2, 3, 4, 5}, 5, "no record yet: all new"},
        {{100, 200}, {}, 0, "empty mailbox"},
        {{}, {}, 0, "nothing at all"},
        {{5}, {6}, 1, "single different"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithListings(c.stored, c.current).CountNew(), c.expected) << c.why;
}

TEST(MailRecord, StoredBytes)
{
    CMailRecord record("Home");
    record.SetCurrentListing({100, 200});
    // The same four-byte little-endian count as the id record, then each size as a four-byte
    // little-endian word: 0x64 is 100 and 0xC8 is 200.
    EXPECT_EQ(Hex(Encode(record)), "02 00 00 00 64 00 00 00 C8 00 00 00");
    record.SetCurrentListing({});
    EXPECT_EQ(Hex(Encode(record)), "00 00 00 00");
}

TEST(MailRecord, LoadSaveCycleFindsNothingNewTheSecondTime)
{
    CTempHome home;
    const std::vector<std::uint32_t> listing = {120, 200, 4096};
    {
        CMailRecord first("Home");
        EXPECT_FALSE(first.Load()) << "no record yet";
        first.SetCurrentListing(listing);
        // With no record loaded, every current size counts as new.
        EXPECT_EQ(first.CountNew(), 3u);
        EXPECT_TRUE(first.Save());
    }
    {
        CMailRecord second("HOME");
        EXPECT_TRUE(second.Load()) << "value names ignore case";
        EXPECT_EQ(second.GetStoredSizes(), listing);
        second.SetCurrentListing({120, 200, 4096, 77});
        // Three sizes match in order, and only the appended 77 is new.
        EXPECT_EQ(second.CountNew(), 1u);
        EXPECT_TRUE(second.Save());
    }
    CMailRecord third("Home");
    ASSERT_TRUE(third.Load());
    EXPECT_EQ(third.GetStoredSizes(), (std::vector<std::uint32_t>{120, 200, 4096, 77}));
}

TEST(MailRecord, EmptyAliasTouchesNothing)
{
    CTempHome home;
    CMailRecord record;
    record.SetCurrentListing({1});
    EXPECT_FALSE(record.Load());
    EXPECT_FALSE(record.Save());
    CStoreKey key;
    // Save with no alias must not create the key.
    EXPECT_FALSE(key.Open(EStoreRoot::User, kMailRec));
}

TEST(MailRecord, DamagedRecordsLoadAsFalse)
{
    CTempHome home;
    // An empty value, a count of 5 with one size, an all-ones count with no sizes, and a cut-off
    // count.
    const char* cases[] = {"", "05 00 00 00 01 00 00 00", "FF FF FF FF", "02 00"};
    for (const char* bytes : cases) {
        {
            CStoreKey key;
            ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kMailRec));
            ASSERT_TRUE(key.WriteBinary("Home", Unhex(bytes)));
        }
        CMailRecord record("Home");
        EXPECT_FALSE(record.Load()) << bytes;
        record.SetCurrentListing({1, 2});
        // A failed Load leaves no stored sizes, so a later listing counts as new rather than as
        // unchanged.
        EXPECT_GE(record.CountNew(), 1u) << bytes;
    }
}

} // namespace
