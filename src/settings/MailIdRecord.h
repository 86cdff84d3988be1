#pragma once

#include "settings/Record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a mailbox listed at the last check, by identity: the unique ids of the
// UIDL reply (RFC 1939, section 7), in listing order. It stands beside the
// size record (CMailRecord) of the same alias and answers the same question
// where sizes cannot: servers that rewrite messages between sessions change
// their sizes but keep their ids.
//
// Stored under the MailUid key as the binary value named after the account's
// alias, in the record encoding (RecordArchive.h), integers little-endian:
//
//   offset 0   4 bytes   count n, uint32
//   offset 4             n ids in listing order, each a string of the record
//                        encoding: for an id of L bytes (1 to 70) one length
//                        byte L, then the L bytes of the id (0x21 to 0x7E)
//
// So the ids "a1" and "b22" are stored as 02 00 00 00 02 61 31 03 62 32 32.
// Bytes after the last id are ignored, as for every record.
//
// Writing stores the current ids; reading fills the stored ids. A value that
// does not decode whole, or that holds an id outside RFC 1939's form, loads
// as nothing at all. Lives on one account check's thread.
class CMailIdRecord : public CRecord
{
public:
    // RFC 1939, section 7: a unique-id is 1 to 70 characters from 0x21 to 0x7E.
    static constexpr std::size_t MAX_ID_LENGTH = 70;

    CMailIdRecord() = default;
    explicit CMailIdRecord(const std::string& alias)
        : m_alias(alias)
    {}

    // False for an empty alias, when no value is stored, or when the stored
    // value is damaged; the stored ids are then empty.
    bool Load();
    // False only for an empty alias; a store failure is not reported.
    bool Save();
    // Deletes the stored value, so that the next check has no ids to compare
    // with. False only for an empty alias.
    bool Forget();

    void SetCurrentIds(const std::vector<std::string>& ids) { m_currentIds = ids; }

    // How many messages at the end of the current listing are new: the
    // trailing run of ids that the stored listing does not hold. An unseen
    // id with a seen one after it is not counted. With no stored ids every
    // message counts. Linear in the lengths of both listings.
    std::uint32_t CountNew() const;

    const std::vector<std::string>& GetStoredIds() const { return m_storedIds; }

    // Whether `id` has RFC 1939's form.
    static bool IsValidId(std::string_view id);
    // Whether `ids` can stand for a listing of `count` messages: one valid id
    // per message, no id twice.
    static bool IsUsableListing(const std::vector<std::string>& ids, std::size_t count);

    void Transfer(CRecordArchive& archive) override;

private:
    std::string m_alias;
    std::vector<std::string> m_storedIds;
    std::vector<std::string> m_currentIds;
};
