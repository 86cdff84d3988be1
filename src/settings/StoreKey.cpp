/*
 * Each CStoreKey opens its own CStoreDatabase connection and holds it only once a key id has been
 * found or created, so every value call works on that one key. String and binary values go
 * straight to the database; records pass through a CRecordArchive, which the record's Transfer
 * fills or drains. ReadRecords shares one read transaction so that all values come from one
 * moment. WriteRecords encodes every record before its write transaction begins, so nothing is
 * written unless all encode. The free functions at the end open a key for a single load or save
 * and close it on return.
 */
#include "settings/StoreKey.h"

#include "settings/Record.h"
#include "settings/RecordArchive.h"
#include "settings/StoreDatabase.h"

#include <algorithm>

namespace {

// Room that readers of string values have always had, zero byte included.
constexpr std::size_t kStringBufferSize = 200;

} // namespace

CStoreKey::CStoreKey() = default;

CStoreKey::~CStoreKey() = default;

bool CStoreKey::IsOpen() const
{
    return m_database != nullptr;
}

void CStoreKey::Close()
{
    m_database.reset();
    m_keyId = -1;
}

bool CStoreKey::Open(EStoreRoot root, const std::string& path)
{
    return Attach(
        [&](CStoreDatabase& database) { return database.FindKey(static_cast<int>(root), path); });
}

bool CStoreKey::Create(EStoreRoot root, const std::string& path)
{
    return Attach(
        [&](CStoreDatabase& database) { return database.CreateKey(static_cast<int>(root), path); });
}

// Close comes first, so a failed attach leaves the key closed rather than on its old key. The new
// connection is kept only when a key id was found, so IsOpen being true always means m_keyId is
// valid.
bool CStoreKey::Attach(const std::function<std::optional<std::int64_t>(CStoreDatabase&)>& findKey)
{
    Close();
    auto database = std::make_unique<CStoreDatabase>();
    if (!database->Open())
        return false;
    const auto id = findKey(*database);
    if (!id)
        return false;
    m_database = std::move(database);
    m_keyId = *id;
    return true;
}

// The value's kind is not checked. The size limit counts the zero byte: "abc" is stored as 4
// bytes, and a value of 201 bytes fails. A value with no zero byte gives all of its bytes as text.
bool CStoreKey::ReadString(const std::string& name, std::string& text)
{
    if (!IsOpen())
        return false;
    const auto value = m_database->ReadValue(m_keyId, name);
    if (!value || value->data.size() > kStringBufferSize)
        return false;
    const auto end = std::find(value->data.begin(), value->data.end(), 0);
    text.assign(value->data.begin(), end);
    return true;
}

bool CStoreKey::WriteString(const std::string& name, const std::string& text)
{
    if (!IsOpen())
        return false;
    // The zero byte is stored with the text, so text of up to 199 bytes reads back through
    // ReadString.
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return m_database->WriteValue(m_keyId, name, CStoreDatabase::KindString, bytes.data(),
                                  bytes.size());
}

bool CStoreKey::ReadBinary(const std::string& name, std::vector<std::uint8_t>& bytes)
{
    if (!IsOpen())
        return false;
    auto value = m_database->ReadValue(m_keyId, name);
    if (!value || value->kind != CStoreDatabase::KindBinary)
        return false;
    bytes = std::move(value->data);
    return true;
}

bool CStoreKey::WriteBinary(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    if (!IsOpen())
        return false;
    return m_database->WriteValue(m_keyId, name, CStoreDatabase::KindBinary, bytes.data(),
                                  bytes.size());
}

bool CStoreKey::ReadRecord(const std::string& name, CRecord& record)
{
    std::vector<std::uint8_t> bytes;
    // ReadBinary fails on a missing or non-binary value before Transfer runs, which is why the
    // record is left untouched in those cases.
    if (!ReadBinary(name, bytes))
        return false;
    CRecordArchive archive(bytes.data(), bytes.size());
    record.Transfer(archive);
    return archive.IsOk();
}

bool CStoreKey::WriteRecord(const std::string& name, CRecord& record)
{
    if (!IsOpen())
        return false;
    CRecordArchive archive;
    record.Transfer(archive);
    // A record that could not be encoded whole (for example a password that
    // could not be protected) is not written at all.
    if (!archive.IsOk())
        return false;
    return WriteBinary(name, archive.GetBytes());
}

std::vector<CStoreKey::ERead>
CStoreKey::ReadRecords(const std::vector<std::pair<std::string, CRecord*>>& records)
{
    // Each outcome starts as Damaged. A failed BeginRead therefore reports every record as
    // Damaged, and a value that is not binary keeps Damaged through the continue below.
    std::vector<ERead> outcomes(records.size(), ERead::Damaged);
    if (!IsOpen() || !m_database->BeginRead())
        return outcomes;
    for (std::size_t i = 0; i < records.size(); ++i) {
        bool failed = false;
        const auto value = m_database->ReadValue(m_keyId, records[i].first, &failed);
        if (!value) {
            outcomes[i] = failed ? ERead::Damaged : ERead::Missing;
            continue;
        }
        if (value->kind != CStoreDatabase::KindBinary)
            continue;
        CRecordArchive archive(value->data.data(), value->data.size());
        records[i].second->Transfer(archive);
        outcomes[i] = archive.IsOk() ? ERead::Read : ERead::Damaged;
    }
    // Only reads happened: ending the transaction cannot lose anything.
    if (!m_database->Commit())
        m_database->Rollback();
    return outcomes;
}

bool CStoreKey::WriteRecords(const std::vector<std::pair<std::string, CRecord*>>& records)
{
    if (!IsOpen())
        return false;
    // All encoding happens outside the transaction, so the write lock is held only for the writes
    // themselves.
    std::vector<std::vector<std::uint8_t>> encoded;
    for (const auto& [name, record] : records) {
        CRecordArchive archive;
        record->Transfer(archive);
        if (!archive.IsOk())
            return false; // nothing written when any record cannot be encoded whole
        encoded.push_back(archive.GetBytes());
    }
    if (!m_database->Begin())
        return false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!WriteBinary(records[i].first, encoded[i])) {
            // Rollback undoes the values this loop already wrote, so readers keep seeing every old
            // value.
            m_database->Rollback();
            return false;
        }
    }
    if (m_database->Commit())
        return true;
    // A failed Commit can leave the transaction open; Rollback ends it before the connection is
    // used again.
    m_database->Rollback();
    return false;
}

bool CStoreKey::DeleteValue(const std::string& name)
{
    return IsOpen() && m_database->DeleteValue(m_keyId, name);
}

bool CStoreKey::DeleteValuesExcept(const std::vector<std::string>& keep)
{
    if (!IsOpen())
        return false;
    // All names first, then the deletions, so that deleting cannot disturb the listing.
    std::vector<std::string> names;
    if (!m_database->ListValueNames(m_keyId, names))
        return false;
    for (const std::string& name : names) {
        // The comparison is case-sensitive and matches DeleteValueExact, so "Foo" is deleted even
        // when "foo" is kept. The result is still true when some deletions failed.
        if (std::find(keep.begin(), keep.end(), name) == keep.end())
            m_database->DeleteValueExact(m_keyId, name); // a single failure is not fatal
    }
    return true;
}

bool OpenOrCreate(CStoreKey& key, EStoreRoot root, const std::string& path)
{
    // Open runs only a lookup; Create is reached only when that fails, and it inserts the key and
    // its parents.
    return key.Open(root, path) || key.Create(root, path);
}

bool LoadRecordFromKey(const std::string& path, const std::string& name, CRecord& record,
                       bool* read)
{
    CStoreKey key;
    if (!OpenOrCreate(key, EStoreRoot::User, path))
        return false;
    // The function returns true even when the record is not read whole, in which case the record
    // may be partly filled; only `read` tells.
    const bool whole = key.ReadRecord(name, record);
    if (read != nullptr)
        *read = whole;
    return true;
}

bool SaveRecordToKey(const std::string& path, const std::string& name, CRecord& record)
{
    CStoreKey key;
    return OpenOrCreate(key, EStoreRoot::User, path) && key.WriteRecord(name, record);
}
