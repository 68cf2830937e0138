#include "velmora/persistence/repositories/marking_search_rebuild.h"

#include <cstdint>
#include <string>

#include <sqlite3.h>

#include "velmora/domain/errors.h"
#include "velmora/persistence/bare_handle.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/repositories/raw_event_search.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {

namespace {

// The index and its trigger exactly as the migrations create them, so a rebuilt file has the program's schema.
constexpr const char* kCreateIndexSql =
    "CREATE VIRTUAL TABLE raw_event_search USING fts5(observation, event_type, method, event_time, content='', "
    "detail=none, columnsize=0, tokenize='trigram')";

const std::string& fill_sql()
{
    static const std::string sql = marking_search_fill_sql();
    return sql;
}

const std::string& trigger_sql()
{
    static const std::string sql = marking_search_trigger_sql();
    return sql;
}

// FTS5's check of every segment of the index; it writes nothing.
constexpr const char* kIndexCheckSql =
    "INSERT INTO raw_event_search (raw_event_search, rank) VALUES ('integrity-check', 0)";

// FTS5's own tables of a contentless index without column sizes, and the ones other options would add.
constexpr const char* kIndexOwnTables[] = {"raw_event_search_data",
                                           "raw_event_search_idx",
                                           "raw_event_search_config",
                                           "raw_event_search_content",
                                           "raw_event_search_docsize"};

// Whether the index and its trigger are the program's own, as the migrations wrote them.
bool own_objects(Connection& connection)
{
    auto row = connection.query("SELECT (SELECT sql FROM sqlite_master WHERE type = 'table' AND name = "
                                "'raw_event_search') IS ?1 AND (SELECT sql FROM sqlite_master WHERE type = 'trigger' "
                                "AND name = 'trg_raw_events_search_insert') IS ?2",
                                std::string(kCreateIndexSql),
                                trigger_sql());
    return row.step() && row.column_int64(0) != 0;
}

std::int64_t single_count(Connection& connection, const char* sql)
{
    auto statement = connection.query(sql);
    return statement.step() ? statement.column_int64(0) : 0;
}

// The entries of the index, the first number of its averages record (SQLite's varint: seven bits a byte, high bit
// set while more follow, the ninth byte whole). No record reads as none.
std::int64_t indexed_entries(Connection& connection)
{
    auto statement = connection.query("SELECT block FROM raw_event_search_data WHERE id = 1");
    if (!statement.step() || statement.is_null(0)) {
        return 0;
    }
    const auto block = statement.column_blob(0);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < block.size() && i < 9; ++i) {
        const auto byte = static_cast<std::uint8_t>(block[i]);
        if (i == 8) {
            return static_cast<std::int64_t>((value << 8) | byte);
        }
        value = (value << 7) | (byte & 0x7FU);
        if ((byte & 0x80U) == 0) {
            break;
        }
    }
    return static_cast<std::int64_t>(value);
}

// Whether the oldest and the newest marking are found by a search of their own time, and by the padded term of
// its last two characters: an index whose structure record was replaced by an empty one still passes FTS5's check
// and keeps its entry count, but finds nothing, and one filled without the padding finds no short search.
bool ends_found(Connection& connection)
{
    for (const char* end : {"min", "max"}) {
        auto marking = connection.query("SELECT id, " + marking_search_text("event_time") +
                                        " FROM raw_events WHERE id = (SELECT " + end + "(id) FROM raw_events)");
        if (!marking.step()) {
            return true;
        }
        const std::int64_t id = marking.column_int64(0);
        const std::string time = marking.is_null(1) ? std::string() : marking.column_text(1);
        for (const std::string& query :
             {marking_search_query(time), marking_search_any_term_query({marking_search_tail_term(time)})}) {
            if (query.empty() || time.empty()) {
                continue;
            }
            auto found = connection.query(
                "SELECT EXISTS (SELECT 1 FROM raw_event_search WHERE raw_event_search MATCH ?1 AND rowid = ?2)",
                query,
                id);
            if (!found.step() || found.column_int64(0) == 0) {
                return false;
            }
        }
    }
    return true;
}

// Everything but FTS5's own check, which is written as an insert and so needs a handle that may write.
bool reads_sound(Connection& connection)
{
    return single_count(connection, "SELECT EXISTS (SELECT 1 FROM raw_event_search_hold)") == 0 &&
           own_objects(connection) && table_exists(connection, "raw_event_search_data") &&
           indexed_entries(connection) == single_count(connection, "SELECT count(*) FROM raw_events") &&
           ends_found(connection);
}

void rebuild_in_transaction(Connection& connection)
{
    if (!table_exists(connection, "raw_event_search_hold")) {
        return;
    }
    if (table_exists(connection, "raw_event_search_config")) {
        // FTS5 refuses to even open (and so to drop) an index whose format record it does not know.
        connection.execute("DELETE FROM raw_event_search_config WHERE k = 'version'");
        connection.execute("INSERT INTO raw_event_search_config (k, v) VALUES ('version', 4)");
    }
    connection.execute("DROP TRIGGER IF EXISTS trg_raw_events_search_insert");
    connection.execute("DROP TABLE IF EXISTS raw_event_search");
    for (const char* table : kIndexOwnTables) {
        connection.execute(std::string("DROP TABLE IF EXISTS ") + table);
    }
    connection.execute("DELETE FROM raw_event_search_hold");
    connection.execute(kCreateIndexSql);
    connection.execute(fill_sql());
    connection.execute(trigger_sql());
}

} // namespace

bool marking_search_hold_left(Connection& connection)
{
    return table_exists(connection, "raw_event_search_hold") &&
           single_count(connection, "SELECT EXISTS (SELECT 1 FROM raw_event_search_hold)") != 0;
}

bool marking_search_sound(Connection& connection)
{
    if (!table_exists(connection, "raw_event_search_hold")) {
        return true;
    }
    try {
        if (!reads_sound(connection)) {
            return false;
        }
        connection.execute(kIndexCheckSql);
        return true;
    } catch (const DatabaseError&) {
        return false;
    }
}

void rebuild_marking_search(Connection& connection)
{
    const bool own_transaction = !connection.in_transaction();
    try {
        if (own_transaction) {
            connection.begin(TransactionMode::IMMEDIATE);
        }
        rebuild_in_transaction(connection);
        if (own_transaction) {
            connection.commit();
        }
    } catch (const DatabaseError&) {
        if (own_transaction) {
            connection.rollback_quietly();
        }
        throw DatabaseError(kMarkingSearchRebuildFailedMessage);
    } catch (...) {
        if (own_transaction) {
            connection.rollback_quietly();
        }
        throw;
    }
}

void rebuild_marking_search_if_held(Connection& connection)
{
    if (!marking_search_hold_left(connection)) {
        return;
    }
    connection.begin(TransactionMode::IMMEDIATE);
    try {
        // Another start may have rebuilt it meanwhile.
        if (marking_search_hold_left(connection)) {
            rebuild_marking_search(connection);
        }
        connection.commit();
    } catch (...) {
        connection.rollback_quietly();
        throw;
    }
}

void repair_marking_search_of_copy(const std::filesystem::path& copy)
{
    try {
        // Read first without a connection that may write: that one would turn the scratch copy to WAL, whose switch
        // and syncs a restore of a sound copy would pay for nothing.
        bool sound = true;
        {
            Connection reader(copy, OpenMode::READ_ONLY);
            if (!table_exists(reader, "raw_event_search_hold")) {
                return;
            }
            try {
                sound = reads_sound(reader);
            } catch (const DatabaseError&) {
                sound = false;
            }
        }
        if (sound) {
            try {
                detail::BareHandle checker(copy, SQLITE_OPEN_READWRITE);
                // A scratch file, removed whatever happens.
                checker.exec("PRAGMA synchronous=OFF");
                checker.exec(kIndexCheckSql);
            } catch (const DatabaseError&) {
                sound = false;
            }
        }
        if (!sound) {
            Connection connection(copy, OpenMode::READ_WRITE);
            rebuild_marking_search(connection);
        }
    } catch (const DatabaseError&) {
        throw domain::ValueError(kMarkingSearchRebuildFailedMessage);
    }
}

} // namespace velmora::persistence
