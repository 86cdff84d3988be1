#include "settings/ImapMailRecord.h"

#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

#include <algorithm>

bool CImapMailRecord::Load()
{
    m_storedUidValidity = 0;
    m_storedRuns.clear();
    if (m_alias.empty())
        return false;
    bool read = false;
    if (!LoadRecordFromKey(kMailImapKey, m_alias, *this, &read) || !read) {
        // A damaged value leaves nothing half-read behind.
        m_storedUidValidity = 0;
        m_storedRuns.clear();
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
    m_currentUidValidity = uidValidity;
    m_currentUids = uids;
    std::sort(m_currentUids.begin(), m_currentUids.end());
    m_currentUids.erase(std::unique(m_currentUids.begin(), m_currentUids.end()),
                        m_currentUids.end());
    std::erase(m_currentUids, 0u);
}

bool CImapMailRecord::IsFirstCheck() const
{
    return m_storedUidValidity == 0 || m_storedUidValidity != m_currentUidValidity;
}

std::vector<std::uint32_t> CImapMailRecord::NewUids() const
{
    if (IsFirstCheck())
        return m_currentUids;
    std::vector<std::uint32_t> fresh;
    auto run = m_storedRuns.begin();
    for (std::uint32_t uid : m_currentUids) {
        while (run != m_storedRuns.end() && run->last < uid)
            ++run;
        if (run == m_storedRuns.end() || uid < run->first)
            fresh.push_back(uid);
    }
    return fresh;
}

std::vector<CImapMailRecord::SRun>
CImapMailRecord::MakeRuns(const std::vector<std::uint32_t>& sortedUids)
{
    std::vector<SRun> runs;
    for (std::uint32_t uid : sortedUids) {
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
        return;
    }
    m_storedUidValidity = 0;
    m_storedRuns.clear();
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
        if (run.first == 0 || run.first > run.last || run.first < after ||
            (!m_storedRuns.empty() && run.first == after)) {
            archive.SetFailed();
            return;
        }
        m_storedRuns.push_back(run);
        after = run.last == UINT32_MAX ? UINT32_MAX : run.last + 1;
    }
    m_storedUidValidity = uidValidity;
}
