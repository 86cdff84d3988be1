#pragma once

#include "settings/MailIdRecord.h"
#include "settings/MailRecord.h"

#include <cstdint>
#include <string>
#include <vector>

// The per-account mail records as checks leave them in the store, written
// and read back by tests.

// What a previous check of a server without UIDL leaves: these sizes and no
// ids (an id record left from an earlier check goes).
inline void StoreListing(const std::string& alias, const std::vector<std::uint32_t>& sizes)
{
    CMailRecord record(alias);
    record.SetCurrentListing(sizes);
    record.Save();
    CMailIdRecord(alias).Forget();
}

inline std::vector<std::uint32_t> StoredListing(const std::string& alias)
{
    CMailRecord record(alias);
    record.Load();
    return record.GetStoredSizes();
}

inline void StoreIds(const std::string& alias, const std::vector<std::string>& ids)
{
    CMailIdRecord record(alias);
    record.SetCurrentIds(ids);
    record.Save();
}

// The stored ids of `alias`; none when there is no readable id record.
inline std::vector<std::string> StoredIds(const std::string& alias)
{
    CMailIdRecord record(alias);
    record.Load();
    return record.GetStoredIds();
}
