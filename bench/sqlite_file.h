/*
 * Gives the benchmarks a thin owner of one raw sqlite3 connection, so that their statements run
 * with no product code in between. The constructor opens the file and registers the search-text
 * function before a caller can run anything, because a trigger of the schema calls it. After that,
 * callers run SQL text, read single numbers or list columns, and a failed open, exec or prepare
 * becomes a std::runtime_error. The backup declared at the end works on paths and needs no open
 * object.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "velmora/domain/text.h"

namespace velmora::bench {

/// The SQL function the product's schema calls (the markings' search index is filled by a trigger through it), as
/// the program defines it: the search form of a text, the empty text for NULL.
inline void attendance_normalize(sqlite3_context* context, int, sqlite3_value** argv)
{
    std::string text;
    // sqlite3_value_text gives a null pointer for NULL, which a std::string cannot be filled from,
    // so the text stays empty then.
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        text.assign(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                    static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    }
    const std::string normalized = domain::normalize_search_text(text);
    // SQLITE_TRANSIENT makes SQLite take its own copy, because the local string is gone once this
    // returns.
    sqlite3_result_text64(context, normalized.data(), normalized.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

/// An existing database file opened with the bare sqlite3 C API (no pragmas of the product's own, only the function
/// its schema needs).
class SqliteFile
{
public:
    explicit SqliteFile(const std::filesystem::path& file)
    {
        if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
            // A failed sqlite3_open normally still leaves a handle. It holds the message, which
            // must be copied before the close, and it has to be closed like any other; the handle
            // is null only when memory ran out.
            const std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : "sqlite3_open";
            sqlite3_close(m_db);
            throw std::runtime_error(message);
        }
        // A lock held by another connection is waited for up to 5 seconds before SQLITE_BUSY comes
        // back.
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_create_function_v2(m_db,
                                   "attendance_normalize",
                                   1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr,
                                   &attendance_normalize,
                                   nullptr,
                                   nullptr,
                                   nullptr);
    }
    ~SqliteFile()
    {
        // sqlite3_close refuses to close while a prepared statement is still open, so every
        // statement from prepare() must be finalized before this object goes.
        sqlite3_close(m_db);
    }
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    sqlite3* handle() const
    {
        return m_db;
    }
    void exec(const std::string& sql)
    {
        char* error = nullptr;
        // The text may hold several statements. They run in order up to the first failure, and
        // those already done stay done unless a transaction is open.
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
        // Reads the first column of the first row; no row, or a NULL such as max() over an empty
        // table, gives 0.
        if (sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return value;
    }
    // The caller owns the returned statement and must pass it to sqlite3_finalize.
    sqlite3_stmt* prepare(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sqlite3_errmsg(m_db)) + " in: " + sql);
        }
        return statement;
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

/// Copies `source` into `target` with SQLite's online backup, page by page.
void online_backup(const std::filesystem::path& source, const std::filesystem::path& target);

} // namespace velmora::bench
