/*
 * Tests how a per-account record of message ids is encoded, stored, reloaded and compared with a
 * fresh listing to count new mail. WithListings gives a record its stored ids only through Encode
 * and then Decode, then sets the current ids, so CountNew sees the state a real check would see.
 * The store tests run inside a CTempHome and plant raw values with WriteValue to show that Load
 * rejects damaged data and keeps no partial ids. IsUsableListing is tested on its own, without the
 * store.
 */
#include "settings/MailIdRecord.h"

#include "RecordBytes.h"
#include "settings/StoreKey.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

// Key under the user root whose binary values are named by alias; tests open it directly to plant
// or inspect raw values.
const std::string kMailUid = "SOFTWARE\\Vantro\\Postlark\\MailUid\\";

using Ids = std::vector<std::string>;

CMailIdRecord WithListings(const Ids& stored, const Ids& current)
{
    // The stored ids are only reachable through decoding, as in a real check.
    CMailIdRecord source;
    source.SetCurrentIds(stored);
    CMailIdRecord record;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void.
    EXPECT_TRUE(Decode(Encode(source), record));
    record.SetCurrentIds(current);
    return record;
}

void WriteValue(const std::string& alias, const std::vector<std::uint8_t>& bytes)
{
    CStoreKey key;
    // ASSERT inside this void helper ends only the helper, not the calling test, so a failed write
    // leaves the previous value for the caller's Load.
    ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kMailUid));
    ASSERT_TRUE(key.WriteBinary(alias, bytes));
}

TEST(MailIdRecord, CountNewCountsTheTrailingUnseenIds)
{
    struct Case
    {
        Ids stored;
        Ids current;
        std::uint32_t expected;
        const char* why;
    };
    // CountNew counts the unseen ids after the last id that is also stored; an unseen id before a
    // seen one is not new, and order among seen ids does not matter. Trace of {a,x,b,c,y}: the
    // last seen id is c at index 3, so only y counts, giving 1; with {x,y} nothing is seen and
    // both count.
    const Case cases[] = {
        {{"a", "b", "c"}, {"a", "b", "c"}, 0, "unchanged mailbox"},
        {{"a", "b", "c"}, {"a", "b", "c", "d", "e"}, 2, "two arrived"},
        {{"a", "b", "c"}, {"b", "c", "d"}, 1, "first deleted, one arrived"},
        {{"a", "b", "c"}, {"a", "c"}, 0, "middle one deleted"},
        {{"a", "b", "c"}, {"c", "a", "b"}, 0, "ids, unlike sizes, match in any order"},
        {{"a", "b", "c"}, {"a", "x", "b", "c"}, 0, "an unseen id before seen ones is not new"},
        {{"a", "b", "c"}, {"a", "x", "b", "c", "y"}, 1, "only the trailing unseen one counts"},
        {{"a", "b", "c"}, {"x", "y"}, 2, "every id changed: all new"},
        {{}, {"a", "b", "c"}, 3, "no stored ids: all new"},
        {{"a", "b"}, {}, 0, "empty mailbox"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithListings(c.stored, c.current).CountNew(), c.expected) << c.why;
}

TEST(MailIdRecord, StoredBytes)
{
    struct Case
    {
        Ids ids;
        std::string hex;
    };
    // The expected length byte 0x46 is 70, so this case passes only while MAX_ID_LENGTH is 70, the
    // longest id UsableListings accepts.
    const std::string longest(CMailIdRecord::MAX_ID_LENGTH, '~');
    std::string longestHex = "01 00 00 00 46";
    for (std::size_t i = 0; i < longest.size(); ++i)
        longestHex += " 7E";
    // The encoding is a four-byte little-endian count, then each id as one length byte and its
    // characters: 02 00 00 00, then 02 with 'a' '1', then 03 with 'b' '2' '2'.
    const Case cases[] = {
        {{"a1", "b22"}, "02 00 00 00 02 61 31 03 62 32 32"},
        {{}, "00 00 00 00"},
        {{longest}, longestHex},
    };
    for (const Case& c : cases) {
        CMailIdRecord record("Home");
        record.SetCurrentIds(c.ids);
        EXPECT_EQ(Hex(Encode(record)), c.hex);
        CMailIdRecord back;
        // Decoding the expected bytes into a fresh record checks the reverse direction: the same
        // ids come back.
        ASSERT_TRUE(Decode(Unhex(c.hex), back)) << c.hex;
        EXPECT_EQ(back.GetStoredIds(), c.ids);
    }
}

TEST(MailIdRecord, SaveLoadAndForgetThroughTheStore)
{
    CTempHome home;
    // Dot, plus, slash, equals and a lone tilde are all printable and blank-free, so they pass the
    // checks the damaged cases below break.
    const Ids ids = {"1a2b3c4d.1", "QUFBQkJC+/=", "~"};
    {
        CMailIdRecord first("Home");
        EXPECT_FALSE(first.Load()) << "nothing stored yet";
        EXPECT_TRUE(first.GetStoredIds().empty());
        first.SetCurrentIds(ids);
        EXPECT_TRUE(first.Save());
    }
    {
        CMailIdRecord second("HOME");
        ASSERT_TRUE(second.Load()) << "value names ignore case";
        EXPECT_EQ(second.GetStoredIds(), ids);
        // An empty listing is saved as a count of 0 rather than by removing the value, so the next
        // Load succeeds.
        second.SetCurrentIds({});
        EXPECT_TRUE(second.Save());
    }
    {
        CMailIdRecord empty("Home");
        EXPECT_TRUE(empty.Load()) << "an empty listing is a whole record";
        EXPECT_TRUE(empty.GetStoredIds().empty());
        EXPECT_TRUE(empty.Forget());
    }
    // After Forget the value is gone, and Load fails just as before the first Save.
    CMailIdRecord gone("Home");
    EXPECT_FALSE(gone.Load());
}

TEST(MailIdRecord, DamagedValuesLoadAsNothing)
{
    CTempHome home;
    // Length byte 0x47 is 71, one over the limit, followed by 71 printable bytes, so only the
    // length rule can fail.
    std::string tooLongHex = "01 00 00 00 47";
    for (int i = 0; i < 71; ++i)
        tooLongHex += " 61";
    struct Case
    {
        std::string hex;
        const char* why;
    };
    // Each case breaks one rule Load keeps: enough bytes for the count, for every length byte and
    // for every id, and ids of 1 to 70 bytes holding no blank, control byte or byte above 0x7E.
    const Case cases[] = {
        {"", "empty value"},
        {"02 00", "count cut short"},
        {"01 00 00 00", "count without ids"},
        {"03 00 00 00 01 61 01 62", "the last id missing"},
        {"FF FF FF FF 01 61 01 62", "a huge count"},
        {"02 00 00 00 01 61 05 62 63", "an id cut short"},
        {"01 00 00 00 FF FF FF FF FF FF 7F 61", "an id claiming 2 GiB"},
        {"02 00 00 00 01 61 00", "an empty id"},
        {"02 00 00 00 01 61 03 61 20 62", "a blank inside an id"},
        {"02 00 00 00 01 61 02 61 0A", "a line break inside an id"},
        {"02 00 00 00 01 61 02 C3 A9", "a byte above 0x7E"},
        {tooLongHex, "an id of 71 bytes"},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same value, so one store serves the whole table.
        WriteValue("Home", Unhex(c.hex));
        CMailIdRecord record("Home");
        EXPECT_FALSE(record.Load()) << c.why;
        // A failed Load must leave the stored ids empty, not holding the ids read before the
        // fault.
        EXPECT_TRUE(record.GetStoredIds().empty()) << c.why << ": nothing half-read is kept";
    }
    {
        CStoreKey key;
        ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kMailUid));
        // The hex text of a valid one-id record stored as a string value, so Load must also check
        // the value's kind.
        ASSERT_TRUE(key.WriteString("Home", "01 00 00 00 01 61"));
    }
    CMailIdRecord text("Home");
    EXPECT_FALSE(text.Load()) << "a string value is no record";
}

TEST(MailIdRecord, EmptyAliasTouchesNothing)
{
    CTempHome home;
    CMailIdRecord record;
    record.SetCurrentIds({"a"});
    EXPECT_FALSE(record.Load());
    EXPECT_FALSE(record.Save());
    EXPECT_FALSE(record.Forget());
    CStoreKey key;
    // The key still cannot be opened, so the failed Save did not even create it.
    EXPECT_FALSE(key.Open(EStoreRoot::User, kMailUid));
}

TEST(MailIdRecord, UsableListings)
{
    struct Case
    {
        Ids ids;
        std::size_t count;
        bool usable;
        const char* why;
    };
    // A listing is usable only with exactly one id per message, no id twice, and each id 1 to 70
    // bytes with no blank or NUL. Trace of {a,b,a} with count 3: the count matches, but a appears
    // twice, so false.
    const Case cases[] = {
        {{"a", "b"}, 2, true, "one id per message"},
        {{}, 0, true, "empty mailbox"},
        {{"a", "b"}, 3, false, "fewer ids than messages"},
        {{"a", "b", "c"}, 2, false, "more ids than messages"},
        {{"a", "b", "a"}, 3, false, "an id twice"},
        {{"a", "has space"}, 2, false, "a blank inside an id"},
        {{"a", ""}, 2, false, "an empty id"},
        {{"a", std::string(71, 'x')}, 2, false, "an id longer than 70"},
        {{"a", std::string(70, 'x')}, 2, true, "an id of 70"},
        {{"a", std::string("b\0c", 3)}, 2, false, "a NUL inside an id"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMailIdRecord::IsUsableListing(c.ids, c.count), c.usable) << c.why;
}

} // namespace
