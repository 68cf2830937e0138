#include "velmora/persistence/database_backup.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "velmora/domain/errors.h"
#include "velmora/persistence/atomic_json_store.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/connection_pool.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/migrations/registry.h"
#include "velmora/persistence/online_backup.h"
#include "velmora/persistence/schema.h"
#include "velmora/persistence/sqlite_errors.h"
#include "velmora/support/atomic_file.h"

namespace velmora::persistence {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// A bare connection for the copies: unlike Connection it switches no journal mode, so a copy stays one file and a
// backup chosen by the user is never rewritten by reading it.
class RawDatabase
{
public:
    RawDatabase(const std::filesystem::path& path, int flags)
    {
        // No SQLITE_OPEN_URI: the path is a file name, never parsed for query options.
        const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags | SQLITE_OPEN_EXRESCODE, nullptr);
        if (rc != SQLITE_OK) {
            const std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : "";
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            detail::throw_sqlite_error(rc, message);
        }
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    }
    ~RawDatabase()
    {
        sqlite3_close_v2(m_db);
    }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    sqlite3* get() const
    {
        return m_db;
    }
    // Fixed statement text of this file only.
    void exec(const std::string& sql)
    {
        char* error = nullptr;
        const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            const std::string message = error != nullptr ? error : "";
            sqlite3_free(error);
            detail::throw_sqlite_error(rc, message);
        }
    }
    std::int64_t single_int(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr);
        if (rc != SQLITE_OK) {
            detail::throw_sqlite_error(m_db, rc);
        }
        rc = sqlite3_step(statement);
        const std::int64_t value = rc == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            detail::throw_sqlite_error(m_db, rc);
        }
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};

std::filesystem::path resolved(const std::filesystem::path& path)
{
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path));
}

void backup_pages(RawDatabase& source, RawDatabase& target)
{
    detail::copy_database_pages(source.get(), target.get());
}

// `target` is an empty file of ours. The pages carry the source's journal mode in their header, so a copy of a WAL
// database is switched back to a rollback journal: one file, readable without companions.
void copy_pages(const std::filesystem::path& source, const std::filesystem::path& target)
{
    RawDatabase from(source, SQLITE_OPEN_READONLY);
    RawDatabase to(target, SQLITE_OPEN_READWRITE);
    backup_pages(from, to);
    to.exec("PRAGMA journal_mode=DELETE");
}

std::filesystem::path empty_sibling(const std::filesystem::path& target, const std::string& suffix)
{
    return support::write_temporary_sibling(target, {}, 0600, support::ModeBits::EXACT, suffix);
}

} // namespace

void copy_database_online(const std::filesystem::path& source, const std::filesystem::path& target)
{
    const std::filesystem::path from = resolved(source);
    const std::filesystem::path to = resolved(target);
    if (from == to) {
        throw domain::ValueError(kSameBackupPathMessage);
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(from, error)) {
        throw domain::OsError(kMissingLiveDatabaseMessage);
    }
    support::create_private_directories(to.parent_path());
    const std::string extension = to.has_extension() ? to.extension().string() : ".db";
    const std::filesystem::path temporary = empty_sibling(to, extension);
    try {
        copy_pages(from, temporary);
        replace_path_with_retries(temporary, to, true);
    } catch (...) {
        remove_database_files(temporary);
        throw;
    }
}

namespace {

void map_pages(Connection& connection)
{
    // SQLite caps the mapping at its own limit; a larger file reads the rest as usual.
    auto mapping = connection.query("PRAGMA mmap_size = 2147418112");
    while (mapping.step()) {
    }
}

// Whether the first answer of a page check is "ok".
bool check_passes(Statement check)
{
    std::string first = check.step() ? check.column_text(0) : std::string();
    for (auto& c : first) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return first == "ok";
}

// The full check of a copy nothing else writes, spread over threads: the quick check of the whole file (every page,
// record, the free list and the pages no tree uses) and, beside it, the full check of each table with its indexes
// (the matching of every index entry against its table, the part the quick check leaves out). Together they check
// what "PRAGMA integrity_check" checks, and the file passes only when every part answers "ok".
bool full_check_in_parallel(const std::filesystem::path& copy, Connection& connection)
{
    std::vector<std::string> tables;
    {
        auto names = connection.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (names.step()) {
            tables.push_back(names.column_text(0));
        }
    }
    std::atomic<std::size_t> next_table{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    const auto check_tables = [&] {
        try {
            Connection own(copy, OpenMode::READ_ONLY);
            map_pages(own);
            for (std::size_t index = next_table++; index < tables.size() && !failed; index = next_table++) {
                // The name goes in as a bound value, never into the statement's text.
                if (!check_passes(own.query("SELECT * FROM pragma_integrity_check(?)", tables[index]))) {
                    failed = true;
                }
            }
        } catch (...) {
            failed = true;
            const std::lock_guard lock(failure_mutex);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    const std::size_t helpers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4) - 1;
    std::vector<std::thread> threads;
    for (std::size_t count = 0; count < helpers; ++count) {
        threads.emplace_back(check_tables);
    }
    bool whole_file = false;
    try {
        whole_file = check_passes(connection.query("PRAGMA quick_check"));
        if (!whole_file) {
            failed = true;
        }
    } catch (...) {
        failed = true;
        for (auto& thread : threads) {
            thread.join();
        }
        throw;
    }
    for (auto& thread : threads) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return whole_file && !failed;
}

} // namespace

DatabaseCopyInspection inspect_database_copy(const std::filesystem::path& copy, PageCheck page_check, CopyPlace place)
{
    DatabaseCopyInspection inspection;
    try {
        Connection connection(copy, OpenMode::READ_ONLY);
        if (place == CopyPlace::OWN_SCRATCH) {
            map_pages(connection);
        }
        bool passed = false;
        if (page_check == PageCheck::QUICK) {
            passed = check_passes(connection.query("PRAGMA quick_check"));
        } else if (place == CopyPlace::OWN_SCRATCH) {
            passed = full_check_in_parallel(copy, connection);
        } else {
            passed = check_passes(connection.query("PRAGMA integrity_check"));
        }
        if (!passed) {
            inspection.state = DatabaseCopyState::INTEGRITY_FAILED;
            return inspection;
        }
        auto tables = connection.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (tables.step()) {
            inspection.tables.push_back(tables.column_text(0));
        }
        if (std::find(inspection.tables.begin(), inspection.tables.end(), "schema_migrations") !=
            inspection.tables.end()) {
            auto revisions = connection.query("SELECT revision FROM schema_migrations ORDER BY revision");
            while (revisions.step()) {
                const std::string revision = revisions.column_text(0);
                const auto& known = registered_migrations();
                if (std::none_of(known.begin(), known.end(), [&](const Migration& migration) {
                        return migration.revision == revision;
                    })) {
                    inspection.unknown_revisions.push_back(revision);
                }
            }
        }
        inspection.state = DatabaseCopyState::VALID;
    } catch (const DatabaseError&) {
        inspection.state = DatabaseCopyState::NOT_SQLITE;
        inspection.tables.clear();
    }
    return inspection;
}

std::filesystem::path copy_into_scratch(const std::filesystem::path& backup, const std::filesystem::path& scratch_folder)
{
    const std::filesystem::path staged = empty_sibling(scratch_folder / "attendance.db", ".restore.db");
    try {
        copy_pages(backup, staged);
    } catch (...) {
        remove_database_files(staged);
        throw;
    }
    return staged;
}

void stage_copy_for_restore(const std::filesystem::path& copy, const std::filesystem::path& live_database)
{
    // The online backup refuses to write pages of another size into a WAL database.
    std::int64_t live_page_size = 0;
    {
        RawDatabase live(live_database, SQLITE_OPEN_READONLY);
        live_page_size = live.single_int("PRAGMA page_size");
    }
    {
        RawDatabase staged(copy, SQLITE_OPEN_READWRITE);
        // A copy unpacked from a bundle is used as it came; one with a WAL header would leave companions behind.
        staged.exec("PRAGMA journal_mode=DELETE");
        if (live_page_size > 0 && staged.single_int("PRAGMA page_size") != live_page_size) {
            staged.exec("PRAGMA page_size=" + std::to_string(live_page_size));
            staged.exec("VACUUM");
        }
    }
    // An older copy reaches the current schema here, before the live data is touched.
    DatabaseRuntime runtime("sqlite:///" + copy.string(), install_schema);
    runtime.start();
    runtime.create_schema();
    runtime.close();
}

namespace {

// Runs of blanks become one space, so the same statement written on other lines compares equal.
std::string collapsed(std::string_view sql)
{
    std::string text;
    bool blank = false;
    for (const char c : sql) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            blank = true;
            continue;
        }
        if (blank && !text.empty()) {
            text.push_back(' ');
        }
        blank = false;
        text.push_back(c);
    }
    return text;
}

std::string joined_rows(Connection& connection, std::string_view sql, const std::string& table, int columns)
{
    std::vector<std::string> rows;
    auto statement = connection.query(sql, table);
    while (statement.step()) {
        std::string row;
        for (int column = 0; column < columns; ++column) {
            row += (statement.is_null(column) ? std::string("NULL") : "'" + statement.column_text(column) + "'");
            row += '|';
        }
        rows.push_back(std::move(row));
    }
    // Columns added by a migration come last in an older database; their order carries no meaning to the program.
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const auto& row : rows) {
        text += row + "\n";
    }
    return text;
}

// "<type> <name>" to what must match. SQLite's own objects count only where they stand for a constraint.
std::map<std::string, std::string> schema_of(const std::filesystem::path& database)
{
    Connection connection(database, OpenMode::READ_ONLY);
    std::map<std::string, std::string> objects;
    auto statement = connection.query("SELECT type, name, sql FROM sqlite_master "
                                      "WHERE name NOT IN ('sqlite_sequence') AND name NOT LIKE 'sqlite\\_stat%' "
                                      "ESCAPE '\\'");
    std::vector<std::string> tables;
    while (statement.step()) {
        const std::string type = statement.column_text(0);
        const std::string name = statement.column_text(1);
        const std::string sql = statement.is_null(2) ? std::string() : statement.column_text(2);
        if (type == "table") {
            tables.push_back(name);
            continue;
        }
        objects[type + " " + name] = collapsed(sql);
    }
    for (const auto& table : tables) {
        objects["table " + table] =
            joined_rows(connection,
                        "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?)",
                        table,
                        6) +
            joined_rows(connection,
                        "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?)",
                        table,
                        5);
    }
    return objects;
}

} // namespace

std::vector<std::string> schema_differences(const std::filesystem::path& database,
                                            const std::filesystem::path& scratch_folder)
{
    const std::filesystem::path reference = empty_sibling(scratch_folder / "reference.db", ".db");
    std::map<std::string, std::string> expected;
    try {
        DatabaseRuntime runtime("sqlite:///" + reference.string(), install_schema);
        runtime.start();
        runtime.create_schema();
        runtime.close();
        expected = schema_of(reference);
    } catch (...) {
        remove_database_files(reference);
        throw;
    }
    remove_database_files(reference);

    const std::map<std::string, std::string> found = schema_of(database);
    std::vector<std::string> differences;
    for (const auto& [object, definition] : found) {
        const auto match = expected.find(object);
        if (match == expected.end() || match->second != definition) {
            differences.push_back(object);
        }
    }
    for (const auto& [object, definition] : expected) {
        if (!found.contains(object)) {
            differences.push_back(object);
        }
    }
    std::sort(differences.begin(), differences.end());
    return differences;
}

void write_into_live_database(const std::filesystem::path& staged, DatabaseRuntime& runtime)
{
    PooledConnection destination = runtime.engine()->checkout();
    Connection source(staged, OpenMode::READ_ONLY);
    source.backup_to(*destination);
}

void remove_database_files(const std::filesystem::path& database) noexcept
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string file = database.string() + suffix;
        ::unlink(file.c_str());
    }
}

} // namespace velmora::persistence
