#pragma once

#include "settings/Record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What an IMAP mailbox (INBOX) held at the last check: its UIDVALIDITY, the
// UIDs of its messages (RFC 3501, section 2.3.1.1) and, where known, a
// fingerprint of each message. A message is new when its UID was not there.
// A changed UIDVALIDITY means the UIDs of the last check name other
// messages: the messages are then recognised by their fingerprints instead
// (mail/imap/ImapFingerprint.h: Message-ID and INTERNALDATE, or size and
// date), counted as a multiset, so that of two messages with one
// fingerprint where the last check saw one, the one with the higher UID is
// new. Without a stored fingerprint to go by, the check counts as a first
// one: every message is new.
//
// Stored under the MailImap key as the binary value named after the
// account's alias, beside the POP3 records (MailRec, MailUid) of the same
// alias, in the record encoding (RecordArchive.h), integers little-endian.
// The UIDs go as runs of consecutive UIDs, since a mailbox's UIDs mostly are
// (they only ever grow, and deletions cut gaps):
//
//   offset 0   4 bytes   UIDVALIDITY, uint32 (never 0)
//   offset 4   4 bytes   count n of runs, uint32
//   offset 8   8 × n     n runs in ascending order: first UID, last UID,
//                        uint32 each; 1 <= first <= last, and each run
//                        starts above the UID after the last one's end
//
// So UIDVALIDITY 7 with the UIDs 1 2 3 5 is stored as
// 07 00 00 00 02 00 00 00 01 00 00 00 03 00 00 00 05 00 00 00 05 00 00 00.
// A mailbox of 10,000 messages with a few gaps takes a few dozen bytes.
//
// The fingerprints follow the last run, only when at least one is known:
//
//   offset 8 + 8n   4 bytes   count m of fingerprints, uint32: the number of
//                             UIDs the runs hold
//   then            8 × m     one uint64 per UID, in the UIDs' ascending
//                             order; 0 where none is known
//
// So the UIDs 1 2 with the fingerprints 0x1122334455667788 and none follow
// the runs with 02 00 00 00 88 77 66 55 44 33 22 11 00 00 00 00 00 00 00 00:
// 8 bytes a message, 8 MB for the 1,000,000 messages a listing may hold.
// The previous form, which ended with the runs, reads as a record without
// fingerprints; readers of that form ignore the bytes after the runs, as
// for every record. Fingerprints whose count is not the runs' number of
// UIDs, or whose bytes are cut short, are ignored and the UIDs still load.
// Any other value that does not decode whole, or breaks the rules above,
// loads as nothing.
//
// Writing stores the current listing; reading fills the stored one. Lives on
// one account check's thread.
class CImapMailRecord : public CRecord
{
public:
    struct SRun
    {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        bool operator==(const SRun&) const = default;
    };

    CImapMailRecord() = default;
    explicit CImapMailRecord(const std::string& alias)
        : m_alias(alias)
    {}

    // False for an empty alias, when no value is stored, or when the stored
    // value is damaged; nothing is stored then (UIDVALIDITY 0, no runs).
    bool Load();
    // False only for an empty alias; a store failure is not reported.
    bool Save();
    // Deletes the stored value. False only for an empty alias.
    bool Forget();

    // The listing of this check: the mailbox's UIDVALIDITY and its UIDs in
    // any order (repeats and 0 are dropped), with no fingerprint known.
    void SetCurrentListing(std::uint32_t uidValidity, const std::vector<std::uint32_t>& uids);
    // The same with a fingerprint for each UID (same order; 0 where none is
    // known; of a UID given twice, the first fingerprint that is known).
    void SetCurrentListing(std::uint32_t uidValidity, const std::vector<std::uint32_t>& uids,
                           const std::vector<std::uint64_t>& fingerprints);

    // Whether a usable record of this listing's UIDVALIDITY was loaded: the
    // new messages are then told by their UIDs.
    bool HasSameUidValidity() const;
    // Whether the loaded record holds a fingerprint for any message.
    bool HasStoredFingerprints() const;
    // No usable record, or one of another UIDVALIDITY without a fingerprint
    // to recognise the messages by: every message is new.
    bool IsFirstCheck() const;
    // The UIDs of the current listing that are new, ascending. By UID under
    // the same UIDVALIDITY (linear in the lengths of the listing and the
    // stored runs); else by fingerprint (n log n), where a message without a
    // fingerprint is new.
    std::vector<std::uint32_t> NewUids() const;
    std::uint32_t CountNew() const { return static_cast<std::uint32_t>(NewUids().size()); }

    // For ascending UIDs listed under `uidValidity`: the fingerprint the
    // loaded record holds for each, 0 where it holds none (another
    // UIDVALIDITY, a UID it did not have, or one without a fingerprint).
    // Needs no current listing: the check asks before it sets one.
    std::vector<std::uint64_t>
    StoredFingerprintsOf(std::uint32_t uidValidity,
                         const std::vector<std::uint32_t>& ascendingUids) const;

    std::uint32_t GetStoredUidValidity() const { return m_storedUidValidity; }
    const std::vector<SRun>& GetStoredRuns() const { return m_storedRuns; }
    // One per UID of the stored runs, ascending; empty when the record held none.
    const std::vector<std::uint64_t>& GetStoredFingerprints() const { return m_storedFingerprints; }

    // Makes the current listing the loaded one, with the fingerprints of
    // `ascendingUids` (one each, 0 for none) added where it lacks them: for
    // a record saved earlier in this check, and perhaps since by another
    // check of the same account, whose listing must stay as it is. False,
    // changing nothing, when no record of `uidValidity` is loaded or its
    // runs hold more UIDs than FINGERPRINT_LIMIT.
    bool AddFingerprints(std::uint32_t uidValidity, const std::vector<std::uint32_t>& ascendingUids,
                         const std::vector<std::uint64_t>& fingerprints);

    // Fingerprints are kept for at most this many UIDs, what one listing
    // may hold; a larger listing is stored without them.
    static constexpr std::size_t FINGERPRINT_LIMIT = 1000000;

    // Ascending UIDs (repeats allowed) as runs.
    static std::vector<SRun> MakeRuns(const std::vector<std::uint32_t>& sortedUids);

    void Transfer(CRecordArchive& archive) override;

private:
    std::vector<std::uint32_t> NewByFingerprint() const;
    // How many UIDs the stored runs hold.
    std::uint64_t StoredUidCount() const;

    std::string m_alias;
    std::uint32_t m_storedUidValidity = 0;
    std::vector<SRun> m_storedRuns;
    std::vector<std::uint64_t> m_storedFingerprints; // per stored UID, or empty
    std::uint32_t m_currentUidValidity = 0;
    std::vector<std::uint32_t> m_currentUids;         // ascending, no repeats, no 0
    std::vector<std::uint64_t> m_currentFingerprints; // per current UID
};
