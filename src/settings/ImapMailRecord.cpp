/*
 * Keeps the last check's IMAP listing and tells which messages of this check's listing are new.
 * Load reads the stored value through Transfer into the stored fields, SetCurrentListing fills the
 * current fields, and Save writes the current fields through Transfer. NewUids compares the two:
 * by UID runs when the UIDVALIDITY is unchanged, otherwise by fingerprints counted as a multiset.
 * So Load comes before NewUids, StoredFingerprintsOf and AddFingerprints, and SetCurrentListing
 * comes before Save. AddFingerprints copies the stored listing into the current one, so that a
 * following Save keeps that listing.
 */
#include "settings/ImapMailRecord.h"

#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

#include <algorithm>
#include <numeric>

bool CImapMailRecord::Load()
{
    // Cleared before the alias test, so that no state from an earlier load survives an empty
    // alias.
    m_storedUidValidity = 0;
    m_storedRuns.clear();
    m_storedFingerprints.clear();
    if (m_alias.empty())
        return false;
    bool read = false;
    if (!LoadRecordFromKey(kMailImapKey, m_alias, *this, &read) || !read) {
        // A damaged value leaves nothing half-read behind.
        m_storedUidValidity = 0;
        m_storedRuns.clear();
        m_storedFingerprints.clear();
        return false;
    }
    return true;
}

bool CImapMailRecord::Save()
{
    if (m_alias.empty())
        return false;
    SaveRecordToKey(kMailImapKey, m_alias,
                    *this); // failures go unreported
    return true;
}

bool CImapMailRecord::Forget()
{
    if (m_alias.empty())
        return false;
    CStoreKey key;
    if (key.Open(EStoreRoot::User, kMailImapKey))
        key.DeleteValue(m_alias);
    return true;
}

void CImapMailRecord::SetCurrentListing(std::uint32_t uidValidity,
                                        const std::vector<std::uint32_t>& uids)
{
    // Every UID gets fingerprint 0, so Transfer writes no fingerprint section for this listing.
    SetCurrentListing(uidValidity, uids, std::vector<std::uint64_t>(uids.size(), 0));
}

void CImapMailRecord::SetCurrentListing(std::uint32_t uidValidity,
                                        const std::vector<std::uint32_t>& uids,
                                        const std::vector<std::uint64_t>& fingerprints)
{
    m_currentUidValidity = uidValidity;
    // Indices are sorted rather than UIDs, so each UID keeps its own fingerprint. The sort is
    // stable, so repeats stay in the order given. For example, uids {5,3,5} with fingerprints
    // {0,9,7} give the order {1,0,2}: UID 3 gets 9, and UID 5 gets 0, which its repeat then fills
    // with 7.
    std::vector<std::size_t> order(uids.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&uids](std::size_t a, std::size_t b) { return uids[a] < uids[b]; });
    m_currentUids.clear();
    m_currentFingerprints.clear();
    m_currentUids.reserve(uids.size());
    m_currentFingerprints.reserve(uids.size());
    for (const std::size_t at : order) {
        const std::uint32_t uid = uids[at];
        // A fingerprint list shorter than the UIDs leaves the remaining UIDs at 0.
        const std::uint64_t fingerprint = at < fingerprints.size() ? fingerprints[at] : 0;
        if (uid == 0)
            continue;
        // A repeated UID adds nothing, but it fills the fingerprint of the first copy when that
        // one is still unknown.
        if (!m_currentUids.empty() && m_currentUids.back() == uid) {
            if (m_currentFingerprints.back() == 0)
                m_currentFingerprints.back() = fingerprint;
            continue;
        }
        m_currentUids.push_back(uid);
        m_currentFingerprints.push_back(fingerprint);
    }
}

bool CImapMailRecord::HasSameUidValidity() const
{
    // Transfer never accepts a stored UIDVALIDITY of 0, so 0 means nothing usable was loaded.
    return m_storedUidValidity != 0 && m_storedUidValidity == m_currentUidValidity;
}

bool CImapMailRecord::HasStoredFingerprints() const
{
    return std::any_of(m_storedFingerprints.begin(), m_storedFingerprints.end(),
                       [](std::uint64_t fingerprint) { return fingerprint != 0; });
}

bool CImapMailRecord::IsFirstCheck() const
{
    // When the UIDVALIDITY changed but fingerprints were stored, this is false, and NewUids goes
    // to NewByFingerprint.
    return !HasSameUidValidity() && (m_storedUidValidity == 0 || !HasStoredFingerprints());
}

std::vector<std::uint32_t> CImapMailRecord::NewUids() const
{
    if (IsFirstCheck())
        return m_currentUids;
    if (!HasSameUidValidity())
        return NewByFingerprint();
    std::vector<std::uint32_t> fresh;
    auto run = m_storedRuns.begin();
    // Both sides are ascending, so the run iterator only moves forward. With runs [1-3] and [5-5],
    // current UIDs 2, 4 and 6 give: 2 inside [1-3]; 4 below the start of [5-5], so new; 6 past
    // every run, so new.
    for (std::uint32_t uid : m_currentUids) {
        while (run != m_storedRuns.end() && run->last < uid)
            ++run;
        if (run == m_storedRuns.end() || uid < run->first)
            fresh.push_back(uid);
    }
    return fresh;
}

std::vector<std::uint32_t> CImapMailRecord::NewByFingerprint() const
{
    // The stored fingerprints as a multiset: sorted, each value's copies
    // side by side, and for each run of copies how many the current listing
    // has matched so far (kept at the run's first index).
    std::vector<std::uint64_t> stored;
    stored.reserve(m_storedFingerprints.size());
    for (const std::uint64_t fingerprint : m_storedFingerprints) {
        if (fingerprint != 0)
            stored.push_back(fingerprint);
    }
    // After sorting, the copies of one value sit side by side, and the counter for a value is kept
    // at its first index, found by lower_bound.
    std::sort(stored.begin(), stored.end());
    std::vector<std::uint32_t> matched(stored.size(), 0);
    std::vector<std::uint32_t> fresh;
    // In ascending UID order, so that where the listing has more copies of
    // a fingerprint than the record, the ones with the highest UIDs, the
    // latest to arrive, are the new ones.
    for (std::size_t i = 0; i < m_currentUids.size(); ++i) {
        const std::uint64_t fingerprint = m_currentFingerprints[i];
        const auto first = std::lower_bound(stored.begin(), stored.end(), fingerprint);
        const auto end = std::upper_bound(first, stored.end(), fingerprint);
        const auto at = static_cast<std::size_t>(first - stored.begin());
        // A fingerprint of 0 never matches, so a message without one is always new. With stored
        // {A, A} and current UIDs 3, 8 and 9 all carrying A, UIDs 3 and 8 match and 9 is new.
        if (fingerprint != 0 && first != end &&
            matched[at] < static_cast<std::uint32_t>(end - first)) {
            ++matched[at];
            continue;
        }
        fresh.push_back(m_currentUids[i]);
    }
    return fresh;
}

std::vector<std::uint64_t>
CImapMailRecord::StoredFingerprintsOf(std::uint32_t uidValidity,
                                      const std::vector<std::uint32_t>& ascendingUids) const
{
    // Each entry starts at 0, which is also the answer for every UID in the early return.
    std::vector<std::uint64_t> fingerprints(ascendingUids.size(), 0);
    if (m_storedUidValidity == 0 || m_storedUidValidity != uidValidity ||
        m_storedFingerprints.empty())
        return fingerprints;
    // The index of a stored UID is the number of UIDs in the runs before
    // its own, plus its place in its run.
    std::uint64_t before = 0;
    auto run = m_storedRuns.begin();
    for (std::size_t i = 0; i < ascendingUids.size(); ++i) {
        const std::uint32_t uid = ascendingUids[i];
        // The count is summed as 64-bit, because one run from 1 to UINT32_MAX holds 2^32 UIDs.
        // With runs [1-3] and [5-6], UID 6 passes [1-3] (before = 3) and gets index 3 + (6 - 5) =
        // 4.
        while (run != m_storedRuns.end() && run->last < uid) {
            before += std::uint64_t{run->last} - run->first + 1;
            ++run;
        }
        if (run == m_storedRuns.end() || uid < run->first)
            continue;
        const std::uint64_t index = before + (uid - run->first);
        // The stored fingerprints may be empty when the record held none, so the index is
        // bounds-checked.
        if (index < m_storedFingerprints.size())
            fingerprints[i] = m_storedFingerprints[static_cast<std::size_t>(index)];
    }
    return fingerprints;
}

bool CImapMailRecord::AddFingerprints(std::uint32_t uidValidity,
                                      const std::vector<std::uint32_t>& ascendingUids,
                                      const std::vector<std::uint64_t>& fingerprints)
{
    // The UID count is checked before the runs are expanded into single UIDs, so an oversized
    // record is never built out in memory.
    if (m_storedUidValidity == 0 || m_storedUidValidity != uidValidity ||
        StoredUidCount() > FINGERPRINT_LIMIT)
        return false;
    std::vector<std::uint32_t> uids;
    uids.reserve(static_cast<std::size_t>(StoredUidCount()));
    for (const SRun& run : m_storedRuns) {
        // The loop counter is 64-bit, so a run ending at UINT32_MAX stops instead of wrapping
        // around to 0.
        for (std::uint64_t uid = run.first; uid <= run.last; ++uid)
            uids.push_back(static_cast<std::uint32_t>(uid));
    }
    std::vector<std::uint64_t> merged = m_storedFingerprints;
    // The stored fingerprints may be empty; resizing pads them with 0 to one per UID.
    merged.resize(uids.size(), 0);
    auto theirs = ascendingUids.begin();
    for (std::size_t i = 0; i < uids.size(); ++i) {
        // The search starts from the last position found, since both lists ascend.
        theirs = std::lower_bound(theirs, ascendingUids.end(), uids[i]);
        // A fingerprint the record already holds is kept, even when the caller gives a different
        // one.
        if (merged[i] != 0 || theirs == ascendingUids.end() || *theirs != uids[i])
            continue;
        const auto at = static_cast<std::size_t>(theirs - ascendingUids.begin());
        if (at < fingerprints.size())
            merged[i] = fingerprints[at];
    }
    // The UIDs are already ascending, unique and nonzero, so the current listing becomes exactly
    // the loaded one.
    SetCurrentListing(uidValidity, uids, merged);
    return true;
}

std::uint64_t CImapMailRecord::StoredUidCount() const
{
    std::uint64_t count = 0;
    for (const SRun& run : m_storedRuns)
        count += std::uint64_t{run.last} - run.first + 1;
    return count;
}

std::vector<CImapMailRecord::SRun>
CImapMailRecord::MakeRuns(const std::vector<std::uint32_t>& sortedUids)
{
    std::vector<SRun> runs;
    for (std::uint32_t uid : sortedUids) {
        // An equal UID (a repeat) or the next UID extends the run. For example, 1 2 2 3 5 gives
        // [1-3] and [5-5].
        if (!runs.empty() && (uid == runs.back().last || uid == runs.back().last + 1))
            runs.back().last = uid;
        else
            runs.push_back({uid, uid});
    }
    return runs;
}

void CImapMailRecord::Transfer(CRecordArchive& archive)
{
    if (archive.IsStoring()) {
        const std::vector<SRun> runs = MakeRuns(m_currentUids);
        archive.WriteUInt32(m_currentUidValidity);
        archive.WriteUInt32(static_cast<std::uint32_t>(runs.size()));
        for (const SRun& run : runs) {
            archive.WriteUInt32(run.first);
            archive.WriteUInt32(run.last);
        }
        // Only when one is known: a listing without any is stored exactly as
        // the previous form stored it.
        const bool anyKnown =
            std::any_of(m_currentFingerprints.begin(), m_currentFingerprints.end(),
                        [](std::uint64_t fingerprint) { return fingerprint != 0; });
        // Beyond FINGERPRINT_LIMIT the value ends with the runs, the same as a listing without
        // fingerprints.
        if (!anyKnown || m_currentUids.size() > FINGERPRINT_LIMIT)
            return;
        // The count equals the number of current UIDs, which is what the runs hold, and the reader
        // requires exactly that.
        archive.WriteUInt32(static_cast<std::uint32_t>(m_currentFingerprints.size()));
        for (const std::uint64_t fingerprint : m_currentFingerprints)
            archive.WriteUInt64(fingerprint);
        return;
    }
    // Cleared first, so every early return leaves nothing loaded.
    m_storedUidValidity = 0;
    m_storedRuns.clear();
    m_storedFingerprints.clear();
    std::uint32_t uidValidity = 0;
    std::uint32_t count = 0;
    if (!archive.ReadUInt32(uidValidity) || !archive.ReadUInt32(count))
        return;
    if (uidValidity == 0) {
        archive.SetFailed(); // no writer stores it: the session refuses a mailbox without one
        return;
    }
    // Runs are appended as they are read, never reserved from the count.
    std::uint32_t after = 0; // the lowest UID the next run may start at
    for (std::uint32_t k = 0; k < count; ++k) {
        SRun run;
        if (!archive.ReadUInt32(run.first) || !archive.ReadUInt32(run.last))
            return;
        // The rules reject a run that is adjacent to the previous one (first == after) as well as
        // overlapping or descending runs, because MakeRuns would have merged adjacent runs. For
        // the first run, after is 0, and first == 0 is already rejected.
        if (run.first == 0 || run.first > run.last || run.first < after ||
            (!m_storedRuns.empty() && run.first == after)) {
            archive.SetFailed();
            return;
        }
        m_storedRuns.push_back(run);
        // The value saturates instead of wrapping to 0. After a run ending at UINT32_MAX, any
        // further run is rejected: its first is at least UINT32_MAX and equals after.
        after = run.last == UINT32_MAX ? UINT32_MAX : run.last + 1;
    }
    // Set only after every run has passed, so a damaged value leaves UIDVALIDITY at 0.
    m_storedUidValidity = uidValidity;

    // The fingerprints, only when they are there whole; the UIDs stand
    // without them.
    std::uint32_t fingerprintCount = 0;
    const std::uint64_t uidCount = StoredUidCount();
    // A value that ends with the runs has fewer than 4 bytes left and keeps its UIDs without
    // fingerprints. Dividing the remaining bytes by 8 avoids multiplying a damaged count.
    if (archive.Remaining() < 4 || uidCount > FINGERPRINT_LIMIT ||
        !archive.ReadUInt32(fingerprintCount) || fingerprintCount != uidCount ||
        archive.Remaining() / 8 < fingerprintCount)
        return;
    m_storedFingerprints.resize(fingerprintCount);
    for (std::uint64_t& fingerprint : m_storedFingerprints)
        archive.ReadUInt64(fingerprint);
}
