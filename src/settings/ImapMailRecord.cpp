#include "settings/ImapMailRecord.h"

#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

#include <algorithm>

bool CImapMailRecord::Load()
{
    m_nStoredUidValidity = 0;
    m_aStoredRuns.clear();
    if (m_strAlias.empty())
        return false;
    bool read = false;
    if (!LoadRecordFromKey(kMailImapKey, m_strAlias, *this, &read) || !read) {
        // A damaged value leaves nothing half-read behind.
        m_nStoredUidValidity = 0;
        m_aStoredRuns.clear();
        return false;
    }
    return true;
}

bool CImapMailRecord::Save()
{
    if (m_strAlias.empty())
        return false;
    SaveRecordToKey(kMailImapKey, m_strAlias,
                    *this); // failures go unreported
    return true;
}

bool CImapMailRecord::Forget()
{
    if (m_strAlias.empty())
        return false;
    CStoreKey key;
    if (key.Open(EStoreRoot::User, kMailImapKey))
        key.DeleteValue(m_strAlias);
    return true;
}

void CImapMailRecord::SetCurrentListing(std::uint32_t uidValidity,
                                        const std::vector<std::uint32_t>& uids)
{
    m_nCurrentUidValidity = uidValidity;
    m_aCurrentUids = uids;
    std::sort(m_aCurrentUids.begin(), m_aCurrentUids.end());
    m_aCurrentUids.erase(std::unique(m_aCurrentUids.begin(), m_aCurrentUids.end()),
                         m_aCurrentUids.end());
    std::erase(m_aCurrentUids, 0u);
}

bool CImapMailRecord::IsFirstCheck() const
{
    return m_nStoredUidValidity == 0 || m_nStoredUidValidity != m_nCurrentUidValidity;
}

std::vector<std::uint32_t> CImapMailRecord::NewUids() const
{
    if (IsFirstCheck())
        return m_aCurrentUids;
    std::vector<std::uint32_t> fresh;
    auto run = m_aStoredRuns.begin();
    for (std::uint32_t uid : m_aCurrentUids) {
        while (run != m_aStoredRuns.end() && run->nLast < uid)
            ++run;
        if (run == m_aStoredRuns.end() || uid < run->nFirst)
            fresh.push_back(uid);
    }
    return fresh;
}

std::vector<CImapMailRecord::SRun>
CImapMailRecord::MakeRuns(const std::vector<std::uint32_t>& sortedUids)
{
    std::vector<SRun> runs;
    for (std::uint32_t uid : sortedUids) {
        if (!runs.empty() && (uid == runs.back().nLast || uid == runs.back().nLast + 1))
            runs.back().nLast = uid;
        else
            runs.push_back({uid, uid});
    }
    return runs;
}

void CImapMailRecord::Transfer(CRecordArchive& archive)
{
    if (archive.IsStoring()) {
        const std::vector<SRun> runs = MakeRuns(m_aCurrentUids);
        archive.WriteUInt32(m_nCurrentUidValidity);
        archive.WriteUInt32(static_cast<std::uint32_t>(runs.size()));
        for (const SRun& run : runs) {
            archive.WriteUInt32(run.nFirst);
            archive.WriteUInt32(run.nLast);
        }
        return;
    }
    m_nStoredUidValidity = 0;
    m_aStoredRuns.clear();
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
        if (!archive.ReadUInt32(run.nFirst) || !archive.ReadUInt32(run.nLast))
            return;
        if (run.nFirst == 0 || run.nFirst > run.nLast || run.nFirst < after ||
            (!m_aStoredRuns.empty() && run.nFirst == after)) {
            archive.SetFailed();
            return;
        }
        m_aStoredRuns.push_back(run);
        after = run.nLast == UINT32_MAX ? UINT32_MAX : run.nLast + 1;
    }
    m_nStoredUidValidity = uidValidity;
}
