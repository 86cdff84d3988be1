#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// One connection to the SQLite database that holds the settings store.
//
// Schema (its names are part of the stored format and stay as they are):
// registry_key(id, hive, path), where hive is the key's root (EStoreRoot), and
// registry_value(key_id, name, kind, data). Key paths and value names compare
// without regard to ASCII case, as account aliases do. Every value write is a single statement, so
// a reader sees the old value or the new one, never a mix, also after a crash (WAL journal).
//
// A connection belongs to the thread that opened it; threads that work at the
// same time each open their own, and a busy wait lets them queue for the write
// lock instead of failing: up to kBusyTimeout, or until the waiting thread's
// CStoreWaitScope says its work has been called off.
class CStoreDatabase
{
public:
    // How long a statement waits for another connection's lock. Writes are
    // single small statements, so a queue of many threads drains well within it.
    static constexpr std::chrono::milliseconds kBusyTimeout{15000};

    enum ValueKind : int { KindString = 1, KindBinary = 3 };

    struct Value
    {
        int kind = 0;
        std::vector<std::uint8_t> data;
    };

    CStoreDatabase() = default;
    ~CStoreDatabase();
    CStoreDatabase(const CStoreDatabase&) = delete;
    CStoreDatabase& operator=(const CStoreDatabase&) = delete;

    // Opens (creating when needed) the store file of the current user. A
    // store file, or a journal file beside it, that others may access is made
    // private first.
    bool Open();
    bool IsOpen() const { return m_db != nullptr; }

    std::optional<std::int64_t> FindKey(int root, const std::string& path);
    // Creates the key and its missing parents; gives the key's id.
    std::optional<std::int64_t> CreateKey(int root, const std::string& path);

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

    // Called on the waiting thread whenever one of its statements starts to
    // wait for another connection's lock; null for none. Lets a test know
    // that a thread is inside a busy wait. Set it while no store is in use.
    static void SetBusyWaitObserver(void (*observer)());

private:
    bool Execute(const char* sql);
    // SQLite's busy handler: naps until the lock may be free, while the
    // calling thread still wants it and kBusyTimeout has not passed.
    static int OnBusy(void* context, int count);

    sqlite3* m_db = nullptr;
    std::chrono::steady_clock::time_point m_busySince;
};

// While one lives, the store waits of its thread give up as soon as
// giveUp returns true (asked between naps of at most a few tens of
// milliseconds): the statement then fails as on a busy store that stayed
// locked. The check engine installs one on its threads so that Stop and Exit,
// which wait for those threads, never wait for the store. Scopes nest; each
// restores the one before it. Thread-local: the test of one thread never
// applies to another.
class CStoreWaitScope
{
public:
    using FGiveUp = bool (*)();

    explicit CStoreWaitScope(FGiveUp giveUp);
    ~CStoreWaitScope();
    CStoreWaitScope(const CStoreWaitScope&) = delete;
    CStoreWaitScope& operator=(const CStoreWaitScope&) = delete;

private:
    FGiveUp m_previous;
};
