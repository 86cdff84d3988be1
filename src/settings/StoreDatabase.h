#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// One connection to the SQLite database that stands in for the registry.
//
// Schema: registry_key(id, hive, path) and registry_value(key_id, name, kind,
// data). Key paths and value names compare without regard to ASCII case, as
// registry names do. Every value write is a single statement, so a reader sees
// the old value or the new one, never a mix, also after a crash (WAL journal).
//
// A connection belongs to the thread that opened it; threads that work at the
// same time each open their own, and SQLite's busy time-out lets them queue
// for the write lock instead of failing.
class CStoreDatabase
{
public:
    enum ValueKind : int { KindString = 1, KindBinary = 3 };

    struct Value
    {
        int nKind = 0;
        std::vector<std::uint8_t> aData;
    };

    CStoreDatabase() = default;
    ~CStoreDatabase();
    CStoreDatabase(const CStoreDatabase&) = delete;
    CStoreDatabase& operator=(const CStoreDatabase&) = delete;

    // Opens (creating when needed) the store file of the current user. A
    // store file, or a journal file beside it, that others may access is made
    // private first.
    bool Open();
    bool IsOpen() const { return m_pDb != nullptr; }

    std::optional<std::int64_t> FindKey(int hive, const std::string& path);
    // Creates the key and its missing parents; gives the key's id.
    std::optional<std::int64_t> CreateKey(int hive, const std::string& path);

    // None when there is no such value, and also when the store could not
    // be read; `failed`, when given, tells the second case from the first.
    std::optional<Value> ReadValue(std::int64_t keyId, const std::string& name,
                                   bool* failed = nullptr);
    // Replaces a value whose name equals `name` without regard to case; the
    // stored name keeps the spelling it was first written with.
    bool WriteValue(std::int64_t keyId, const std::string& name, int kind, const std::uint8_t* data,
                    std::size_t size);
    // False when no such value exists.
    bool DeleteValue(std::int64_t keyId, const std::string& name);
    bool ListValueNames(std::int64_t keyId, std::vector<std::string>& names);
    // Deletes the value whose name is exactly `name`, case included.
    bool DeleteValueExact(std::int64_t keyId, const std::string& name);

    // Several writes that must land together: Begin, the writes, then Commit
    // (or Rollback when one failed).
    bool Begin();
    // Several reads that must see the same moment (values written together
    // by one transaction): BeginRead, the reads, then Commit.
    bool BeginRead();
    bool Commit();
    void Rollback();

private:
    bool Execute(const char* sql);

    sqlite3* m_pDb = nullptr;
};
