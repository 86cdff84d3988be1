#include "settings/MailIdRecord.h"

#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

#include <string_view>
#include <unordered_set>
#include <utility>

bool CMailIdRecord::Load()
{
    m_storedIds.clear();
    if (m_alias.empty())
        return false;
    bool read = false;
    if (!LoadRecordFromKey(kMailUidKey, m_alias, *this, &read) || !read) {
        m_storedIds.clear(); // a damaged value leaves nothing half-read behind
        return false;
    }
    return true;
}

bool CMailIdRecord::Save()
{
    if (m_alias.empty())
        return false;
    SaveRecordToKey(kMailUidKey, m_alias,
                    *this); // failures go unreported
    return true;
}

bool CMailIdRecord::Forget()
{
    if (m_alias.empty())
        return false;
    // Opened, not created: without the key there is nothing to forget.
    CStoreKey key;
    if (key.Open(EStoreRoot::User, kMailUidKey))
        key.DeleteValue(m_alias);
    return true;
}

std::uint32_t CMailIdRecord::CountNew() const
{
    if (m_storedIds.empty())
        return static_cast<std::uint32_t>(m_currentIds.size());
    const std::unordered_set<std::string_view> seen(m_storedIds.begin(), m_storedIds.end());
    std::size_t unseen = 0;
    for (auto it = m_currentIds.rbegin(); it != m_currentIds.rend() && !seen.contains(*it); ++it)
        ++unseen;
    return static_cast<std::uint32_t>(unseen);
}

bool CMailIdRecord::IsValidId(std::string_view id)
{
    if (id.empty() || id.size() > MAX_ID_LENGTH)
        return false;
    for (char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E)
            return false;
    }
    return true;
}

bool CMailIdRecord::IsUsableListing(const std::vector<std::string>& ids, std::size_t count)
{
    if (ids.size() != count)
        return false;
    std::unordered_set<std::string_view> distinct;
    distinct.reserve(ids.size());
    for (const std::string& id : ids) {
        if (!IsValidId(id) || !distinct.insert(id).second)
            return false;
    }
    return true;
}

void CMailIdRecord::Transfer(CRecordArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteUInt32(static_cast<std::uint32_t>(m_currentIds.size()));
        for (const std::string& id : m_currentIds)
            archive.WriteString(id);
        return;
    }
    m_storedIds.clear();
    std::uint32_t count = 0;
    if (!archive.ReadUInt32(count))
        return;
    // Ids are appended as they are read, never reserved from the count: a
    // damaged count then costs no more than the bytes that are really there.
    for (std::uint32_t k = 0; k < count; ++k) {
        std::string id;
        if (!archive.ReadString(id))
            return;
        if (!IsValidId(id)) {
            archive.SetFailed(); // no writer stores such an id
            return;
        }
        m_storedIds.push_back(std::move(id));
    }
}
