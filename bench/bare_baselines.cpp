/*
 * Times writes made straight through SQLite, libxlsxwriter and stdio, and returns the elapsed
 * seconds as a baseline. The two database functions build a fresh database through Database and
 * prepare their statements before the clock starts, so schema and preparation stay out of the
 * figure. The two file functions start the clock on entry and share one durable ending: write a
 * sibling, sync it, rename it over the target, sync the folder. A checked call that fails throws
 * std::runtime_error, so no time is returned for that run.
 */
#include "bare_baselines.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>
#include <xlsxwriter.h>

namespace velmora::bench {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class Database
{
public:
    explicit Database(const std::filesystem::path& file)
    {
        // The schema below uses plain CREATE TABLE, which fails on tables that already exist, so a
        // database left by an earlier run has to go first. Removing a file that is not there is no
        // error.
        std::filesystem::remove(file);
        if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
            throw std::runtime_error("sqlite3_open");
        }
        exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;"
             "CREATE TABLE employees(id INTEGER PRIMARY KEY, code TEXT NOT NULL);"
             "INSERT INTO employees(id, code) VALUES (1, 'B00001');"
             "CREATE TABLE events(id INTEGER PRIMARY KEY, employee_id INTEGER NOT NULL REFERENCES employees(id),"
             " event_time TEXT NOT NULL, event_type TEXT NOT NULL, method TEXT NOT NULL, observation TEXT,"
             " created_at TEXT NOT NULL);"
             "CREATE INDEX events_employee_time ON events(employee_id, event_time);"
             "CREATE TABLE results(id INTEGER PRIMARY KEY, employee_id INTEGER NOT NULL REFERENCES employees(id),"
             " work_date TEXT NOT NULL, worked_minutes INTEGER, break_minutes INTEGER, lateness_minutes INTEGER,"
             " overtime_minutes INTEGER, status TEXT, UNIQUE(employee_id, work_date));"
             "CREATE TABLE audit(id INTEGER PRIMARY KEY, action TEXT NOT NULL, entity TEXT NOT NULL,"
             " entity_id INTEGER, details TEXT, created_at TEXT NOT NULL);");
    }
    ~Database()
    {
        // sqlite3_close refuses to close a connection that still has prepared statements, which is
        // why the callers finalize theirs before the Database leaves scope.
        sqlite3_close(m_db);
    }
    void exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // The text belongs to SQLite, so it is copied before sqlite3_free releases it.
            // sqlite3_free accepts null, which covers a failure that came without a message.
            const std::string message = error ? error : "sqlite3_exec";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
    // The caller owns the statement and must pass it to sqlite3_finalize before this Database is
    // destroyed.
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(m_db));
        }
        return statement;
    }

private:
    sqlite3* m_db = nullptr;
};

// For statements that return no rows: SQLITE_ROW would count as a failure here too. The reset lets
// the next round bind new values, since SQLite rejects a bind on a statement that has been stepped
// and not reset.
void step_and_reset(sqlite3_stmt* statement)
{
    if (sqlite3_step(statement) != SQLITE_DONE) {
        throw std::runtime_error("sqlite3_step");
    }
    sqlite3_reset(statement);
}

// Treats a month as 28 days so that every result is a real date: index 27 gives 2027-01-28 and
// index 28 gives 2027-02-01. The year is fixed, so the dates start again at index 336 (12 x 28).
std::string day_text(int index)
{
    char text[16];
    std::snprintf(text, sizeof text, "2027-%02d-%02d", 1 + (index / 28) % 12, 1 + index % 28);
    return text;
}

} // namespace

double bare_marking_appends(const std::filesystem::path& database, int count)
{
    Database db(database);
    auto* event = db.prepare("INSERT INTO events(employee_id, event_time, event_type, method, observation, created_at)"
                             " VALUES (1, ?, ?, 'MANUAL', NULL, '2027-01-01 00:00:00')");
    // Four markings share a day, so the first inserts the day's row and the next three meet the
    // UNIQUE(employee_id, work_date) conflict and update worked_minutes instead. The same clause
    // absorbs the dates that day_text repeats in long runs.
    auto* result = db.prepare(
        "INSERT INTO results(employee_id, work_date, worked_minutes, break_minutes, lateness_minutes,"
        " overtime_minutes, status) VALUES (1, ?, ?, 60, 0, 0, 'COMPLETE') ON CONFLICT(employee_id, work_date)"
        " DO UPDATE SET worked_minutes = excluded.worked_minutes");
    auto* audit = db.prepare("INSERT INTO audit(action, entity, entity_id, details, created_at)"
                             " VALUES ('MANUAL_EVENT_CREATED', 'attendance_event', ?, ?, '2027-01-01 00:00:00')");
    const auto start = Clock::now();
    for (int index = 0; index < count; ++index) {
        const std::string day = day_text(index / 4);
        const std::string time = day + " 08:00:00";
        // One transaction per marking, so the measured time includes a commit for each. IMMEDIATE
        // takes the write lock at the start and not at the first INSERT.
        db.exec("BEGIN IMMEDIATE");
        // SQLITE_TRANSIENT makes SQLite copy the text, which lives in a string local to this
        // round. The literals can use SQLITE_STATIC because they outlive the statement.
        sqlite3_bind_text(event, 1, time.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(event, 2, "CHECK_IN", -1, SQLITE_STATIC);
        step_and_reset(event);
        sqlite3_bind_text(result, 1, day.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(result, 2, index);
        step_and_reset(result);
        sqlite3_bind_int(audit, 1, index);
        sqlite3_bind_text(audit, 2, "{\"event_type\":\"CHECK_IN\",\"method\":\"MANUAL\"}", -1, SQLITE_STATIC);
        step_and_reset(audit);
        db.exec("COMMIT");
    }
    const double elapsed = seconds_since(start);
    sqlite3_finalize(event);
    sqlite3_finalize(result);
    sqlite3_finalize(audit);
    return elapsed;
}

double bare_result_bulk_insert(const std::filesystem::path& database, int count)
{
    Database db(database);
    auto* result = db.prepare("INSERT INTO results(employee_id, work_date, worked_minutes, break_minutes,"
                              " lateness_minutes, overtime_minutes, status) VALUES (1, ?, 480, 60, 0, 0, 'COMPLETE')");
    const auto start = Clock::now();
    // A single transaction around the loop, so the figure holds one commit however many rows are
    // inserted.
    db.exec("BEGIN IMMEDIATE");
    for (int index = 0; index < count; ++index) {
        char day[24];
        // Distinct dates: day counts past 28 simply extend the year field.
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", 2000 + index / 336, 1 + (index / 28) % 12, 1 + index % 28);
        sqlite3_bind_text(result, 1, day, -1, SQLITE_TRANSIENT);
        step_and_reset(result);
    }
    db.exec("COMMIT");
    const double elapsed = seconds_since(start);
    sqlite3_finalize(result);
    return elapsed;
}

namespace {

// In DURABLE mode /x/report.csv is first written as /x/.report.csv.part. Staying in the same
// folder keeps both names on one filesystem, which rename needs to replace the target in one step.
std::filesystem::path written_path(const std::filesystem::path& file, FileWrite mode)
{
    return mode == FileWrite::DURABLE ? file.parent_path() / ("." + file.filename().string() + ".part") : file;
}

// Opens the path again just to sync it, which works for a file already closed by its writer and,
// with O_DIRECTORY, for a folder. fsync covers the file's pending data whichever descriptor wrote
// it.
void force_to_disk(const std::filesystem::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        throw std::runtime_error("fsync " + path.string());
    }
    ::close(fd);
}

/// The durable ending: the written sibling replaces the file and the folder records the rename.
void replace_durably(const std::filesystem::path& written, const std::filesystem::path& file)
{
    // The written file must already be synced when this runs; otherwise the new name could reach
    // the disk before the contents do.
    if (std::rename(written.c_str(), file.c_str()) != 0) {
        throw std::runtime_error("rename " + file.string());
    }
    // A rename changes the folder, so the folder needs its own fsync. The target therefore has to
    // be given with a folder part: for a bare name parent_path() is empty and the open fails.
    force_to_disk(file.parent_path(), O_RDONLY | O_DIRECTORY);
}

} // namespace

double bare_xlsx(const std::filesystem::path& file,
                 const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows,
                 FileWrite mode)
{
    const auto start = Clock::now();
    const auto written = written_path(file, mode);
    lxw_workbook* workbook = workbook_new(written.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Marcaciones");
    for (std::size_t column = 0; column < header.size(); ++column) {
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(column), header[column].c_str(), nullptr);
    }
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            // Row 0 holds the header, so data row 0 lands on sheet row 1. The null argument means
            // no cell format.
            worksheet_write_string(sheet,
                                   static_cast<lxw_row_t>(row + 1),
                                   static_cast<lxw_col_t>(column),
                                   rows[row][column].c_str(),
                                   nullptr);
        }
    }
    // Closing is what assembles and writes the XLSX file, so it has to come before the sync and
    // inside the timed span. It also frees the workbook, and neither pointer may be used
    // afterwards.
    if (workbook_close(workbook) != LXW_NO_ERROR) {
        throw std::runtime_error("workbook_close");
    }
    if (mode == FileWrite::DURABLE) {
        force_to_disk(written, O_RDONLY);
        replace_durably(written, file);
    }
    return seconds_since(start);
}

double bare_csv(const std::filesystem::path& file,
                const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows,
                FileWrite mode)
{
    const auto start = Clock::now();
    const auto written = written_path(file, mode);
    std::FILE* out = std::fopen(written.c_str(), "wb");
    if (!out) {
        throw std::runtime_error("fopen");
    }
    // Cells go out as they stand, joined by commas and ended by CRLF: {"a", "b"} becomes a,b and a
    // line end. A row without cells writes nothing, not even the line end.
    auto write_row = [&](const std::vector<std::string>& cells) {
        for (std::size_t column = 0; column < cells.size(); ++column) {
            std::fputs(cells[column].c_str(), out);
            std::fputs(column + 1 < cells.size() ? "," : "\r\n", out);
        }
    };
    write_row(header);
    for (const auto& row : rows) {
        write_row(row);
    }
    // fflush hands stdio's buffer to the kernel and fsync then takes it to disk; in the other
    // order the buffered tail would miss the sync. PLAIN skips both.
    if (mode == FileWrite::DURABLE && (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0)) {
        throw std::runtime_error("fsync " + written.string());
    }
    std::fclose(out);
    if (mode == FileWrite::DURABLE) {
        replace_durably(written, file);
    }
    return seconds_since(start);
}

} // namespace velmora::bench
