#pragma once

#include "settings/Record.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The messages of one account whose download commands the download agent
// has handed on, so that none is handed on twice, however a later check
// comes to count it as new again. Each message is kept by a key that names
// it from one check to the next (CMailboxSession::GetMessageKey: its UIDL
// id, or its UIDVALIDITY and UID; a digest of sender and subject where the
// server gives no id), the most recent MAX_KEYS of them.
//
// Stored under the HandedOn key as the binary value named after the
// account's alias, beside its mail records (MailRec, MailUid, MailImap), in
// the record encoding (RecordArchive.h), integers little-endian:
//
//   offset 0   4 bytes   count n, uint32 (at most MAX_KEYS)
//   offset 4             n keys, oldest first, each a string of the record
//                        encoding: for a key of L bytes (1 to MAX_KEY_LENGTH)
//                        one length byte L, then the L bytes (0x21 to 0x7E)
//
// So the keys "u:a1" and "i:7:5" are stored as
// 02 00 00 00 04 75 3A 61 31 05 69 3A 37 3A 35.
// Bytes after the last key are ignored, as for every record. A value that
// does not decode whole, holds more than MAX_KEYS keys or a key outside that
// form, loads as nothing. A value of its own, new beside the others: no
// earlier version reads it, and the records they read are unchanged.
//
// Loaded, added to and saved by one account check's thread, under the
// account's record lock.
class CHandedOnRecord : public CRecord
{
public:
    static constexpr std::size_t MAX_KEYS = 256;
    static constexpr std::size_t MAX_KEY_LENGTH = 80;

    CHandedOnRecord() = default;
    explicit CHandedOnRecord(const std::string& alias)
        : m_alias(alias)
    {}

    // False for an empty alias, when no value is stored, or when the stored
    // value is damaged; the record then holds no key.
    bool Load();
    // False only for an empty alias; a store failure is not reported.
    bool Save();

    bool Holds(std::string_view key) const;
    // Adds `key` as the most recent, dropping the oldest beyond MAX_KEYS.
    // False, adding nothing, for a key outside the stored form.
    bool Add(const std::string& key);
    const std::vector<std::string>& GetKeys() const { return m_keys; }

    // 1 to MAX_KEY_LENGTH bytes, each from 0x21 to 0x7E.
    static bool IsValidKey(std::string_view key);

    void Transfer(CRecordArchive& archive) override;

private:
    std::string m_alias;
    std::vector<std::string> m_keys; // oldest first
};
