/*
 * Grows a copy of a one-block database to many blocks by having SQLite insert the table rows again
 * with shifted dates. The online backup comes first and all changes go to the copy, so the source
 * is only read. The row filters are fixed before the first insert, which keeps each round copying
 * the original block and not the copies of earlier rounds.
 */
#include "synthetic_year.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "sqlite_file.h"

namespace velmora::bench {

namespace {

using Database = SqliteFile;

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
        // Without id in the column list the table hands out new ids; copying the old ones would
        // repeat keys.
        if (column == "id") {
            continue;
        }
        // A column in neither list is copied as it is. For the others a NULL stays NULL, since
        // date() and datetime() return NULL for it.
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
    // The upper bound is exclusive: from 2024-01-01 it is 2024-02-01, so an event at 23:59:59 on
    // January 31 still belongs to the block.
    const std::string to = "'" + domain::format_date(domain::add_days(first_day, 31)) + "'";
    const auto started = std::chrono::steady_clock::now();
    std::filesystem::create_directories(target.parent_path());
    online_backup(source, target);
    Database db(target);
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    const std::string markings = "event_time >= " + from + " AND event_time < " + to;
    const std::string results = "work_date >= " + from + " AND work_date < " + to;
    // Audit rows are picked by id, not by date. The highest id has to be read before the inserts,
    // because the copies get higher ones.
    const std::string audit = "id <= " + std::to_string(db.count("SELECT max(id) FROM audit_log"));
    // One transaction around all blocks means one commit instead of one per statement, and no
    // half-grown state is ever visible.
    db.exec("BEGIN IMMEDIATE");
    // Day results the benchmarks wrote after the block would collide with the copies (markings are append-only and
    // stay: a few of one employee).
    db.exec("DELETE FROM attendance_results WHERE work_date >= " + to);
    // Block 0 is the original, so 12 blocks mean 11 rounds with shifts of 31 to 341 days, 372 days
    // in all. With 1 nothing is copied.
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
    // Moves the write-ahead log into the database file and empties the log. A checkpoint cannot
    // run inside the transaction, so it follows the commit.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    SyntheticYear year;
    year.markings = db.count("SELECT count(*) FROM raw_events");
    year.day_results = db.count("SELECT count(*) FROM attendance_results");
    year.audit_rows = db.count("SELECT count(*) FROM audit_log");
    // The time covers the backup, the inserts, the checkpoint and the three counts.
    year.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return year;
}

} // namespace velmora::bench
