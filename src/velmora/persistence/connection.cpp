#include "velmora/persistence/connection.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/text.h"
#include "velmora/persistence/online_backup.h"
#include "velmora/persistence/sqlite_errors.h"
#include "velmora/persistence/statement_cache.h"

namespace velmora::persistence {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// Pauses between write-lock tries: short, since the gap a back-to-back writer leaves lasts microseconds, and
// jittered so that two waiting processes do not keep trying in step.
constexpr std::chrono::microseconds kFirstLockPause{100};
constexpr std::chrono::microseconds kMaxLockPause{1000};

// SQL null gives the empty text, like the search text of a missing value.
void attendance_normalize(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (argc != 1) {
        sqlite3_result_error(context, "attendance_normalize takes one argument", -1);
        return;
    }
    try {
        std::string text;
        if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
            const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            const int size = sqlite3_value_bytes(argv[0]);
            if (data != nullptr) {
                text.assign(data, static_cast<std::size_t>(size));
            }
        }
        const std::string normalized = domain::normalize_search_text(text);
        sqlite3_result_text64(context, normalized.data(), normalized.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (const std::exception& error) {
        sqlite3_result_error(context, error.what(), -1);
    }
}

int open_flags(OpenMode mode)
{
    // No mutex per handle: a connection is used by one thread at a time (the pool lends it whole, and its statement
    // cache is not shared either), and the serialized mode locked it on every column read.
    const int common = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case OpenMode::READ_ONLY:
        return common | SQLITE_OPEN_READONLY;
    case OpenMode::READ_WRITE:
        return common | SQLITE_OPEN_READWRITE;
    case OpenMode::READ_WRITE_CREATE:
        break;
    }
    return common | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
}

// SQLite creates a new file 0644 less the umask, and its WAL and shared-memory files take the mode of the main
// file. The database holds password hashes and personal data, so a file SQLite has just created is made owner-only
// by its name, before any page or log is written. Never through a descriptor of this program's own: closing one would
// drop every lock SQLite holds on the file in this process.
bool not_created_yet(const std::filesystem::path& path)
{
    if (path.empty() || path == ":memory:") {
        return false;
    }
    struct stat info = {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

void make_owner_only(const std::filesystem::path& path)
{
    struct stat info = {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) != 0600) {
        // A refusal (a file system without modes) leaves the mode SQLite gave it.
        (void)::chmod(path.c_str(), 0600);
    }
}

std::chrono::microseconds jittered(std::chrono::microseconds pause)
{
    thread_local std::minstd_rand engine{std::random_device{}()};
    std::uniform_int_distribution<std::int64_t> spread(pause.count() / 2, pause.count() * 3 / 2);
    return std::chrono::microseconds(spread(engine));
}

// While BEGIN IMMEDIATE retries on its own schedule, SQLite's busy handler must not wait in between.
class BusyTimeoutSuspended
{
public:
    explicit BusyTimeoutSuspended(sqlite3* db)
        : m_db(db)
    {
        sqlite3_busy_timeout(m_db, 0);
    }
    ~BusyTimeoutSuspended()
    {
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    }
    BusyTimeoutSuspended(const BusyTimeoutSuspended&) = delete;
    BusyTimeoutSuspended& operator=(const BusyTimeoutSuspended&) = delete;

private:
    sqlite3* m_db;
};

void exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "";
        sqlite3_free(error);
        detail::throw_sqlite_error(rc, message);
    }
}

} // namespace

Connection::Connection(const std::filesystem::path& path, OpenMode mode)
    : m_statements(std::make_shared<detail::StatementCache>())
    , m_path(path)
    , m_mode(mode)
{
    const bool creates = mode == OpenMode::READ_WRITE_CREATE && not_created_yet(path);
    // The busy timeout is set first, so that switching to WAL waits for another process's lock.
    m_db = detail::open_bare(path, open_flags(mode));
    if (creates) {
        make_owner_only(path);
    }
    try {
        const int function_rc = sqlite3_create_function_v2(m_db,
                                                           "attendance_normalize",
                                                           1,
                                                           SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                                           nullptr,
                                                           &attendance_normalize,
                                                           nullptr,
                                                           nullptr,
                                                           nullptr);
        if (function_rc != SQLITE_OK) {
            detail::throw_sqlite_error(m_db, function_rc);
        }
        if (mode != OpenMode::READ_ONLY) {
            exec(m_db, "PRAGMA journal_mode = WAL");
        }
        exec(m_db, "PRAGMA synchronous = NORMAL");
        exec(m_db, "PRAGMA foreign_keys = ON");
    } catch (...) {
        close();
        throw;
    }
}

Connection::~Connection()
{
    close();
}

Connection::Connection(Connection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_statements(std::move(other.m_statements))
    , m_path(std::move(other.m_path))
    , m_mode(other.m_mode)
    , m_checkpoint_policy(std::move(other.m_checkpoint_policy))
{}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_statements = std::move(other.m_statements);
        m_path = std::move(other.m_path);
        m_mode = other.m_mode;
        m_checkpoint_policy = std::move(other.m_checkpoint_policy);
    }
    return *this;
}

void Connection::close() noexcept
{
    if (m_statements) {
        // Idle cached statements would keep the handle open as a zombie after close_v2.
        m_statements->close();
        m_statements.reset();
    }
    if (m_db != nullptr) {
        if (m_checkpoint_policy) {
            // A statement that outlives the handle must not reach a policy this object no longer keeps.
            sqlite3_wal_hook(m_db, nullptr, nullptr);
        }
        // close_v2 defers the real close until statements still alive are finalised.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

Statement Connection::prepare(std::string_view sql)
{
    if (m_statements) {
        if (sqlite3_stmt* cached = m_statements->take(sql)) {
            return Statement(m_db, cached, m_statements);
        }
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        detail::throw_sqlite_error(m_db, rc);
    }
    if (stmt == nullptr) {
        detail::throw_sqlite_error(SQLITE_MISUSE, "empty SQL statement");
    }
    Statement statement(m_db, stmt);
    // A second statement in the text would be silently ignored; comments and blanks after the first are fine.
    const char* end = sql.data() + sql.size();
    if (tail != nullptr && tail < end) {
        sqlite3_stmt* extra = nullptr;
        const int extra_rc = sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), &extra, nullptr);
        sqlite3_finalize(extra);
        if (extra_rc != SQLITE_OK || extra != nullptr) {
            detail::throw_sqlite_error(SQLITE_MISUSE, "more than one SQL statement in one prepare");
        }
    }
    if (m_statements && detail::StatementCache::cacheable(sql, stmt)) {
        statement.m_cache = m_statements;
    }
    return statement;
}

void Connection::execute_script(std::string_view sql)
{
    exec(m_db, std::string(sql).c_str());
}

void Connection::begin(TransactionMode mode, std::chrono::milliseconds write_lock_budget)
{
    if (mode == TransactionMode::IMMEDIATE) {
        begin_immediate(write_lock_budget);
        return;
    }
    exec(m_db, "BEGIN DEFERRED");
}

// SQLite's busy handler sleeps ever longer between tries (up to 100 ms) and seldom lands in the short gap a writer
// running transactions back to back leaves, so it gives up after its timeout while that writer keeps winning.
// Only BEGIN is retried: one that met SQLITE_BUSY took no lock and ran nothing, and once it holds the write lock no
// other writer can make a statement of the transaction busy (WAL readers never block a writer). Re-running a whole
// unit of work instead would repeat whatever its body did outside the database.
void Connection::begin_immediate(std::chrono::milliseconds write_lock_budget)
{
    const auto deadline = std::chrono::steady_clock::now() + write_lock_budget;
    const BusyTimeoutSuspended suspended(m_db);
    auto pause = kFirstLockPause;
    while (true) {
        char* error = nullptr;
        const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, &error);
        const std::string message = error != nullptr ? error : "";
        sqlite3_free(error);
        if (rc == SQLITE_OK) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if ((rc & 0xff) != SQLITE_BUSY || now >= deadline) {
            detail::throw_sqlite_error(rc, message);
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(jittered(pause), deadline - now));
        pause = std::min(pause * 2, kMaxLockPause);
    }
}

void Connection::commit()
{
    exec(m_db, "COMMIT");
}

void Connection::rollback()
{
    // SQLite may already have rolled back on its own (disk full, I/O error); nothing is left to undo then.
    if (in_transaction()) {
        exec(m_db, "ROLLBACK");
    }
}

void Connection::rollback_quietly() noexcept
{
    if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

bool Connection::in_transaction() const
{
    return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0;
}

std::int64_t Connection::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const
{
    return sqlite3_changes(m_db);
}

bool Connection::is_alive() noexcept
{
    if (m_db == nullptr) {
        return false;
    }
    return sqlite3_exec(m_db, "SELECT 1", nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string Connection::journal_mode()
{
    auto statement = prepare("PRAGMA journal_mode");
    if (!statement.step()) {
        return {};
    }
    return domain::to_lower_ascii(statement.column_text(0));
}

std::size_t Connection::cached_statement_count() const
{
    return m_statements ? m_statements->size() : 0;
}

bool Connection::foreign_keys_enabled()
{
    auto statement = prepare("PRAGMA foreign_keys");
    return statement.step() && statement.column_int64(0) == 1;
}

void Connection::backup_to(Connection& target)
{
    detail::copy_database_pages(m_db, target.m_db);
}

namespace {

int checkpoint_by_policy(void* context, sqlite3* db, const char* schema, int pages)
{
    const auto& policy = *static_cast<const CheckpointPolicy*>(context);
    if (policy.holds.load() > 0 || pages < policy.background_from.load()) {
        return SQLITE_OK;
    }
    if (pages < policy.writer_from.load() && policy.signal_background && policy.signal_background()) {
        return SQLITE_OK;
    }
    (void)sqlite3_wal_checkpoint(db, schema);
    return SQLITE_OK;
}

} // namespace

void Connection::share_checkpoint_policy(std::shared_ptr<CheckpointPolicy> policy)
{
    // The hook replaces SQLite's automatic checkpoint; the policy outlives the handle with this object.
    m_checkpoint_policy = std::move(policy);
    sqlite3_wal_hook(m_db, &checkpoint_by_policy, m_checkpoint_policy.get());
}

sqlite3* detail::open_bare(const std::filesystem::path& path, int flags)
{
    // Every handle of the process is opened here, so this runs before SQLite initialises itself. Nothing reads
    // SQLite's memory statistics, and keeping them takes a process-wide lock around every allocation, which the
    // threads that check signatures or copies beside a writer would otherwise contend for.
    static std::once_flag configured;
    std::call_once(configured, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    sqlite3* db = nullptr;
    // No SQLITE_OPEN_URI: the path is a file name, never parsed for query options.
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : "";
        sqlite3_close_v2(db);
        detail::throw_sqlite_error(rc, message);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

void detail::copy_database_pages(sqlite3* source, sqlite3* target)
{
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (backup == nullptr) {
        detail::throw_sqlite_error(target, sqlite3_errcode(target));
    }
    // Each step opens the source's read anew and hands its pages to the target's pager: on a file of several hundred
    // megabytes, steps of 16 MiB (of 4 KiB pages) copy about a sixth faster than steps of 1 MiB.
    constexpr int kPagesPerStep = 4096;
    constexpr int kBusyPauseMs = 25;
    constexpr int kMaxBusyPauses = 200; // 5 s, as the busy timeout of a statement
    int busy_pauses = 0;
    int rc = SQLITE_OK;
    while (true) {
        rc = sqlite3_backup_step(backup, kPagesPerStep);
        if (rc == SQLITE_OK) {
            continue;
        }
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && busy_pauses < kMaxBusyPauses) {
            ++busy_pauses;
            sqlite3_sleep(kBusyPauseMs);
            continue;
        }
        break;
    }
    const int finish_rc = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        detail::throw_sqlite_error(rc, "");
    }
    if (finish_rc != SQLITE_OK) {
        detail::throw_sqlite_error(target, finish_rc);
    }
}

} // namespace velmora::persistence
