#include "synthetic_year.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace velmora::bench {

namespace {

class Database
{
public:
    explicit Database(const std::filesystem::path& file)
    {
        if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
            const std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : "sqlite3_open";
            sqlite3_close(m_db);
            throw std::runtime_error(message);
        }
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Database()
    {
        sqlite3_close(m_db);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const
    {
        return m_db;
    }
    void exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error != nullptr ? error : "sqlite3_exec";
            sqlite3_free(error);
            throw std::runtime_error(message + " in: " + sql);
        }
    }
    std::int64_t count(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(m_db));
        }
        std::int64_t value = 0;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return value;
    }
    std::vector<std::string> columns(const std::string& table)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &statement, nullptr) !=
            SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(m_db));
        }
        std::vector<std::string> names;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        }
        sqlite3_finalize(statement);
        return names;
    }

private:
    sqlite3* m_db = nullptr;
};

// The table's rows that `filter` selects once more, every date and time column moved by `days`.
void copy_shifted(Database& db,
                  const std::string& table,
                  const std::vector<std::string>& dates,
                  const std::vector<std::string>& times,
                  const std::string& filter,
                  int days)
{
    const std::string shift = "'+" + std::to_string(days) + " days'";
    std::string names;
    std::string values;
    for (const auto& column : db.columns(table)) {
        if (column == "id") {
            continue;
        }
        std::string value = column;
        for (const auto& date : dates) {
            if (column == date) {
                value = "date(" + column + ", " + shift + ")";
            }
        }
        for (const auto& time : times) {
            if (column == time) {
                value = "datetime(" + column + ", " + shift + ")";
            }
        }
        names += (names.empty() ? "" : ", ") + column;
        values += (values.empty() ? "" : ", ") + value;
    }
    db.exec("INSERT INTO " + table + " (" + names + ") SELECT " + values + " FROM " + table + " WHERE " + filter);
}

} // namespace

SyntheticYear grow_to_year(const std::filesystem::path& source,
                           const std::filesystem::path& target,
                           const domain::LocalDate& first_day,
                           int blocks)
{
    // Only the generated block is copied: rows written later by the benchmarks lie past it.
    const std::string from = "'" + domain::format_date(first_day) + "'";
    const std::string to = "'" + domain::format_date(domain::add_days(first_day, 31)) + "'";
    const auto started = std::chrono::steady_clock::now();
    std::filesystem::create_directories(target.parent_path());
    {
        Database from(source);
        Database to(target);
        sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
        if (backup == nullptr) {
            throw std::runtime_error(sqlite3_errmsg(to.handle()));
        }
        sqlite3_backup_step(backup, -1);
        if (sqlite3_backup_finish(backup) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(to.handle()));
        }
    }
    Database db(target);
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    const std::string markings = "event_time >= " + from + " AND event_time < " + to;
    const std::string results = "work_date >= " + from + " AND work_date < " + to;
    const std::string audit = "id <= " + std::to_string(db.count("SELECT max(id) FROM audit_log"));
    db.exec("BEGIN IMMEDIATE");
    for (int block = 1; block < blocks; ++block) {
        const int days = 31 * block;
        copy_shifted(db, "raw_events", {}, {"event_time", "created_at"}, markings, days);
        copy_shifted(db,
                     "attendance_results",
                     {"work_date"},
                     {"first_check_in", "last_check_out", "processed_at"},
                     results,
                     days);
        copy_shifted(db, "audit_log", {}, {"created_at"}, audit, days);
    }
    db.exec("COMMIT");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    SyntheticYear year;
    year.markings = db.count("SELECT count(*) FROM raw_events");
    year.day_results = db.count("SELECT count(*) FROM attendance_results");
    year.audit_rows = db.count("SELECT count(*) FROM audit_log");
    year.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return year;
}

} // namespace velmora::bench
