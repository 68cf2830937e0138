#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "velmora/persistence/bare_handle.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_backup.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/entries_digest.h"
#include "velmora/persistence/migrations/registry.h"
#include "velmora/persistence/schema.h"
#include "velmora/persistence/sql_text.h"
#include "velmora/persistence/sqlite_errors.h"

namespace velmora::persistence {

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

std::string quoted_name(std::string_view name)
{
    std::string text = "\"";
    for (const char c : name) {
        text.push_back(c);
        if (c == '"') {
            text.push_back('"');
        }
    }
    return text + "\"";
}

std::string literal(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text) {
        quoted.push_back(c);
        if (c == '\'') {
            quoted.push_back('\'');
        }
    }
    return quoted + "'";
}

// One part of the full check: a statement of one answer, with the table's name bound as a value where it takes one.
// Its first columns are digests, kept in the slots `digests` names, one a column, to be matched once every part has
// run; the column after them is "ok" when the part passes, unless `answers_ok` is false.
struct CheckPart
{
    std::string sql;
    std::optional<std::string> table;
    std::vector<std::size_t> digests;
    bool answers_ok = true;
};

// A read-only handle of the copy for the parts of the full check: its pages mapped and the entries' digest function
// added, which an ordinary connection does not have.
class CheckHandle
{
public:
    explicit CheckHandle(const std::filesystem::path& copy)
        : m_handle(copy, SQLITE_OPEN_READONLY)
    {
        // SQLite caps the mapping at its own limit; a larger file reads the rest as usual.
        m_handle.exec("PRAGMA mmap_size = 2147418112");
        detail::register_entries_digest(m_handle.get());
    }

    bool prepares(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v2(m_handle.get(), sql.c_str(), -1, &statement, nullptr);
        sqlite3_finalize(statement);
        return rc == SQLITE_OK;
    }

    // The details of the statement's query plan, one a step.
    std::vector<std::string> plan(const std::string& sql)
    {
        std::vector<std::string> details;
        detail::BareStatement statement(m_handle.get(), "EXPLAIN QUERY PLAN " + sql);
        while (statement.step()) {
            const auto* text = sqlite3_column_text(statement.get(), 3);
            details.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        }
        return details;
    }

    // Runs the part, keeping its digests in `slots`; whether it passes.
    bool passes(const CheckPart& part, std::vector<std::string>& slots)
    {
        detail::BareStatement statement(m_handle.get(), part.sql);
        if (part.table) {
            const int rc = sqlite3_bind_text(
                statement.get(), 1, part.table->data(), static_cast<int>(part.table->size()), SQLITE_TRANSIENT);
            if (rc != SQLITE_OK) {
                detail::throw_sqlite_error(m_handle.get(), rc);
            }
        }
        if (!statement.step()) {
            return false;
        }
        int column = 0;
        for (const std::size_t slot : part.digests) {
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement.get(), column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), column));
            slots[slot].assign(blob != nullptr ? blob : "", blob != nullptr ? size : 0);
            ++column;
        }
        if (!part.answers_ok) {
            return true;
        }
        const auto* text = sqlite3_column_text(statement.get(), column);
        std::string first = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        for (auto& c : first) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return first == "ok";
    }

private:
    detail::BareHandle m_handle;
};

// The condition of a partial index, taken from the program's own declaration of it (never from the file): only when
// the file's statement is the declared one, blanks aside. Empty for a declared index without one; none otherwise.
std::optional<std::string> declared_condition(std::string_view table, std::string_view stored_sql)
{
    for (const auto& declared : declared_tables()) {
        if (declared.name != table) {
            continue;
        }
        for (const auto& index_sql : declared.index_sql) {
            if (detail::collapse_blanks(index_sql) != detail::collapse_blanks(stored_sql)) {
                continue;
            }
            const auto where = index_sql.find(" WHERE ");
            return where == std::string_view::npos ? std::string() : std::string(index_sql.substr(where + 7));
        }
    }
    return std::nullopt;
}

// The statements of one index's part of the full check.
struct IndexPartSql
{
    // Every entry, found row by row: one search of the index per row; "ok" when it passes.
    std::string looked_up;
    // The digest of the rows' (key, rowid) the index's condition selects, one column of the table's single scan.
    std::string row_digest;
    // The digest of the index's entries (those of its condition) read from the index alone.
    std::string index_side;
    // "ok" when the index holds as many entries as the condition selects rows and a UNIQUE one no key twice.
    std::string counted;
    // The same without the count, for a read of its whole tree: a digest over every entry of the tree is already
    // unequal when the tree holds one entry more.
    std::string uncounted;
};

// The index-against-table part of "pragma_integrity_check(table)" for one index: every row (that the index's
// condition selects) has its entry with the same values and rowid, the index holds as many entries as those rows
// (counted in its tree's pages), and a UNIQUE index holds no two entries with the same key without a NULL in it.
// With as many entries as rows, the entries match the rows exactly when the multiset of the rows' (key, rowid) is the
// one the index's entries hold, which the digests compare in scans instead of one search per row. The quick check
// of the whole file checks the rest (the pages of every tree, NOT NULL and CHECK constraints). Names are quoted; the
// only text that is not is a condition of the program's own declaration.
IndexPartSql index_part_sql(const std::string& table,
                            const std::string& index,
                            const std::vector<std::string>& columns,
                            const std::string& condition,
                            bool unique)
{
    const std::string where = condition.empty() ? std::string() : "(" + condition + ") AND ";
    std::string same_entry;
    std::string key;
    std::string no_null;
    std::string row_key;
    std::string entry_key;
    for (const auto& column : columns) {
        same_entry += "u." + quoted_name(column) + " IS t." + quoted_name(column) + " AND ";
        key += (key.empty() ? "" : ", ") + quoted_name(column);
        no_null += quoted_name(column) + " IS NOT NULL AND ";
        row_key += "t." + quoted_name(column) + ", ";
        entry_key += "u." + quoted_name(column) + ", ";
    }
    const std::string from_table = " FROM " + quoted_name(table) + " NOT INDEXED WHERE " + where;
    const std::string from_index =
        " FROM " + quoted_name(table) + " INDEXED BY " + quoted_name(index) + " WHERE " + where;
    const std::string digest(detail::kEntriesDigestFunction);
    IndexPartSql part;
    part.row_digest =
        digest + "(" + row_key + "t.rowid)" + (condition.empty() ? std::string() : " FILTER (WHERE " + condition + ")");
    part.index_side = "SELECT " + digest + "(" + entry_key + "u.rowid) FROM " + quoted_name(table) +
                      " AS u INDEXED BY " + quoted_name(index) + " WHERE " + where + "1";
    // Every entry of the index's tree counts, whatever its key: a scan through the index would skip entries outside
    // its condition, and a bare count may read another index of the table.
    const std::string count = " AND (SELECT coalesce(sum(ncell), 0) FROM dbstat WHERE name = " + literal(index) +
                              " AND pagetype IN ('leaf', 'internal')) = (SELECT count(*)" + from_table + "1)";
    std::string end;
    if (unique) {
        end += " AND NOT EXISTS (SELECT 1" + from_index + no_null + "1 GROUP BY " + key + " HAVING count(*) > 1)";
    }
    end += " THEN 'ok' ELSE 'mismatch' END";
    part.looked_up = "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM " + quoted_name(table) + " AS t NOT INDEXED WHERE " +
                     where + "NOT EXISTS (SELECT 1 FROM " + quoted_name(table) + " AS u INDEXED BY " +
                     quoted_name(index) + " WHERE " + where + same_entry + "u.rowid = t.rowid))" + count + end;
    part.counted = "CASE WHEN 1" + count + end;
    part.uncounted = "CASE WHEN 1" + end;
    return part;
}

// How the plan of the index's side reads the index.
enum class IndexRead
{
    // Through the table's rows as well: the values it digests may be the rows' and not the entries'.
    NOT_ALONE,
    // Every entry of its tree, and nothing else.
    WHOLE_TREE,
    // The entries of a range (the one a partial index's condition selects), and nothing else.
    RANGE,
};

IndexRead index_read(CheckHandle& planner, const std::string& index_side, const std::string& index)
{
    try {
        const auto details = planner.plan(index_side);
        if (details.size() != 1) {
            return IndexRead::NOT_ALONE;
        }
        const std::string& detail = details.front();
        const std::string covering = " USING COVERING INDEX " + index;
        if (detail.starts_with("SCAN ") && detail.ends_with(covering)) {
            return IndexRead::WHOLE_TREE;
        }
        const auto found = detail.find(covering + " (");
        return detail.starts_with("SEARCH ") && found != std::string::npos && detail.ends_with(")")
                   ? IndexRead::RANGE
                   : IndexRead::NOT_ALONE;
    } catch (const DatabaseError&) {
        return IndexRead::NOT_ALONE;
    }
}

// The parts of one table split by index, so a large table with several indexes is checked on as many threads, each
// by the digests where the index's side reads the index alone; none when the table is not one this can check exactly
// as SQLite does (no index, an index on an expression, with another collation, or with a condition the program does
// not declare, or a statement SQLite refuses, as one without the page statistics table would), and the table is then
// checked whole by "pragma_integrity_check".
// Digests to match once every part has run: slots of CheckPart::digests, in pairs.
struct DigestMatches
{
    std::size_t slots = 0;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
};

std::optional<std::vector<CheckPart>>
index_parts(Connection& connection, CheckHandle& planner, const std::string& table, DigestMatches& matches)
{
    struct Index
    {
        std::string name;
        bool unique = false;
        bool partial = false;
    };
    std::vector<Index> indexes;
    {
        auto list = connection.query("SELECT name, \"unique\", partial FROM pragma_index_list(?)", table);
        while (list.step()) {
            indexes.push_back({list.column_text(0), list.column_int64(1) != 0, list.column_int64(2) != 0});
        }
    }
    if (indexes.empty()) {
        return std::nullopt;
    }
    std::vector<CheckPart> parts;
    // The rows' digests of every index come from one scan of the table.
    CheckPart rows{"", std::nullopt, {}, false};
    std::string row_digests;
    DigestMatches added = matches;
    for (const auto& index : indexes) {
        std::string condition;
        if (index.partial) {
            auto stored =
                connection.query("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?", index.name);
            const auto declared =
                stored.step() && !stored.is_null(0) ? declared_condition(table, stored.column_text(0)) : std::nullopt;
            if (!declared || declared->empty()) {
                return std::nullopt;
            }
            condition = *declared;
        }
        std::vector<std::string> columns;
        auto key = connection.query("SELECT cid, name, coll FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno",
                                    index.name);
        while (key.step()) {
            const bool plain_column = key.column_int64(0) >= 0 && !key.is_null(1);
            if (!plain_column || detail::collapse_blanks(key.column_text(2)) != "BINARY") {
                return std::nullopt;
            }
            columns.push_back(key.column_text(1));
        }
        if (columns.empty()) {
            return std::nullopt;
        }
        const IndexPartSql sql = index_part_sql(table, index.name, columns, condition, index.unique);
        const IndexRead read = index_read(planner, sql.index_side, index.name);
        CheckPart part{sql.looked_up, std::nullopt, {}, true};
        if (read != IndexRead::NOT_ALONE) {
            const std::size_t row_slot = added.slots++;
            const std::size_t entry_slot = added.slots++;
            added.pairs.emplace_back(row_slot, entry_slot);
            rows.digests.push_back(row_slot);
            row_digests += (row_digests.empty() ? "" : ", ") + sql.row_digest;
            const bool whole = read == IndexRead::WHOLE_TREE && condition.empty();
            part = {"SELECT (" + sql.index_side + "), " + (whole ? sql.uncounted : sql.counted),
                    std::nullopt,
                    {entry_slot},
                    true};
        }
        if (!planner.prepares(part.sql)) {
            return std::nullopt;
        }
        parts.push_back(std::move(part));
    }
    if (!rows.digests.empty()) {
        rows.sql = "SELECT " + row_digests + " FROM " + quoted_name(table) + " AS t NOT INDEXED";
        if (!planner.prepares(rows.sql)) {
            return std::nullopt;
        }
        // The table's scan is the longest of its parts.
        parts.insert(parts.begin(), std::move(rows));
    }
    matches = std::move(added);
    return parts;
}

// The rows a table holds, estimated by its largest rowid (one step down its tree); 0 for a table without rowids and
// for a virtual one, whose largest rowid may take a scan.
std::int64_t estimated_rows(Connection& connection, const std::string& table, bool is_virtual)
{
    if (is_virtual) {
        return 0;
    }
    try {
        auto largest = connection.query("SELECT max(rowid) FROM " + quoted_name(table));
        return largest.step() && !largest.is_null(0) ? largest.column_int64(0) : 0;
    } catch (const DatabaseError&) {
        return 0;
    }
}

// The parts of the full check besides the quick check of the whole file: each table with its indexes, a table with
// several indexes split by index. The parts of the largest tables come first, so that no thread starts a long part
// when the others are almost done.
std::vector<CheckPart> table_parts(Connection& connection, CheckHandle& planner, DigestMatches& matches)
{
    std::vector<std::pair<std::string, bool>> tables;
    {
        auto names = connection.query("SELECT name, coalesce(upper(substr(ltrim(sql), 1, 14)) = 'CREATE VIRTUAL', 0) "
                                      "FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (names.step()) {
            tables.emplace_back(names.column_text(0), names.column_int64(1) != 0);
        }
    }
    std::vector<std::pair<std::int64_t, CheckPart>> sized;
    for (const auto& [table, is_virtual] : tables) {
        const std::int64_t rows = estimated_rows(connection, table, is_virtual);
        if (auto parts = index_parts(connection, planner, table, matches)) {
            for (auto& part : *parts) {
                sized.emplace_back(rows, std::move(part));
            }
        } else {
            // The name goes in as a bound value, never into the statement's text.
            sized.emplace_back(rows, CheckPart{"SELECT * FROM pragma_integrity_check(?)", table, {}, true});
        }
    }
    std::stable_sort(
        sized.begin(), sized.end(), [](const auto& left, const auto& right) { return left.first > right.first; });
    std::vector<CheckPart> parts;
    parts.reserve(sized.size());
    for (auto& entry : sized) {
        parts.push_back(std::move(entry.second));
    }
    return parts;
}

// The full check of a copy nothing else writes, spread over threads: the quick check of the whole file (every page,
// record, the free list and the pages no tree uses) and, beside it, the matching of every index entry against its
// table (the part the quick check leaves out), table by table or index by index. Together they check what "PRAGMA
// integrity_check" checks, and the file passes only when every part answers "ok" and each index's entries give the
// digest its table's rows give.
bool full_check_in_parallel(const std::filesystem::path& copy, Connection& connection)
{
    std::vector<CheckPart> parts;
    DigestMatches matches;
    {
        CheckHandle planner(copy);
        parts = table_parts(connection, planner, matches);
    }
    std::vector<std::string> slots(matches.slots);
    std::atomic<std::size_t> next_part{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    const auto check_tables = [&] {
        try {
            CheckHandle own(copy);
            for (std::size_t index = next_part++; index < parts.size() && !failed; index = next_part++) {
                if (!own.passes(parts[index], slots)) {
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
    // Every core but the one running the quick check, at most one a part.
    const std::size_t helpers =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, std::max<std::size_t>(parts.size() + 1, 2)) - 1;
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
    // Damaged pages make a part's scan fail with an error where the quick check answers with what it found: the
    // copy then fails its check, as under the single "PRAGMA integrity_check".
    if (failure && whole_file) {
        std::rethrow_exception(failure);
    }
    return whole_file && !failed && std::all_of(matches.pairs.begin(), matches.pairs.end(), [&slots](const auto& pair) {
               return slots[pair.first] == slots[pair.second];
           });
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

} // namespace velmora::persistence
