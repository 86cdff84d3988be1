#pragma once

#include "settings/Record.h"

#include <cstdint>
#include <string>
#include <vector>

// What a mailbox listed at the last check: the message sizes of the LIST
// reply, in listing order. Stored under the MailRec key as the value named
// after the account's alias: uint32 count, then the sizes.
//
// Writing stores the current listing; reading fills the stored listing. So a
// record that is loaded, given the current listing and saved leaves the current
// listing in place for the next check. Lives on one account check's thread.
class CMailRecord : public CRecord
{
public:
    CMailRecord() = default;
    explicit CMailRecord(const std::string& alias)
        : m_alias(alias)
    {}

    // False for an empty alias, or when no readable record is stored.
    bool Load();
    // False only for an empty alias; a store failure is not reported, the next
    // check then compares against the listing saved before.
    bool Save();

    void SetCurrentListing(const std::vector<std::uint32_t>& sizes) { m_currentSizes = sizes; }

    // How many messages at the end of the current listing are new. The current
    // entries are matched in order against the stored ones, each against the
    // first equal stored entry after the previous match; the first current
    // entry without such a match and all after it are new. Linear in the
    // lengths of both listings.
    std::uint32_t CountNew() const;

    const std::vector<std::uint32_t>& GetStoredSizes() const { return m_storedSizes; }

    void Transfer(CRecordArchive& archive) override;

private:
    std::string m_alias;
    std::vector<std::uint32_t> m_storedSizes;
    std::vector<std::uint32_t> m_currentSizes;
};
