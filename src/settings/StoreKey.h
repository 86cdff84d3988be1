#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CRecord;
class CStoreDatabase;

// The roots of the store's keys. There is one, the user's: what could have
// been machine-wide (the run-at-logon entry) is a per-user autostart file
// instead. Its number is stored with every key.
enum class EStoreRoot : int { User = 1 };

// The only way to the store. Holds at most one open key; a key lives for one
// load or save on one thread, and no key is shared between threads.
class CStoreKey
{
public:
    CStoreKey();
    ~CStoreKey();
    CStoreKey(const CStoreKey&) = delete;
    CStoreKey& operator=(const CStoreKey&) = delete;

    // Opens an existing key; false when it does not exist.
    bool Open(EStoreRoot root, const std::string& path);
    // Creates the key and its missing parents, or opens it when it exists.
    bool Create(EStoreRoot root, const std::string& path);
    void Close();
    bool IsOpen() const;

    // Text up to the first zero byte of the value, whatever its kind. Fails,
    // leaving `text` alone, when the value with its zero byte is longer than
    // the 200 bytes readers of string values have ever allowed.
    bool ReadString(const std::string& name, std::string& text);
    bool WriteString(const std::string& name, const std::string& text);

    // Decodes a binary value into `record`. False, leaving the record as it
    // was, when there is no such value or it is not binary; false, possibly
    // with the record partly filled, when its bytes end before the record does.
    // Bytes after the record's last field are ignored.
    bool ReadRecord(const std::string& name, CRecord& record);
    // Encodes `record` and replaces the value whole, in one atomic write.
    bool WriteRecord(const std::string& name, CRecord& record);

    // What reading one value into a record came to.
    enum class ERead {
        Read,    // a whole record was read
        Missing, // there is no such value; the record is as it was
        Damaged, // the value exists but is not a binary value, ends before the
                 // record does, or could not be read from the store at all
    };
    // Reads every record as ReadRecord does, all from the same moment of the
    // store, so that values written together by WriteRecords are seen
    // together. Gives one outcome per record, in order.
    std::vector<ERead> ReadRecords(const std::vector<std::pair<std::string, CRecord*>>& records);

    // Encodes every record and writes all of them in one transaction: a
    // reader sees all the old values or all the new ones.
    bool WriteRecords(const std::vector<std::pair<std::string, CRecord*>>& records);

    bool ReadBinary(const std::string& name, std::vector<std::uint8_t>& bytes);
    bool WriteBinary(const std::string& name, const std::vector<std::uint8_t>& bytes);

    // False when no such value exists.
    bool DeleteValue(const std::string& name);
    // Deletes every value whose name is not exactly (case included) one of `keep`.
    bool DeleteValuesExcept(const std::vector<std::string>& keep);

private:
    // Opens the store and holds the key that `findKey` gives.
    bool Attach(const std::function<std::optional<std::int64_t>(CStoreDatabase&)>& findKey);

    std::unique_ptr<CStoreDatabase> m_database;
    std::int64_t m_keyId = -1;
};

// Open the key, or create it when that fails: the first step of every load
// and save of a record.
bool OpenOrCreate(CStoreKey& key, EStoreRoot root, const std::string& path);

// One record's load from the current user's key `path`: open or create the
// key, read the value `name` into `record`. False only when the key cannot be
// had; `read`, when given, tells whether a whole record was read.
bool LoadRecordFromKey(const std::string& path, const std::string& name, CRecord& record,
                       bool* read = nullptr);
// One record's save: open or create the key, write the value whole.
bool SaveRecordToKey(const std::string& path, const std::string& name, CRecord& record);
