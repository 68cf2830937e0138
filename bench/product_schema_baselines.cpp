#include "product_schema_baselines.h"

#include <chrono>
#include <string>

#include "sqlite_file.h"

namespace velmora::bench {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a bound write once and readies it for the next round. The reset is needed before new values
// can be bound; old bindings survive it, so callers bind every parameter again.
void step_and_reset(SqliteFile& db, sqlite3_stmt* statement)
{
    const int code = sqlite3_step(statement);
    if (code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(db.handle()));
    }
    sqlite3_reset(statement);
}

void bind_text(sqlite3_stmt* statement, int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy, because callers pass temporaries that are
    // gone before the statement is stepped.
    sqlite3_bind_text(statement, index, text.c_str(), -1, SQLITE_TRANSIENT);
}

// The product's pragmas on a copy it would open.
void product_pragmas(SqliteFile& db)
{
    // WAL mode is stored in the database file, but foreign_keys and synchronous belong to the
    // connection, so this must run after every open.
    db.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
}

std::int64_t read_all(SqliteFile& db, const std::string& sql)
{
    sqlite3_stmt* statement = db.prepare(sql);
    std::int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // Every column is read, as a caller building its rows would.
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            (void)sqlite3_column_text(statement, column);
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

} // namespace

// Replaces the content of target with that of source through SQLite's backup API, which also picks
// up committed pages still sitting in the source's WAL; a plain file copy would miss those.
void online_backup(const std::filesystem::path& source, const std::filesystem::path& target)
{
    SqliteFile from(source);
    SqliteFile to(target);
    sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (backup == nullptr) {
        throw std::runtime_error(sqlite3_errmsg(to.handle()));
    }
    // A page count of -1 copies everything that remains in a single step.
    sqlite3_backup_step(backup, -1);
    if (sqlite3_backup_finish(backup) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(to.handle()));
    }
}

double bare_online_backup(const std::filesystem::path& source, const std::filesystem::path& target)
{
    // Removed before the clock starts, so the timing covers opening both files, copying and
    // closing, but not the deletion.
    std::filesystem::remove(target);
    const auto start = Clock::now();
    online_backup(source, target);
    return seconds_since(start);
}

struct BareProductMarkings::State
{
    explicit State(const std::filesystem::path& copy)
        : db(copy)
    {}
    // The body runs before the db member is destroyed, so the statements are finalized while their
    // connection is still open. Finalizing a null pointer does nothing, which covers a prepare
    // that threw halfway through the constructor.
    ~State()
    {
        sqlite3_finalize(event);
        sqlite3_finalize(result);
        sqlite3_finalize(audit);
    }
    // A copy would finalize the same three statements a second time.
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    SqliteFile db;
    sqlite3_stmt* event = nullptr;
    sqlite3_stmt* result = nullptr;
    sqlite3_stmt* audit = nullptr;
    std::int64_t employee_id = 0;
    domain::LocalDate first_day;
    // Markings written so far over all append calls; it selects the day, hour and type of the next
    // one.
    int done = 0;
};

namespace {

std::filesystem::path fresh_copy(const std::filesystem::path& product_database, const std::filesystem::path& copy)
{
    // The side files go too, since a WAL left from an earlier run must not be paired with the new
    // database.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(copy.string() + suffix);
    }
    online_backup(product_database, copy);
    return copy;
}

} // namespace

BareProductMarkings::BareProductMarkings(const std::filesystem::path& product_database,
                                         const std::filesystem::path& copy,
                                         std::int64_t employee_id,
                                         const domain::LocalDate& first_day)
    : m_state(std::make_unique<State>(fresh_copy(product_database, copy)))
{
    State& state = *m_state;
    product_pragmas(state.db);
    state.employee_id = employee_id;
    state.first_day = first_day;
    state.event = state.db.prepare(
        "INSERT INTO raw_events (employee_id, event_time, event_type, method, observation, registered_by, created_at) "
        "VALUES (?, ?, ?, 'MANUAL', NULL, 1, '2027-01-01 00:00:00')");
    // The markings of one day share one result row. On a day with no row yet, the first marking
    // inserts it with a source_event_count of 1 and the next three take the conflict branch,
    // ending at 4; first_check_in keeps the value from the insert.
    state.result = state.db.prepare(
        "INSERT INTO attendance_results (employee_id, work_date, schedule_id, first_check_in, last_check_out, "
        "worked_minutes, break_minutes, lateness_minutes, overtime_minutes, status, novelty_notes, "
        "source_event_count, processed_at, processor_version) "
        "VALUES (?, ?, NULL, ?, NULL, ?, 0, 0, 0, 'INCOMPLETE', NULL, 1, '2027-01-01 00:00:00', '1.0.0') "
        "ON CONFLICT (employee_id, work_date) DO UPDATE SET worked_minutes = excluded.worked_minutes, "
        "source_event_count = attendance_results.source_event_count + 1, processed_at = excluded.processed_at");
    state.audit = state.db.prepare(
        "INSERT INTO audit_log (actor_user_id, action, entity_type, entity_id, metadata_json, created_at) "
        "VALUES (1, 'MANUAL_EVENT_CREATED', 'attendance_event', ?, ?, '2027-01-01 00:00:00')");
}

BareProductMarkings::~BareProductMarkings() = default;

// Writes count markings, each in its own transaction of three statements, so the time includes one
// commit per marking. Four markings make a day: index 5 falls on first_day plus 1 (5 / 4) as
// BREAK_START at 12:00 (5 % 4 = 1).
double BareProductMarkings::append(int count)
{
    State& state = *m_state;
    const char* types[4] = {"CHECK_IN", "BREAK_START", "BREAK_END", "CHECK_OUT"};
    const int hours[4] = {8, 12, 13, 17};
    const auto start = Clock::now();
    // The end is fixed once from the running total, so a second call goes on where the first
    // stopped: after 200 markings, another 200 cover indexes 200 to 399.
    for (const int end = state.done + count; state.done < end; ++state.done) {
        const int index = state.done;
        const auto day = domain::add_days(state.first_day, index / 4);
        const std::string time = domain::format_storage(domain::combine(day, {hours[index % 4], 0, 0, 0}));
        state.db.exec("BEGIN IMMEDIATE");
        sqlite3_bind_int64(state.event, 1, state.employee_id);
        bind_text(state.event, 2, time);
        // The type names are string literals that outlive the statement, so SQLite need not copy
        // them.
        sqlite3_bind_text(state.event, 3, types[index % 4], -1, SQLITE_STATIC);
        step_and_reset(state.db, state.event);
        sqlite3_bind_int64(state.result, 1, state.employee_id);
        bind_text(state.result, 2, domain::format_date(day));
        bind_text(state.result, 3, time);
        // The index is only a filler for worked_minutes, giving each update a different value.
        sqlite3_bind_int(state.result, 4, index);
        step_and_reset(state.db, state.result);
        bind_text(state.audit, 1, std::to_string(sqlite3_last_insert_rowid(state.db.handle())));
        bind_text(state.audit, 2, std::string("{\"event_type\":\"") + types[index % 4] + "\",\"method\":\"MANUAL\"}");
        step_and_reset(state.db, state.audit);
        state.db.exec("COMMIT");
    }
    return seconds_since(start);
}

double bare_product_marking_appends(const std::filesystem::path& product_database,
                                    const std::filesystem::path& copy,
                                    std::int64_t employee_id,
                                    const domain::LocalDate& first_day,
                                    int count)
{
    BareProductMarkings bare(product_database, copy, employee_id, first_day);
    return bare.append(count);
}

// Rewrites the results dated from from to to, both included. The keys were just read from the same
// copy, so every upsert meets an existing row and takes the update branch; the COMPLETE status and
// the count of 4 are never stored.
double bare_product_result_upserts(const std::filesystem::path& product_database,
                                   const std::filesystem::path& copy,
                                   const domain::LocalDate& from,
                                   const domain::LocalDate& to,
                                   std::int64_t& rows)
{
    SqliteFile db(fresh_copy(product_database, copy));
    product_pragmas(db);
    // The values to write are read before the clock starts: the bare program knows its rows.
    struct Row
    {
        std::int64_t employee;
        std::string date;
        std::int64_t worked;
    };
    std::vector<Row> values;
    {
        sqlite3_stmt* read = db.prepare("SELECT employee_id, work_date, worked_minutes FROM attendance_results "
                                        "WHERE work_date >= ? AND work_date <= ? ORDER BY employee_id, work_date");
        bind_text(read, 1, domain::format_date(from));
        bind_text(read, 2, domain::format_date(to));
        while (sqlite3_step(read) == SQLITE_ROW) {
            // The text is copied into the row at once, because SQLite's pointer is valid only
            // until the next step.
            values.push_back({sqlite3_column_int64(read, 0),
                              reinterpret_cast<const char*>(sqlite3_column_text(read, 1)),
                              sqlite3_column_int64(read, 2)});
        }
        sqlite3_finalize(read);
    }
    sqlite3_stmt* upsert = db.prepare(
        "INSERT INTO attendance_results (employee_id, work_date, schedule_id, first_check_in, last_check_out, "
        "worked_minutes, break_minutes, lateness_minutes, overtime_minutes, status, novelty_notes, "
        "source_event_count, processed_at, processor_version) "
        "VALUES (?, ?, NULL, NULL, NULL, ?, 0, 0, 0, 'COMPLETE', NULL, 4, '2027-01-01 00:00:00', '1.0.0') "
        "ON CONFLICT (employee_id, work_date) DO UPDATE SET worked_minutes = excluded.worked_minutes, "
        "processed_at = excluded.processed_at");
    const auto start = Clock::now();
    // One transaction holds all the rows, so the time includes a single commit, unlike the marking
    // appends.
    db.exec("BEGIN IMMEDIATE");
    for (const auto& row : values) {
        sqlite3_bind_int64(upsert, 1, row.employee);
        bind_text(upsert, 2, row.date);
        sqlite3_bind_int64(upsert, 3, row.worked);
        step_and_reset(db, upsert);
    }
    db.exec("COMMIT");
    const double elapsed = seconds_since(start);
    sqlite3_finalize(upsert);
    rows = static_cast<std::int64_t>(values.size());
    return elapsed;
}

double
bare_dashboard_reads(const std::filesystem::path& product_database, const domain::LocalDate& day, std::int64_t& rows)
{
    SqliteFile db(product_database);
    const auto monday = domain::week_start(day);
    // read_all takes finished SQL without parameters, so dates go in as quoted literals.
    const auto quoted = [](const domain::LocalDate& date) {
        return "'" + domain::format_date(date) + "'";
    };
    const auto start = Clock::now();
    // Assigning here discards whatever the caller had in rows; the later reads add to it. A result
    // row of the day is counted again by the week's query.
    rows = read_all(db, "SELECT * FROM attendance_results WHERE work_date = " + quoted(day));
    rows += read_all(db, "SELECT * FROM attendance_results WHERE work_date = " + quoted(domain::add_days(day, -1)));
    rows += read_all(db,
                     "SELECT * FROM attendance_results WHERE work_date >= " + quoted(monday) +
                         " AND work_date <= " + quoted(domain::add_days(monday, 6)));
    // The lower bound reaches back to the day before when day opens the week. With both day and
    // monday at 2027-01-04, events run from 2027-01-03 up to, but not including, 2027-01-11.
    rows +=
        read_all(db,
                 "SELECT * FROM raw_events WHERE event_time >= " + quoted(std::min(monday, domain::add_days(day, -1))) +
                     " AND event_time < " + quoted(domain::add_days(monday, 7)));
    return seconds_since(start);
}

} // namespace velmora::bench
