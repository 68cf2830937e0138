#include "velmora/persistence/repositories/marking_search_rebuild.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/bare_handle.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/repositories/raw_event_search.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {

namespace {

constexpr std::string_view kLogger = "velmora.persistence.marking_search";

// FTS5's own tables of a contentless index without column sizes, and the ones other options would add.
constexpr const char* kIndexOwnTables[] = {"raw_event_search_data",
                                           "raw_event_search_idx",
                                           "raw_event_search_config",
                                           "raw_event_search_content",
                                           "raw_event_search_docsize"};

// Tries of a step that fail one after the other before the rebuilder leaves the rest for later.
constexpr int kStepAttempts = 3;
constexpr std::chrono::seconds kRetryPause{2};
// How long a step waits for the write lock before it is tried again: a stop waits no longer than that.
constexpr std::chrono::milliseconds kStepWriteLockBudget{2000};

const std::string& trigger_sql()
{
    static const std::string sql = marking_search_trigger_sql();
    return sql;
}

const std::string& step_fill_sql()
{
    static const std::string sql =
        "INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) SELECT id, " +
        marking_search_values("") + " FROM raw_events WHERE id > ?1 ORDER BY id LIMIT ?2";
    return sql;
}

// Where the index is replaced: a program connection, or a restore's bare handle on its copy.
struct IndexStatements
{
    std::function<void(const std::string&)> exec;
    std::function<std::int64_t(const std::string&)> single_int;
};

constexpr const char* kDropTriggerSql = "DROP TRIGGER IF EXISTS trg_raw_events_search_insert";

// FTS5 opens an index to drop it, and cannot open one whose structure record, format or own tables are damaged, or
// whose declaration it cannot parse. Its declaration then leaves the schema by hand, which SQLite allows only under
// writable_schema, and its own tables stay as plain tables for the caller to drop; the schema version is raised so
// other connections read the schema again.
void remove_unopenable_index(const IndexStatements& sql)
{
    const std::int64_t version = sql.single_int("PRAGMA schema_version");
    sql.exec("PRAGMA writable_schema = ON");
    try {
        // A virtual table owns no page (root page 0): removing its row leaves none behind.
        sql.exec("DELETE FROM sqlite_master WHERE type = 'table' AND name = 'raw_event_search' AND "
                 "coalesce(rootpage, 0) = 0");
        sql.exec("PRAGMA schema_version = " + std::to_string(version + 1));
    } catch (...) {
        sql.exec("PRAGMA writable_schema = RESET");
        throw;
    }
    // Off again, and the schema read anew from the file.
    sql.exec("PRAGMA writable_schema = RESET");
    if (sql.single_int("SELECT count(*) FROM pragma_quick_check WHERE quick_check <> 'ok'") != 0) {
        throw DatabaseError("quick_check failed once the markings search index was removed");
    }
}

// Drops the index, its trigger and whatever is left of its own tables, in whatever state the index is, and creates
// it anew from the program's declaration, empty.
void replace_with_empty_index(const IndexStatements& sql)
{
    sql.exec(kDropTriggerSql);
    sql.exec("SAVEPOINT marking_search_drop");
    try {
        sql.exec("DROP TABLE IF EXISTS raw_event_search");
        sql.exec("RELEASE marking_search_drop");
    } catch (const DatabaseError&) {
        sql.exec("ROLLBACK TO marking_search_drop");
        sql.exec("RELEASE marking_search_drop");
        remove_unopenable_index(sql);
    }
    for (const char* table : kIndexOwnTables) {
        sql.exec(std::string("DROP TABLE IF EXISTS ") + table);
    }
    // Appended rather than added: GCC 12 takes `std::string(...) + text` here for an overflow (-Warray-bounds).
    std::string create = "CREATE VIRTUAL TABLE ";
    create += kMarkingSearchIndexDeclaration;
    sql.exec(create);
}

IndexStatements statements_of(Connection& connection)
{
    return {[&connection](const std::string& sql) { connection.execute(sql); },
            [&connection](const std::string& sql) {
                auto row = connection.query(sql);
                return row.step() && !row.is_null(0) ? row.column_int64(0) : std::int64_t{0};
            }};
}

std::int64_t single_int(Connection& connection, const std::string& sql, std::int64_t after, std::int64_t limit)
{
    auto statement = connection.query(sql, after, limit);
    return statement.step() && !statement.is_null(0) ? statement.column_int64(0) : 0;
}

// The rebuild's row, the largest when a second one was added (an index not emptied yet comes first); none when no
// rebuild is pending.
std::optional<std::int64_t> rebuild_row(Connection& connection)
{
    auto row = connection.query("SELECT max(after_id) FROM raw_event_search_hold WHERE after_id < 0");
    if (!row.step() || row.is_null(0)) {
        return std::nullopt;
    }
    return row.column_int64(0);
}

void set_rebuild_row(Connection& connection, std::int64_t value)
{
    connection.execute("DELETE FROM raw_event_search_hold WHERE after_id < 0");
    connection.execute("INSERT INTO raw_event_search_hold (after_id) VALUES (?)", value);
}

// Indexes the markings after `done` up to `markings` of them; returns the largest id indexed, or `done` when none.
std::int64_t fill_after(Connection& connection, std::int64_t done, std::int64_t markings)
{
    const std::int64_t last =
        single_int(connection,
                   "SELECT max(id) FROM (SELECT id FROM raw_events WHERE id > ?1 ORDER BY id LIMIT ?2)",
                   done,
                   markings);
    if (last == 0) {
        return done;
    }
    connection.execute(step_fill_sql(), done, markings);
    return last;
}

bool step_in_transaction(Connection& connection, std::int64_t markings)
{
    const std::optional<std::int64_t> row = rebuild_row(connection);
    if (!row) {
        return false;
    }
    if (*row == kRebuildNotEmptied) {
        replace_with_empty_index(statements_of(connection));
        set_rebuild_row(connection, kRebuildEmptied);
        return true;
    }
    const std::int64_t done = kRebuildEmptied - *row;
    const std::int64_t last = fill_after(connection, done, std::max<std::int64_t>(1, markings));
    auto more = connection.query("SELECT EXISTS (SELECT 1 FROM raw_events WHERE id > ?)", last);
    if (more.step() && more.column_int64(0) != 0) {
        set_rebuild_row(connection, kRebuildEmptied - last);
        return true;
    }
    // Every marking is indexed; a batch's row another connection can read was left behind, so it goes too.
    connection.execute("DELETE FROM raw_event_search_hold");
    connection.execute(kDropTriggerSql);
    connection.execute(trigger_sql());
    return false;
}

// Never destroyed: a rebuilder held by an object of static lifetime may leave the list after the statics of this
// file are gone.
std::mutex& rebuilders_mutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::set<MarkingSearchRebuilder*>& rebuilders()
{
    static auto* all = new std::set<MarkingSearchRebuilder*>;
    return *all;
}

} // namespace

bool marking_search_rebuilding(Connection& connection)
{
    return table_exists(connection, "raw_event_search_hold") && rebuild_row(connection).has_value();
}

void mark_marking_search_for_rebuild(Connection& connection)
{
    if (!table_exists(connection, "raw_event_search_hold") || rebuild_row(connection)) {
        return;
    }
    set_rebuild_row(connection, kRebuildNotEmptied);
    // SQLite compiles a trigger's statements even when its condition keeps them from running, and an index it cannot
    // open would then refuse every marking: the rebuild's last step creates the trigger again.
    connection.execute(kDropTriggerSql);
}

void mark_marking_search_for_rebuild_if_held(Connection& connection)
{
    if (!table_exists(connection, "raw_event_search_hold")) {
        return;
    }
    auto left = connection.query("SELECT EXISTS (SELECT 1 FROM raw_event_search_hold WHERE after_id >= 0)");
    if (!left.step() || left.column_int64(0) == 0) {
        return;
    }
    connection.begin(TransactionMode::IMMEDIATE);
    try {
        // Looked at again once the write lock is held: another start may have marked it meanwhile.
        connection.execute("DELETE FROM raw_event_search_hold WHERE after_id >= 0");
        mark_marking_search_for_rebuild(connection);
        connection.commit();
    } catch (...) {
        connection.rollback_quietly();
        throw;
    }
}

bool rebuild_marking_search_step(Connection& connection, std::int64_t markings)
{
    // Read first: most starts find nothing to do and take no write lock for it.
    if (!marking_search_rebuilding(connection)) {
        return false;
    }
    // A busy file fails here as it is: the step is tried again later.
    connection.begin(TransactionMode::IMMEDIATE, kStepWriteLockBudget);
    try {
        const bool more = step_in_transaction(connection, markings);
        connection.commit();
        return more;
    } catch (const DatabaseError&) {
        connection.rollback_quietly();
        throw DatabaseError(kMarkingSearchRebuildFailedMessage);
    } catch (...) {
        connection.rollback_quietly();
        throw;
    }
}

void reset_marking_search_of_copy(const std::filesystem::path& copy)
{
    try {
        detail::BareHandle handle(copy, SQLITE_OPEN_READWRITE);
        if (handle.single_int(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'raw_event_search_hold'") == 0) {
            return;
        }
        // A scratch file, removed whatever happens.
        handle.exec("PRAGMA synchronous=OFF");
        handle.exec("BEGIN IMMEDIATE");
        try {
            replace_with_empty_index({[&](const std::string& sql) { handle.exec(sql); },
                                      [&](const std::string& sql) {
                                          return handle.single_int(sql);
                                      }});
            // The new index is sound: the trigger stands aside while the rebuild's row is there.
            handle.exec(trigger_sql());
            handle.exec("DELETE FROM raw_event_search_hold");
            handle.exec("INSERT INTO raw_event_search_hold (after_id) VALUES (" + std::to_string(kRebuildEmptied) +
                        ")");
            handle.exec("COMMIT");
        } catch (...) {
            try {
                handle.exec("ROLLBACK");
            } catch (const DatabaseError&) {
                // SQLite ended the transaction itself; the copy is removed with the restore's scratch folder.
            }
            throw;
        }
    } catch (const DatabaseError&) {
        throw domain::ValueError(kMarkingSearchRebuildFailedMessage);
    }
}

void request_marking_search_rebuilds() noexcept
{
    std::lock_guard lock(rebuilders_mutex());
    for (MarkingSearchRebuilder* rebuilder : rebuilders()) {
        try {
            rebuilder->request();
        } catch (...) {
            // The next start finds the rebuild pending.
        }
    }
}

bool marking_search_may_have_refused(const DatabaseError& error) noexcept
{
    const std::string_view message = error.what();
    if (message.find("raw_event_search") != std::string_view::npos) {
        return true;
    }
    for (const std::string_view named : {"UNIQUE constraint failed",
                                         "NOT NULL constraint failed",
                                         "CHECK constraint failed",
                                         "FOREIGN KEY constraint failed"}) {
        if (message.starts_with(named)) {
            return false;
        }
    }
    return true;
}

bool marking_search_refused_and_set_aside(const SessionFactory& sessions) noexcept
{
    try {
        Session session = sessions.open();
        Connection& connection = session.connection();
        if (!table_exists(connection, "raw_event_search_hold") || marking_search_rebuilding(connection)) {
            return false;
        }
        connection.begin(TransactionMode::IMMEDIATE);
        bool refused = false;
        try {
            connection.execute(
                "INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) "
                "VALUES ((SELECT coalesce(max(id), 0) + 1 FROM raw_events), 'probe', 'probe', 'probe', 'probe')");
            // FTS5 writes its pending entries (the trigrams of those words) out at a savepoint, as at the commit.
            connection.execute("SAVEPOINT marking_search_probe");
            connection.execute("RELEASE marking_search_probe");
        } catch (const DatabaseError&) {
            refused = true;
        }
        connection.rollback_quietly();
        if (!refused) {
            return false;
        }
        diagnostics::log_warning(kLogger, "marking_search.refused_write rebuild=pending");
        connection.begin(TransactionMode::IMMEDIATE);
        try {
            mark_marking_search_for_rebuild(connection);
            connection.commit();
        } catch (...) {
            connection.rollback_quietly();
            throw;
        }
        request_marking_search_rebuilds();
        return true;
    } catch (const std::exception& error) {
        diagnostics::log_warning(kLogger, std::string("marking_search.set_aside_failed error=") + error.what());
        return false;
    }
}

MarkingSearchRebuilder::MarkingSearchRebuilder(SessionFactory sessions, std::int64_t markings_per_step)
    : m_sessions(std::move(sessions))
    , m_markings_per_step(markings_per_step)
{
    std::lock_guard lock(rebuilders_mutex());
    rebuilders().insert(this);
}

MarkingSearchRebuilder::~MarkingSearchRebuilder()
{
    {
        std::lock_guard lock(rebuilders_mutex());
        rebuilders().erase(this);
    }
    stop();
}

void MarkingSearchRebuilder::start()
{
    std::lock_guard lock(m_mutex);
    m_stopped = false;
    launch();
}

void MarkingSearchRebuilder::request()
{
    std::lock_guard lock(m_mutex);
    // A stopped rebuilder's database is closed, or about to be.
    if (!m_stopped) {
        launch();
    }
}

void MarkingSearchRebuilder::launch()
{
    m_requested = true;
    if (m_busy) {
        // The running thread looks again before it ends.
        return;
    }
    if (m_thread.joinable()) {
        // Ended already: it only returns once it has cleared m_busy.
        m_thread.join();
    }
    m_busy = true;
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

void MarkingSearchRebuilder::stop()
{
    std::jthread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        thread = std::move(m_thread);
    }
    if (thread.joinable()) {
        thread.request_stop();
        thread.join();
    }
    std::lock_guard lock(m_mutex);
    m_requested = false;
    m_busy = false;
    m_wake.notify_all();
}

void MarkingSearchRebuilder::wait()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return !m_busy; });
}

bool MarkingSearchRebuilder::step_once()
{
    Session session = m_sessions.open();
    return rebuild_marking_search_step(session.connection(), m_markings_per_step);
}

void MarkingSearchRebuilder::run(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (m_requested && !stop.stop_requested()) {
        m_requested = false;
        lock.unlock();
        run_steps(stop);
        lock.lock();
    }
    m_busy = false;
    m_wake.notify_all();
}

void MarkingSearchRebuilder::run_steps(const std::stop_token& stop)
{
    int failures = 0;
    while (!stop.stop_requested()) {
        try {
            if (!step_once()) {
                return;
            }
            failures = 0;
        } catch (const std::exception& error) {
            // Another writer holding the file for long is no refusal of the step.
            const bool busy = dynamic_cast<const DatabaseOperationalError*>(&error) != nullptr;
            if (!busy) {
                diagnostics::log_warning(kLogger,
                                         std::string("marking_search.rebuild_step_failed error=") + error.what());
                if (++failures >= kStepAttempts) {
                    return;
                }
            }
            std::unique_lock pause(m_mutex);
            m_wake.wait_for(pause, stop, kRetryPause, [] { return false; });
        }
    }
}

} // namespace velmora::persistence
