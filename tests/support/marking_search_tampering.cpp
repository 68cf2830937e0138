/*
 * Damages the full-text index raw_event_search in chosen ways, either with plain SQL or by
 * decoding and re-encoding the records FTS5 keeps in its data table. The byte-level route fetches
 * a block, reads its varints, changes what it needs and writes the result over the same row, so
 * the reading and writing halves must agree on the format. search_index_tamperings only builds a
 * list of named closures: no database is touched until the caller runs one on a connection.
 * Dropping a segment or forging the count needs an index whose records are still readable.
 */
#include "marking_search_tampering.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "velmora/persistence/repositories/raw_event_search.h"

namespace velmora::test {

namespace {

// SQLite's varint, as FTS5 writes its records: seven bits a byte, high bit set while more follow, the ninth byte
// whole.
std::uint64_t get_varint(const std::vector<std::uint8_t>& bytes, std::size_t& at)
{
    // Leaves `at` just past the number, so calls in a row walk through a record. The bytes 0x81
    // 0x00 give 1, then (1 << 7) | 0 = 128. A block that ends inside a number makes at() throw.
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        const std::uint8_t byte = bytes.at(at++);
        // Eight groups of seven bits are 56, so a full eight bits from the ninth byte complete the
        // 64.
        if (i == 8) {
            return (value << 8) | byte;
        }
        value = (value << 7) | (byte & 0x7FU);
        if ((byte & 0x80U) == 0) {
            break;
        }
    }
    return value;
}

// Appends the shortest encoding that get_varint reads back: 300 is 2 * 128 + 44 and becomes 0x82
// 0x2C.
void put_varint(std::vector<std::uint8_t>& bytes, std::uint64_t value)
{
    // Eight groups of seven bits hold at most 56 bits; a larger value needs the nine-byte form
    // with its whole last byte.
    if (value > 0x00FFFFFFFFFFFFFFULL) {
        std::uint8_t out[9];
        out[8] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
        // Filled from the back because the low bits come off first. All eight bytes carry the high
        // bit, as the reader knows the ninth by its position.
        for (int i = 7; i >= 0; --i) {
            out[i] = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        bytes.insert(bytes.end(), out, out + 9);
        return;
    }
    std::vector<std::uint8_t> groups;
    // The body runs once even for zero, which must still take one byte.
    do {
        groups.push_back(static_cast<std::uint8_t>(value & 0x7F));
        value >>= 7;
    } while (value != 0);
    // The groups were collected lowest first and are stored highest first; only the final byte, at
    // index 0, goes without the continuation bit.
    for (std::size_t i = groups.size(); i-- > 0;) {
        bytes.push_back(static_cast<std::uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
    }
}

// Throws when the row is absent, so a deleted record is not mistaken for an empty one.
std::vector<std::uint8_t> data_block(persistence::Connection& connection, std::int64_t id)
{
    auto row = connection.query("SELECT block FROM raw_event_search_data WHERE id = ?", id);
    if (!row.step()) {
        throw std::runtime_error("the index has no record " + std::to_string(id));
    }
    return row.column_blob(0);
}

// An UPDATE, not an insert: an id that has no row stays without one.
void write_block(persistence::Connection& connection, std::int64_t id, const std::vector<std::uint8_t>& block)
{
    auto statement = connection.prepare("UPDATE raw_event_search_data SET block = ? WHERE id = ?");
    statement.bind(1, block).bind(2, id);
    while (statement.step()) {
    }
}

// FTS5's structure record (record 10): a 4-byte cookie, the level and segment counts, the write counter, then per
// level its merge count, its segment count and each segment's id and first and last leaf page.
struct Structure
{
    // Carried through unread, so a rewritten record keeps the cookie that was stored.
    std::vector<std::uint8_t> cookie;
    std::uint64_t write_counter = 0;
    struct Level
    {
        std::uint64_t merge = 0;
        // Each holds the segment's id, first leaf page and last leaf page, in the order of the
        // record.
        std::vector<std::array<std::uint64_t, 3>> segments;
    };
    std::vector<Level> levels;
};

// FTS5 keeps these two records at fixed row ids and its segment pages at larger ones, which is why
// zeroing the leaf pages selects id > 10.
constexpr std::int64_t kStructureRecord = 10;
constexpr std::int64_t kAveragesRecord = 1;

Structure read_structure(persistence::Connection& connection)
{
    const auto block = data_block(connection, kStructureRecord);
    Structure structure;
    structure.cookie.assign(block.begin(), block.begin() + 4);
    std::size_t at = 4;
    // The total of segments follows the level count. It is read only to move past it, because
    // write_structure counts the segments again.
    const std::uint64_t levels = get_varint(block, at);
    (void)get_varint(block, at);
    structure.write_counter = get_varint(block, at);
    for (std::uint64_t l = 0; l < levels; ++l) {
        Structure::Level level;
        level.merge = get_varint(block, at);
        const std::uint64_t segments = get_varint(block, at);
        for (std::uint64_t s = 0; s < segments; ++s) {
            std::array<std::uint64_t, 3> segment{};
            for (auto& value : segment) {
                value = get_varint(block, at);
            }
            level.segments.push_back(segment);
        }
        structure.levels.push_back(level);
    }
    return structure;
}

// The total is summed from the levels, so it stays in step after a segment is removed. A level
// left with no segments is still written, with a count of 0.
void write_structure(persistence::Connection& connection, const Structure& structure)
{
    std::vector<std::uint8_t> block = structure.cookie;
    std::uint64_t segments = 0;
    for (const auto& level : structure.levels) {
        segments += level.segments.size();
    }
    put_varint(block, structure.levels.size());
    put_varint(block, segments);
    put_varint(block, structure.write_counter);
    for (const auto& level : structure.levels) {
        put_varint(block, level.merge);
        put_varint(block, level.segments.size());
        for (const auto& segment : level.segments) {
            for (const auto value : segment) {
                put_varint(block, value);
            }
        }
    }
    write_block(connection, kStructureRecord, block);
}

// The segment of the middle id leaves the structure (neither the oldest marking's nor the newest's: each marking was
// stored in a transaction of its own); its rows stay in the data and the page index tables. The ids below it are all
// in use, so FTS5 gives its id to its next segment.
void drop_middle_segment(persistence::Connection& connection)
{
    Structure structure = read_structure(connection);
    std::vector<std::uint64_t> ids;
    for (const auto& level : structure.levels) {
        for (const auto& segment : level.segments) {
            ids.push_back(segment[0]);
        }
    }
    // Three is the fewest that leaves a segment between the lowest and the highest id.
    if (ids.size() < 3) {
        throw std::runtime_error("the index has fewer than three segments");
    }
    // The record groups segments by level, so their ids need not come in rising order. After
    // sorting, the ids 1, 2, 3 and 4 give index 2, that is segment 3.
    std::sort(ids.begin(), ids.end());
    const std::uint64_t middle = ids[ids.size() / 2];
    for (auto& level : structure.levels) {
        std::erase_if(level.segments, [middle](const auto& segment) { return segment[0] == middle; });
    }
    write_structure(connection, structure);
}

// The first number of the averages record (the entries of the index) set to `entries`.
void forge_entry_count(persistence::Connection& connection, std::int64_t entries)
{
    // The new count may take more bytes than the old one, as when 2 becomes 200, so the record is
    // built anew and everything after its first number is copied unchanged.
    const auto block = data_block(connection, kAveragesRecord);
    std::size_t at = 0;
    (void)get_varint(block, at);
    std::vector<std::uint8_t> forged;
    put_varint(forged, static_cast<std::uint64_t>(entries));
    forged.insert(forged.end(), block.begin() + static_cast<std::ptrdiff_t>(at), block.end());
    write_block(connection, kAveragesRecord, forged);
}

// Gives the first column of the first row, or 0 when the query returns no row.
std::int64_t single(persistence::Connection& connection, const std::string& sql)
{
    auto row = connection.query(sql);
    return row.step() ? row.column_int64(0) : 0;
}

// The index's declaration in the schema rewritten by `rewrite` (SQL over `sql`), as another tool could leave it: the
// schema version raised, so every connection reads it again.
std::function<void(persistence::Connection&)> redeclared(const std::string& rewrite)
{
    // `rewrite` is captured by value because the closure outlives this call.
    return [rewrite](persistence::Connection& connection) {
        const std::int64_t version = single(connection, "PRAGMA schema_version");
        // SQLite refuses an UPDATE of sqlite_master unless this is on.
        connection.execute("PRAGMA writable_schema = ON");
        connection.execute("UPDATE sqlite_master SET sql = " + rewrite + " WHERE name = 'raw_event_search'");
        connection.execute("PRAGMA schema_version = " + std::to_string(version + 1));
        // RESET turns schema writing off again and also makes this connection drop the schema it
        // holds in memory.
        connection.execute("PRAGMA writable_schema = RESET");
    };
}

// Ends in a space so that a SELECT or VALUES can be appended directly.
const std::string kColumns = "INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) ";

} // namespace

// Reads the record afresh on each call, and throws if it is gone.
int search_index_segments(persistence::Connection& connection)
{
    int segments = 0;
    for (const auto& level : read_structure(connection).levels) {
        segments += static_cast<int>(level.segments.size());
    }
    return segments;
}

std::vector<SearchIndexTampering> search_index_tamperings()
{
    // The statements run in the order given, which matters where the index is emptied before it is
    // refilled. The list is copied into the closure, so the entry can be applied long after this
    // function returns.
    const auto run = [](std::vector<std::string> statements) {
        return [statements](persistence::Connection& connection) {
            for (const auto& statement : statements) {
                connection.execute(statement);
            }
        };
    };
    // The tail of a query, placed after a select list. Both comparisons are strict, so the ids 1
    // to 4 leave 2 and 3; gaps between ids do no harm.
    const std::string middle = "FROM raw_events WHERE id > (SELECT min(id) FROM raw_events) AND id < (SELECT max(id) "
                               "FROM raw_events)";
    // FTS5's 'delete' command works out the terms to remove from the values it is handed, so the
    // entry that replaces the middle ones must pass what was indexed, from marking_search_values,
    // before it inserts the false text.
    return {
        {"index emptied", run({"INSERT INTO raw_event_search (raw_event_search) VALUES ('delete-all')"})},
        {"structure record overwritten", run({"UPDATE raw_event_search_data SET block = x'00010203' WHERE id = 10"})},
        {"format version changed", run({"UPDATE raw_event_search_config SET v = 99 WHERE k = 'version'"})},
        {"structure record deleted", run({"DELETE FROM raw_event_search_data WHERE id = 10"})},
        {"leaf pages zeroed", run({"UPDATE raw_event_search_data SET block = zeroblob(length(block)) WHERE id > 10"})},
        {"format table dropped", run({"DROP TABLE raw_event_search_config"})},
        {"a declaration FTS5 cannot parse", redeclared("replace(sql, 'detail=none', 'detail=nothing')")},
        {"a declaration of a module the program lacks", redeclared("replace(sql, 'USING fts5', 'USING fts9')")},
        {"an entry of no marking",
         run({kColumns + "VALUES ((SELECT max(id) + 100 FROM raw_events), 'fantasma', 'check_in', 'manual', "
                         "'2025-03-03 08:00:00')"})},
        // The trigrams of three characters are all there, but no short piece ending a value is found.
        {"entries without their padding",
         run({"INSERT INTO raw_event_search (raw_event_search) VALUES ('delete-all')",
              kColumns + "SELECT id, " + persistence::marking_search_unpadded_values("") + " FROM raw_events"})},
        {"the trigger replaced",
         run({"DROP TRIGGER trg_raw_events_search_insert",
              "CREATE TRIGGER trg_raw_events_search_insert AFTER INSERT ON raw_events BEGIN SELECT 1; END"})},
        {"middle entries replaced under the same ids",
         run({"INSERT INTO raw_event_search (raw_event_search, rowid, observation, event_type, method, event_time) "
              "SELECT 'delete', id, " +
                  persistence::marking_search_values("") + " " + middle,
              kColumns + "SELECT id, 'zzz', 'zzz', 'zzz', 'zzz' " + middle})},
        {"structure record without one segment whose rows stay", drop_middle_segment},
        {"the two ends alone, the entry count forged",
         [](persistence::Connection& connection) {
             // Emptying first leaves the two ends as the only entries. With five markings the
             // index then holds two, while the averages record claims five.
             connection.execute("INSERT INTO raw_event_search (raw_event_search) VALUES ('delete-all')");
             connection.execute(kColumns + "SELECT id, " + persistence::marking_search_values("") +
                                " FROM raw_events WHERE id IN ((SELECT min(id) FROM raw_events), (SELECT max(id) "
                                "FROM raw_events))");
             // Comes last because the inserts above update the averages record themselves and
             // would build on a forged count.
             forge_entry_count(connection, single(connection, "SELECT count(*) FROM raw_events"));
         }},
    };
}

} // namespace velmora::test
