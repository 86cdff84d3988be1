/*
 * Tests CHandedOnRecord, a bounded list of short printable keys kept per alias. Keys enter through
 * Add, become bytes through Encode and come back through Decode, with bytes compared as spaced
 * hex. Save and Load write and read them under the alias. Tests that use the store first create a
 * CTempHome.
 */
#include "settings/HandedOnRecord.h"

#include "RecordBytes.h"
#include "settings/StoreKey.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

const std::string kHandedOn = "SOFTWARE\\Vantro\\Postlark\\HandedOn\\";

using Keys = std::vector<std::string>;

// Writes the bytes straight under the alias without Encode, so a test can plant forms that the
// record itself never writes.
void WriteHandedOnValue(const std::string& alias, const std::vector<std::uint8_t>& bytes)
{
    CStoreKey key;
    ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kHandedOn));
    ASSERT_TRUE(key.WriteBinary(alias, bytes));
}

CHandedOnRecord WithKeys(const Keys& keys)
{
    CHandedOnRecord record;
    for (const std::string& key : keys)
        EXPECT_TRUE(record.Add(key)) << key;
    return record;
}

TEST(HandedOnRecord, StoredBytes)
{
    struct Case
    {
        Keys keys;
        std::string hex;
    };
    // '~' is the highest byte accepted. Its length byte 50 hex is 80, so this case holds only
    // while MAX_KEY_LENGTH is 80.
    const std::string longest(CHandedOnRecord::MAX_KEY_LENGTH, '~');
    std::string longestHex = "01 00 00 00 50";
    for (std::size_t i = 0; i < longest.size(); ++i)
        longestHex += " 7E";
    // A four-byte little-endian key count comes first, then each key as one length byte and its
    // bytes. "u:a1" adds 04 and four bytes, and no keys leaves the zero count alone.
    const Case cases[] = {
        {{"u:a1", "i:7:5"}, "02 00 00 00 04 75 3A 61 31 05 69 3A 37 3A 35"},
        {{}, "00 00 00 00"},
        {{longest}, longestHex},
    };
    // Both ways are checked: Encode must give the hex, and Decode of that hex must give back the
    // same keys in order.
    for (const Case& c : cases) {
        CHandedOnRecord record = WithKeys(c.keys);
        EXPECT_EQ(Hex(Encode(record)), c.hex);
        CHandedOnRecord back;
        ASSERT_TRUE(Decode(Unhex(c.hex), back)) << c.hex;
        EXPECT_EQ(back.GetKeys(), c.keys);
    }
}

// The most recent MAX_KEYS are kept, oldest first; a key outside the stored
// form is never added.
TEST(HandedOnRecord, AddKeepsTheMostRecentAndOnlyValidKeys)
{
    CHandedOnRecord record;
    // MAX_KEYS + 2 adds push out "u:0" and "u:1", so "u:2" is the oldest kept.
    for (std::size_t i = 0; i < CHandedOnRecord::MAX_KEYS + 2; ++i)
        ASSERT_TRUE(record.Add("u:" + std::to_string(i)));
    ASSERT_EQ(record.GetKeys().size(), CHandedOnRecord::MAX_KEYS);
    EXPECT_EQ(record.GetKeys().front(), "u:2");
    EXPECT_EQ(record.GetKeys().back(), "u:" + std::to_string(CHandedOnRecord::MAX_KEYS + 1));
    EXPECT_FALSE(record.Holds("u:1")) << "the oldest went";
    EXPECT_TRUE(record.Holds("u:2"));

    struct Case
    {
        std::string key;
        const char* why;
    };
    // Each key breaks one rule of the stored form. A refused Add must also leave nothing that
    // Holds can find.
    const Case refused[] = {
        {"", "empty"},
        {std::string(CHandedOnRecord::MAX_KEY_LENGTH + 1, 'a'), "too long"},
        {"u:a b", "a blank"},
        {"u:\xC3\xA9", "a byte above 0x7E"},
        {std::string("u:\0", 3), "a NUL"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(record.Add(c.key)) << c.why;
        EXPECT_FALSE(record.Holds(c.key)) << c.why;
    }
}

TEST(HandedOnRecord, SaveAndLoadThroughTheStore)
{
    CTempHome home;
    CHandedOnRecord first("Home");
    EXPECT_FALSE(first.Load()) << "nothing stored yet";
    ASSERT_TRUE(first.Add("u:1a2b.3"));
    ASSERT_TRUE(first.Add("h:0123456789abcdef"));
    EXPECT_TRUE(first.Save());

    CHandedOnRecord second("HOME");
    ASSERT_TRUE(second.Load()) << "value names ignore case";
    EXPECT_EQ(second.GetKeys(), (Keys{"u:1a2b.3", "h:0123456789abcdef"}));

    CHandedOnRecord none;
    EXPECT_FALSE(none.Save()) << "an empty alias touches nothing";
    EXPECT_FALSE(none.Load());
}

TEST(HandedOnRecord, DamagedValuesLoadAsNothing)
{
    CTempHome home;
    // Each key after the count is a valid one-byte key, so only the count can fail the load.
    std::string tooManyHex = "01 01 00 00"; // 257 keys
    for (int i = 0; i < 257; ++i)
        tooManyHex += " 01 61";
    // The length byte 51 hex is 81, one over the longest key above, and it is followed by 81 valid
    // bytes.
    std::string tooLongHex = "01 00 00 00 51";
    for (int i = 0; i < 81; ++i)
        tooLongHex += " 61";
    struct Case
    {
        std::string hex;
        const char* why;
    };
    const Case cases[] = {
        {"", "empty value"},
        {"02 00", "count cut short"},
        {"02 00 00 00 01 61", "the last key missing"},
        {"FF FF FF FF 01 61", "a huge count"},
        {tooManyHex, "more keys than any writer keeps"},
        {"01 00 00 00 00", "an empty key"},
        {"01 00 00 00 03 61 20 62", "a blank inside a key"},
        {"01 00 00 00 02 C3 A9", "a byte above 0x7E"},
        {tooLongHex, "a key of 81 bytes"},
    };
    // Each case overwrites the same "Home" value before a fresh record loads it. A failed Load
    // must leave no keys behind.
    for (const Case& c : cases) {
        WriteHandedOnValue("Home", Unhex(c.hex));
        CHandedOnRecord record("Home");
        EXPECT_FALSE(record.Load()) << c.why;
        EXPECT_TRUE(record.GetKeys().empty()) << c.why << ": nothing half-read is kept";
    }
}

} // namespace
