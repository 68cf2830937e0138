/*
 * Counts rows and finished runs of SQL statements through SQLite's trace hook. The constructor
 * registers an automatic extension, SQLite runs it for each connection opened from then on, and
 * the trace it installs feeds process-wide counters. The state is global because the callbacks are
 * plain functions that get no object.
 */
#include "table_reads.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <sqlite3.h>

namespace velmora::test {

namespace {

// Serialises construction and destruction only; the trace callback does not take it.
std::mutex g_mutex;
std::string g_table;
std::atomic<bool> g_active{false};
std::atomic<std::int64_t> g_rows{0};
std::atomic<std::int64_t> g_statements{0};

// A plain search in the SQL text: "events" also matches a statement on "raw_events", and letter
// case counts.
bool names_table(void* statement)
{
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    return sql != nullptr && std::strstr(sql, g_table.c_str()) != nullptr;
}

int on_trace(unsigned type, void*, void* statement, void*)
{
    if (!g_active.load() || !names_table(statement)) {
        return 0;
    }
    // SQLite sends a ROW event for each row a statement produces and a PROFILE event when its run
    // finishes. Three rows read to the end add 3 and 1.
    if (type == SQLITE_TRACE_ROW) {
        ++g_rows;
    } else if (type == SQLITE_TRACE_PROFILE) {
        ++g_statements;
    }
    return 0;
}

int install_trace(sqlite3* db, char**, const sqlite3_api_routines*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE, &on_trace, nullptr);
    return SQLITE_OK;
}

using Entry = void (*)();

} // namespace

TableReads::TableReads(std::string table)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_active.load()) {
        throw std::logic_error("one TableReads at a time");
    }
    g_table = std::move(table);
    reset();
    sqlite3_auto_extension(reinterpret_cast<Entry>(&install_trace));
    // Set last, since the callback reads the table name without the lock once this is true.
    g_active = true;
}

TableReads::~TableReads()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Cancelling the extension affects later connections only. Those already open keep their
    // trace, and this flag makes it count nothing more.
    g_active = false;
    sqlite3_cancel_auto_extension(reinterpret_cast<Entry>(&install_trace));
}

std::int64_t TableReads::rows() const
{
    return g_rows.load();
}

std::int64_t TableReads::statements() const
{
    return g_statements.load();
}

void TableReads::reset()
{
    g_rows = 0;
    g_statements = 0;
}

} // namespace velmora::test
