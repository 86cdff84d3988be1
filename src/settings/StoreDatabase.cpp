#include "settings/StoreDatabase.h"

#include "settings/StorePaths.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace {

// The naps of a busy wait: short at first, as SQLite's own busy time-out
// takes them, then never longer than the last, so that a thread whose work is
// called off notices within that much.
constexpr std::chrono::milliseconds kNaps[] = {
    std::chrono::milliseconds(1),  std::chrono::milliseconds(2),  std::chrono::milliseconds(5),
    std::chrono::milliseconds(10), std::chrono::milliseconds(15), std::chrono::milliseconds(20),
    std::chrono::milliseconds(25)};

thread_local CStoreWaitScope::FGiveUp t_pfnGiveUp = nullptr;

std::atomic<void (*)()> s_pfnBusyObserver{nullptr};

constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS registry_key ("
                                "  id INTEGER PRIMARY KEY,"
                                "  hive INTEGER NOT NULL,"
                                "  path TEXT NOT NULL COLLATE NOCASE,"
                                "  UNIQUE (hive, path));"
                                "CREATE TABLE IF NOT EXISTS registry_value ("
                                "  key_id INTEGER NOT NULL REFERENCES registry_key(id),"
                                "  name TEXT NOT NULL COLLATE NOCASE,"
                                "  kind INTEGER NOT NULL,"
                                "  data BLOB NOT NULL,"
                                "  PRIMARY KEY (key_id, name)) WITHOUT ROWID;";

// A prepared statement that finalizes itself.
class CStatement
{
public:
    CStatement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~CStatement() { sqlite3_finalize(m_stmt); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }

    bool BindText(int index, const std::string& text)
    {
        return sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool BindInt64(int index, std::int64_t value)
    {
        return sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK;
    }
    int Step() { return sqlite3_step(m_stmt); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Key paths are written with a trailing backslash; the same key without it is
// the same key.
std::string NormalizePath(const std::string& path)
{
    std::string out = path;
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

} // namespace

CStoreDatabase::~CStoreDatabase()
{
    sqlite3_close_v2(m_db);
}

bool CStoreDatabase::Execute(const char* sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CStoreDatabase::Open()
{
    if (m_db != nullptr)
        return true;
    const std::string file = CStorePaths::StoreFile();
    const std::string folder = file.substr(0, file.rfind('/'));
    if (!CStorePaths::MakeFolders(folder, 0700))
        return false;

    // Create the file ourselves so that it is private from the first byte on;
    // SQLite gives its journal files the same mode.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // SQLite gives the journal files the mode of the database file, but
    // files that exist already keep theirs; all three must be private.
    CStorePaths::MakePrivate(fd);
    ::close(fd);
    for (const char* suffix : {"-wal", "-shm"})
        CStorePaths::MakePrivateIfExists(file + suffix);

    if (sqlite3_open_v2(file.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_handler(m_db, &CStoreDatabase::OnBusy, this);
    // WAL lets readers go on while one writer commits. A busy answer here only
    // means another connection is switching it at this moment; either way the
    // store stays correct, so the result is not checked.
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=NORMAL");
    if (!Execute(kSchema)) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

int CStoreDatabase::OnBusy(void* context, int count)
{
    // Runs on the thread of the statement that waits, which owns the
    // connection: the thread-local test is that thread's own.
    auto* self = static_cast<CStoreDatabase*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) {
        self->m_busySince = now;
        if (void (*observer)() = s_pfnBusyObserver.load())
            observer();
    }
    if (t_pfnGiveUp != nullptr && t_pfnGiveUp())
        return 0;
    const auto waited = now - self->m_busySince;
    if (waited >= kBusyTimeout)
        return 0;
    const std::size_t nap =
        std::min<std::size_t>(static_cast<std::size_t>(count), std::size(kNaps) - 1);
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kNaps[nap], kBusyTimeout - waited));
    return 1;
}

void CStoreDatabase::SetBusyWaitObserver(void (*observer)())
{
    s_pfnBusyObserver = observer;
}

CStoreWaitScope::CStoreWaitScope(FGiveUp giveUp)
    : m_previous(t_pfnGiveUp)
{
    t_pfnGiveUp = giveUp;
}

CStoreWaitScope::~CStoreWaitScope()
{
    t_pfnGiveUp = m_previous;
}

bool CStoreDatabase::Begin()
{
    // IMMEDIATE takes the write lock at once, through the busy time-out,
    // instead of failing later when a read turns into a write.
    return Execute("BEGIN IMMEDIATE");
}

bool CStoreDatabase::Commit()
{
    return Execute("COMMIT");
}

bool CStoreDatabase::BeginRead()
{
    // DEFERRED: the first read takes the snapshot that the later ones share.
    return Execute("BEGIN DEFERRED");
}

void CStoreDatabase::Rollback()
{
    Execute("ROLLBACK");
}

std::optional<std::int64_t> CStoreDatabase::FindKey(int root, const std::string& path)
{
    CStatement stmt(m_db, "SELECT id FROM registry_key WHERE hive = ?1 AND path = ?2");
    if (!stmt || !stmt.BindInt64(1, root) || !stmt.BindText(2, NormalizePath(path)))
        return std::nullopt;
    if (stmt.Step() != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(stmt.get(), 0);
}

std::optional<std::int64_t> CStoreDatabase::CreateKey(int root, const std::string& path)
{
    const std::string normalized = NormalizePath(path);
    if (normalized.empty())
        return std::nullopt;
    // Every prefix that ends before a backslash is a parent key.
    for (std::size_t at = 0;;) {
        const std::size_t slash = normalized.find('\\', at);
        const std::string prefix = normalized.substr(0, slash);
        if (!prefix.empty()) {
            CStatement insert(m_db, "INSERT INTO registry_key (hive, path) VALUES (?1, ?2) "
                                    "ON CONFLICT (hive, path) DO NOTHING");
            if (!insert || !insert.BindInt64(1, root) || !insert.BindText(2, prefix) ||
                insert.Step() != SQLITE_DONE)
                return std::nullopt;
        }
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    return FindKey(root, normalized);
}

std::optional<CStoreDatabase::Value>
CStoreDatabase::ReadValue(std::int64_t keyId, const std::string& name, bool* failed)
{
    if (failed != nullptr)
        *failed = true;
    CStatement stmt(m_db, "SELECT kind, data FROM registry_value WHERE key_id = ?1 AND name = ?2");
    if (!stmt || !stmt.BindInt64(1, keyId) || !stmt.BindText(2, name))
        return std::nullopt;
    const int rc = stmt.Step();
    if (failed != nullptr)
        *failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    if (rc != SQLITE_ROW)
        return std::nullopt;
    Value value;
    value.kind = sqlite3_column_int(stmt.get(), 0);
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt.get(), 1));
    const int size = sqlite3_column_bytes(stmt.get(), 1);
    if (data != nullptr && size > 0)
        value.data.assign(data, data + size);
    return value;
}

bool CStoreDatabase::WriteValue(std::int64_t keyId, const std::string& name, int kind,
                                const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, -1)))
        return false;
    CStatement stmt(
        m_db,
        "INSERT INTO registry_value (key_id, name, kind, data) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (key_id, name) DO UPDATE SET kind = excluded.kind, data = excluded.data");
    if (!stmt || !stmt.BindInt64(1, keyId) || !stmt.BindText(2, name) || !stmt.BindInt64(3, kind))
        return false;
    // A zero-length blob must still be a blob, not NULL.
    static const std::uint8_t kEmpty = 0;
    if (sqlite3_bind_blob(stmt.get(), 4, size != 0 ? data : &kEmpty, static_cast<int>(size),
                          SQLITE_STATIC) != SQLITE_OK)
        return false;
    return stmt.Step() == SQLITE_DONE;
}

bool CStoreDatabase::DeleteValue(std::int64_t keyId, const std::string& name)
{
    CStatement stmt(m_db, "DELETE FROM registry_value WHERE key_id = ?1 AND name = ?2");
    if (!stmt || !stmt.BindInt64(1, keyId) || !stmt.BindText(2, name) || stmt.Step() != SQLITE_DONE)
        return false;
    return sqlite3_changes(m_db) > 0;
}

bool CStoreDatabase::DeleteValueExact(std::int64_t keyId, const std::string& name)
{
    CStatement stmt(m_db,
                    "DELETE FROM registry_value WHERE key_id = ?1 AND name = ?2 COLLATE BINARY");
    if (!stmt || !stmt.BindInt64(1, keyId) || !stmt.BindText(2, name) || stmt.Step() != SQLITE_DONE)
        return false;
    return sqlite3_changes(m_db) > 0;
}

bool CStoreDatabase::ListValueNames(std::int64_t keyId, std::vector<std::string>& names)
{
    CStatement stmt(m_db, "SELECT name FROM registry_value WHERE key_id = ?1");
    if (!stmt || !stmt.BindInt64(1, keyId))
        return false;
    names.clear();
    for (;;) {
        const int rc = stmt.Step();
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            return false;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
        names.emplace_back(text != nullptr ? text : "",
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
    }
}
