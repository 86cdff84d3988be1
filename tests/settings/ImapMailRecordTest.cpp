/*
 * Tests CImapMailRecord, which keeps per alias the UIDVALIDITY and UIDs of the last check of an
 * IMAP mailbox, with an optional 64-bit fingerprint per UID. A check sets its listing with
 * SetCurrentListing and asks NewUids, CountNew and IsFirstCheck, which compare that listing with
 * the stored one that Decode or Load put in place. UIDs are stored as runs of consecutive numbers.
 * A damaged form loads as no record, so the next listing is a first check.
 */
#include "settings/ImapMailRecord.h"

#include "RecordBytes.h"
#include "settings/StoreKey.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Uids = std::vector<std::uint32_t>;

const std::string kMailImap = "SOFTWARE\\Vantro\\Postlark\\MailImap\\";

// A record whose stored listing is (validity, stored), reached only through
// decoding as in a real check, with (currentValidity, current) as this check.
CImapMailRecord WithListings(std::uint32_t validity, const Uids& stored,
                             std::uint32_t currentValidity, const Uids& current)
{
    CImapMailRecord source;
    source.SetCurrentListing(validity, stored);
    CImapMailRecord record;
    // Passing the first listing through Encode and Decode makes it the stored one.
    // SetCurrentListing alone sets only the current listing.
    EXPECT_TRUE(Decode(Encode(source), record));
    record.SetCurrentListing(currentValidity, current);
    return record;
}

TEST(ImapMailRecord, NewUidsAreThoseTheLastCheckDidNotHave)
{
    struct Case
    {
        const char* why;
        Uids stored;
        std::uint32_t validity; // of this check; the stored one is 7
        Uids current;
        Uids fresh;
    };
    // While UIDVALIDITY is unchanged, NewUids is the current UIDs missing from the stored runs, in
    // ascending order. Runs 1–3 and 8–9 against 1, 5, 9 leave 5, and 30, 10, 25, 20 against 10, 20
    // give 25, 30. A changed UIDVALIDITY with no stored fingerprints makes every current UID new.
    const Case cases[] = {
        {"unchanged", {1, 2, 3}, 7, {1, 2, 3}, {}},
        {"one delivered", {1, 2, 3}, 7, {1, 2, 3, 4}, {4}},
        {"one deleted, one delivered", {1, 2, 3}, 7, {2, 3, 4}, {4}},
        {"deleted in the middle", {1, 2, 3, 5, 6}, 7, {1, 6}, {}},
        {"listed out of order", {10, 20}, 7, {30, 10, 25, 20}, {25, 30}},
        {"a UID in a gap of the stored runs", {1, 2, 3, 8, 9}, 7, {1, 5, 9}, {5}},
        {"UIDVALIDITY changed: a first check", {1, 2, 3}, 8, {1, 2, 3}, {1, 2, 3}},
        {"an empty mailbox", {1, 2}, 7, {}, {}},
        {"an empty mailbox before", {}, 7, {4, 5}, {4, 5}},
        {"the largest UIDs", {4294967294u, 4294967295u}, 7, {1, 4294967295u}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const CImapMailRecord record = WithListings(7, c.stored, c.validity, c.current);
        EXPECT_THAT(record.NewUids(), ElementsAreArray(c.fresh));
        EXPECT_EQ(record.CountNew(), c.fresh.size());
        EXPECT_EQ(record.IsFirstCheck(), c.validity != 7);
    }
    CImapMailRecord none;
    none.SetCurrentListing(7, {3, 1, 3, 0});
    EXPECT_TRUE(none.IsFirstCheck()) << "no record yet";
    EXPECT_THAT(none.NewUids(), ElementsAre(1u, 3u)) << "sorted, repeats and 0 dropped";
}

TEST(ImapMailRecord, StoredFormIsTheValidityAndTheRunsOfUids)
{
    CImapMailRecord record;
    // UIDVALIDITY comes first, then a run count, then each run as first and last UID, all
    // four-byte little-endian. The listing 5, 1, 2, 3, 3 becomes runs 1–3 and 5–5.
    record.SetCurrentListing(7, {5, 1, 2, 3, 3});
    EXPECT_EQ(Hex(Encode(record)),
              "07 00 00 00 02 00 00 00 01 00 00 00 03 00 00 00 05 00 00 00 05 00 00 00");
    record.SetCurrentListing(0x01020304, {});
    EXPECT_EQ(Hex(Encode(record)), "04 03 02 01 00 00 00 00");
    // Ten thousand UIDs with two gaps: three runs.
    Uids many;
    // Skipping 500 and 7000 splits 1..10002 into runs 1–499, 501–6999 and 7001–10002. Ten thousand
    // UIDs thus take 8 header bytes plus three runs of 8.
    for (std::uint32_t uid = 1; uid <= 10002; ++uid) {
        if (uid != 500 && uid != 7000)
            many.push_back(uid);
    }
    record.SetCurrentListing(9, many);
    EXPECT_EQ(Encode(record).size(), 8u + 3 * 8);
}

TEST(ImapMailRecord, DamagedStoredFormsLoadAsNothing)
{
    CTempHome home;
    struct Case
    {
        const char* why;
        const char* bytes;
        bool loads;
    };
    // Load wants a nonzero UIDVALIDITY and runs that start at 1 or above, do not end before they
    // start, and rise with a gap between them. Runs 1–2 and 3–4 fail, since Encode would merge
    // them into 1–4. A lone FF after zero runs is too short for a fingerprint count and is
    // ignored.
    const Case cases[] = {
        {"good", "07 00 00 00 01 00 00 00 01 00 00 00 03 00 00 00", true},
        {"bytes after the last run are ignored", "07 00 00 00 00 00 00 00 FF", true},
        {"UIDVALIDITY 0", "00 00 00 00 00 00 00 00", false},
        {"a run ending before it starts", "07 00 00 00 01 00 00 00 05 00 00 00 03 00 00 00", false},
        {"a run from 0", "07 00 00 00 01 00 00 00 00 00 00 00 03 00 00 00", false},
        {"runs out of order",
         "07 00 00 00 02 00 00 00 05 00 00 00 06 00 00 00 01 00 00 00 02 00 00 00", false},
        {"runs that touch",
         "07 00 00 00 02 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00", false},
        {"a count beyond the bytes", "07 00 00 00 FF FF FF FF 01 00 00 00 03 00 00 00", false},
        {"cut in the header", "07 00 00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        {
            CStoreKey key;
            ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kMailImap));
            ASSERT_TRUE(key.WriteBinary("Home", Unhex(c.bytes)));
        }
        CImapMailRecord record("Home");
        EXPECT_EQ(record.Load(), c.loads);
        // A failed Load leaves UIDVALIDITY 0 and no runs, so any later listing counts as a first
        // check.
        if (!c.loads) {
            EXPECT_EQ(record.GetStoredUidValidity(), 0u);
            EXPECT_THAT(record.GetStoredRuns(), IsEmpty());
            record.SetCurrentListing(7, {1, 2});
            EXPECT_TRUE(record.IsFirstCheck());
        }
    }
}

using Prints = std::vector<std::uint64_t>;

// A record whose stored listing has fingerprints, decoded as in a real check.
CImapMailRecord WithPrints(std::uint32_t validity, const Uids& stored, const Prints& storedPrints,
                           std::uint32_t currentValidity, const Uids& current,
                           const Prints& currentPrints)
{
    CImapMailRecord source;
    source.SetCurrentListing(validity, stored, storedPrints);
    CImapMailRecord record;
    EXPECT_TRUE(Decode(Encode(source), record));
    record.SetCurrentListing(currentValidity, current, currentPrints);
    return record;
}

// After a change of UIDVALIDITY the messages are told apart by their
// fingerprints, as a multiset: as many of one fingerprint as the last check
// had are old, the rest (the highest UIDs) new.
TEST(ImapMailRecord, AfterANewUidValidityMessagesAreRecognisedByTheirFingerprints)
{
    struct Case
    {
        const char* why;
        Uids stored;
        Prints storedPrints;
        Uids current;
        Prints currentPrints;
        Uids fresh;
    };
    // Under a new UIDVALIDITY, fingerprints are matched by count. In "one delivered, one deleted",
    // 11 is gone and 14 is unknown, so UID 3 is new. With 11 stored once but listed at UIDs 1 and
    // 3, the higher UID is the new one. A current fingerprint of 0 is never recognised.
    const Case cases[] = {
        {"all recognised, UIDs renumbered", {1, 2, 3}, {11, 12, 13}, {7, 8, 9}, {11, 12, 13}, {}},
        {"one delivered", {1, 2, 3}, {11, 12, 13}, {1, 2, 3, 4}, {11, 12, 13, 14}, {4}},
        {"one delivered, one deleted", {1, 2, 3}, {11, 12, 13}, {1, 2, 3}, {12, 13, 14}, {3}},
        {"listed in another order", {1, 2}, {11, 12}, {5, 6}, {12, 11}, {}},
        {"a copy of an old message: the later one is new",
         {1, 2},
         {11, 12},
         {1, 2, 3},
         {11, 12, 11},
         {3}},
        {"two copies seen, two there", {1, 2, 3}, {11, 11, 12}, {4, 5, 6}, {11, 12, 11}, {}},
        {"two copies seen, one left", {1, 2}, {11, 11}, {1}, {11}, {}},
        {"two copies seen, three there", {1, 2}, {11, 11}, {1, 2, 3}, {11, 11, 11}, {3}},
        {"a message without a fingerprint is new", {1, 2}, {11, 12}, {1, 2, 3}, {11, 12, 0}, {3}},
        {"a UID the last check had without one", {1, 2}, {11, 0}, {1, 2}, {11, 12}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const CImapMailRecord record =
            WithPrints(7, c.stored, c.storedPrints, 8, c.current, c.currentPrints);
        EXPECT_FALSE(record.IsFirstCheck());
        EXPECT_FALSE(record.HasSameUidValidity());
        EXPECT_THAT(record.NewUids(), ElementsAreArray(c.fresh));
    }
    // Without a stored fingerprint nothing can be recognised: a first check.
    const CImapMailRecord bare = WithPrints(7, {1, 2}, {0, 0}, 8, {1, 2}, {11, 12});
    EXPECT_TRUE(bare.IsFirstCheck());
    EXPECT_THAT(bare.NewUids(), ElementsAre(1u, 2u));
    // Under the same UIDVALIDITY the UIDs decide; fingerprints play no part.
    const CImapMailRecord same = WithPrints(7, {1, 2}, {11, 12}, 7, {1, 2, 3}, {99, 98, 11});
    EXPECT_THAT(same.NewUids(), ElementsAre(3u));
}

TEST(ImapMailRecord, FingerprintsFollowTheRunsOnePerUid)
{
    CImapMailRecord record;
    // Fingerprints are sorted with their UIDs, so the one given for UID 1 is written first. After
    // the runs they follow as a four-byte count and one eight-byte little-endian value per UID,
    // with 0 where none is known.
    record.SetCurrentListing(7, {2, 1}, {0, 0x1122334455667788ull});
    EXPECT_EQ(Hex(Encode(record)), "07 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00 "
                                   "02 00 00 00 88 77 66 55 44 33 22 11 00 00 00 00 00 00 00 00");
    record.SetCurrentListing(7, {1, 2}, {0, 0});
    EXPECT_EQ(Hex(Encode(record)), "07 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00")
        << "none known: the form without fingerprints";
    // The listing 3, 3, 5 becomes runs 3–3 and 5–5, with fingerprints 9 and 10.
    record.SetCurrentListing(7, {3, 3, 5}, {0, 9, 10});
    EXPECT_EQ(Hex(Encode(record)),
              "07 00 00 00 02 00 00 00 03 00 00 00 03 00 00 00 05 00 00 00 05 00 00 00 "
              "02 00 00 00 09 00 00 00 00 00 00 00 0A 00 00 00 00 00 00 00")
        << "a UID given twice keeps the fingerprint that is known";
}

TEST(ImapMailRecord, DamagedFingerprintsAreIgnoredAndTheUidsStand)
{
    struct Case
    {
        const char* why;
        const char* trailer; // after the runs of UIDs 1 and 2
        Prints prints;
    };
    // A trailer is kept only when its count equals the stored UIDs, here 2, and every fingerprint
    // is whole. Otherwise only the trailer is dropped, and bytes after a whole trailer are
    // ignored.
    const Case cases[] = {
        {"whole", "02 00 00 00 05 00 00 00 00 00 00 00 06 00 00 00 00 00 00 00", {5, 6}},
        {"none", "", {}},
        {"a count that is not the UIDs'", "01 00 00 00 05 00 00 00 00 00 00 00", {}},
        {"cut short", "02 00 00 00 05 00 00 00 00 00 00 00 06 00 00", {}},
        {"a count alone, cut", "02 00", {}},
        {"more bytes after them",
         "02 00 00 00 05 00 00 00 00 00 00 00 06 00 00 00 00 00 00 00 FF",
         {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CImapMailRecord record;
        ASSERT_TRUE(Decode(
            Unhex(std::string("07 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00 ") + c.trailer),
            record));
        EXPECT_EQ(record.GetStoredUidValidity(), 7u);
        EXPECT_THAT(record.GetStoredRuns(), ElementsAre(CImapMailRecord::SRun{1, 2}));
        EXPECT_THAT(record.GetStoredFingerprints(), ElementsAreArray(c.prints));
    }
}

// What the check carries from one listing to the next, and what it adds to
// a record stored meanwhile by another check of the same account.
TEST(ImapMailRecord, StoredFingerprintsAreFoundByUidAndAddedWhereMissing)
{
    // The current listing is empty, so the queries and additions below work on the stored listing
    // 1–3 and 7–8.
    CImapMailRecord record = WithPrints(7, {1, 2, 3, 7, 8}, {11, 0, 13, 17, 18}, 7, {}, {});
    // UIDs 3 and 8 give 13 and 18. UID 2, stored with 0, and UIDs 4 and 9, not stored, give 0.
    EXPECT_THAT(record.StoredFingerprintsOf(7, {2, 3, 4, 8, 9}), ElementsAre(0u, 13u, 0u, 18u, 0u));
    EXPECT_THAT(record.StoredFingerprintsOf(8, {1, 3}), ElementsAre(0u, 0u))
        << "another UIDVALIDITY: the UIDs name other messages";

    EXPECT_FALSE(record.AddFingerprints(8, {2}, {12})) << "not the stored UIDVALIDITY";
    // Only stored UIDs without a fingerprint gain one: 2 gets 12, 3 keeps 13 rather than 99, and 9
    // is not added. Encoding afterwards writes this stored listing rather than the empty current
    // one.
    ASSERT_TRUE(record.AddFingerprints(7, {2, 3, 9}, {12, 99, 19}));
    CImapMailRecord stored;
    ASSERT_TRUE(Decode(Encode(record), stored));
    EXPECT_THAT(stored.GetStoredRuns(),
                ElementsAre(CImapMailRecord::SRun{1, 3}, CImapMailRecord::SRun{7, 8}))
        << "the stored listing stays, without the UID it lacked";
    EXPECT_THAT(stored.GetStoredFingerprints(), ElementsAre(11u, 12u, 13u, 17u, 18u))
        << "only the missing one is added";
}

TEST(ImapMailRecord, SaveLoadAndForgetUnderTheAlias)
{
    CTempHome home;
    CImapMailRecord first("Home");
    EXPECT_FALSE(first.Load()) << "nothing stored yet";
    first.SetCurrentListing(42, {1, 2, 3, 10});
    // Save writes the current listing, so Load under "Home" sees UIDVALIDITY 42 with runs 1–3 and
    // 10–10. Against those runs, 2, 3, 10, 11 leave only 11.
    ASSERT_TRUE(first.Save());

    CImapMailRecord second("Home");
    ASSERT_TRUE(second.Load());
    EXPECT_EQ(second.GetStoredUidValidity(), 42u);
    EXPECT_THAT(second.GetStoredRuns(),
                ElementsAre(CImapMailRecord::SRun{1, 3}, CImapMailRecord::SRun{10, 10}));
    second.SetCurrentListing(42, {2, 3, 10, 11});
    EXPECT_THAT(second.NewUids(), ElementsAre(11u));

    CImapMailRecord other("Other");
    EXPECT_FALSE(other.Load()) << "records are per alias";
    // Forget removes the "Home" value, so a fresh record there loads nothing. A record with no
    // alias refuses Save, Load and Forget.
    ASSERT_TRUE(second.Forget());
    CImapMailRecord third("Home");
    EXPECT_FALSE(third.Load());

    CImapMailRecord nameless;
    EXPECT_FALSE(nameless.Save());
    EXPECT_FALSE(nameless.Load());
    EXPECT_FALSE(nameless.Forget());
}

} // namespace
