/*
 * Keeps, per alias, the keys the download agent handed on, stored as a value named by the alias
 * under kHandedOnKey: uint32 count, then each key. Load and Save refuse an empty alias; Add keeps
 * only the newest MAX_KEYS; Transfer fails the archive on a count or key no writer produces.
 */
#include "settings/HandedOnRecord.h"

#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

#include <algorithm>
#include <utility>

bool CHandedOnRecord::Load()
{
    m_keys.clear();
    if (m_alias.empty())
        return false;
    bool read = false;
    // Fails also when the call succeeds but reports nothing read.
    if (!LoadRecordFromKey(kHandedOnKey, m_alias, *this, &read) || !read) {
        m_keys.clear(); // a damaged value leaves nothing half-read behind
        return false;
    }
    return true;
}

bool CHandedOnRecord::Save()
{
    if (m_alias.empty())
        return false;
    SaveRecordToKey(kHandedOnKey, m_alias, *this); // failures go unreported
    return true;
}

bool CHandedOnRecord::Holds(std::string_view key) const
{
    return std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end();
}

bool CHandedOnRecord::Add(const std::string& key)
{
    if (!IsValidKey(key))
        return false;
    m_keys.push_back(key);
    // Drops the oldest from the front: at MAX_KEYS + 1 entries the first one goes.
    if (m_keys.size() > MAX_KEYS)
        m_keys.erase(m_keys.begin(), m_keys.end() - static_cast<std::ptrdiff_t>(MAX_KEYS));
    return true;
}

bool CHandedOnRecord::IsValidKey(std::string_view key)
{
    return !key.empty() && key.size() <= MAX_KEY_LENGTH &&
           std::all_of(key.begin(), key.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               // Printable ASCII only, space excluded.
               return byte >= 0x21 && byte <= 0x7E;
           });
}

void CHandedOnRecord::Transfer(CRecordArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteUInt32(static_cast<std::uint32_t>(m_keys.size()));
        for (const std::string& key : m_keys)
            archive.WriteString(key);
        return;
    }
    m_keys.clear();
    std::uint32_t count = 0;
    if (!archive.ReadUInt32(count))
        return;
    if (count > MAX_KEYS) {
        archive.SetFailed(); // no writer keeps more
        return;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        std::string key;
        // Stops with the keys read so far; Load then clears them.
        if (!archive.ReadString(key))
            return;
        if (!IsValidKey(key)) {
            archive.SetFailed(); // no writer stores such a key
            return;
        }
        m_keys.push_back(std::move(key));
    }
}
