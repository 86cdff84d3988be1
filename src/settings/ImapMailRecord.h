#pragma once

#include "settings/Record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What an IMAP mailbox (INBOX) held at the last check: its UIDVALIDITY and
// the UIDs of its messages (RFC 3501, section 2.3.1.1). A message is new
// when its UID was not there; a changed UIDVALIDITY means the UIDs of the
// last check name other messages, so the check counts as a first one.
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
// Bytes after the last run are ignored, as for every record. A value that
// does not decode whole, or breaks the rules above, loads as nothing.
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
    // any order (repeats and 0 are dropped).
    void SetCurrentListing(std::uint32_t uidValidity, const std::vector<std::uint32_t>& uids);

    // No usable record, or one of another UIDVALIDITY: every message is new.
    bool IsFirstCheck() const;
    // The UIDs of the current listing that are new, ascending. Linear in the
    // lengths of the listing and the stored runs.
    std::vector<std::uint32_t> NewUids() const;
    std::uint32_t CountNew() const { return static_cast<std::uint32_t>(NewUids().size()); }

    std::uint32_t GetStoredUidValidity() const { return m_storedUidValidity; }
    const std::vector<SRun>& GetStoredRuns() const { return m_storedRuns; }

    // Ascending UIDs (repeats allowed) as runs.
    static std::vector<SRun> MakeRuns(const std::vector<std::uint32_t>& sortedUids);

    void Transfer(CRecordArchive& archive) override;

private:
    std::string m_alias;
    std::uint32_t m_storedUidValidity = 0;
    std::vector<SRun> m_storedRuns;
    std::uint32_t m_currentUidValidity = 0;
    std::vector<std::uint32_t> m_currentUids; // ascending, no repeats, no 0
};
