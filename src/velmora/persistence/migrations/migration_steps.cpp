/*
 * Reads a table's current columns and acts on what is found, so a step can meet a database that
 * already has the change. Names are compared case-sensitively, so callers spell them as the schema
 * does.
 */
#include "velmora/persistence/migrations/migration_steps.h"

#include <algorithm>
#include <string>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {

bool add_column_if_missing(Connection& connection,
                           std::string_view table,
                           std::string_view column,
                           std::string_view definition)
{
    const auto columns = table_columns(connection, table);
    if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
        return false;
    }
    // SQL parameters cannot stand for identifiers, so the statement is joined as text.
    std::string sql = "ALTER TABLE ";
    sql.append(table).append(" ADD COLUMN ").append(column).append(" ").append(definition);
    connection.execute(sql);
    return true;
}

bool table_has_columns(Connection& connection, std::string_view table, std::initializer_list<std::string_view> columns)
{
    const auto present = table_columns(connection, table);
    // Without this test an empty `columns` list would give true for a missing table too.
    if (present.empty()) {
        return false;
    }
    return std::all_of(columns.begin(), columns.end(), [&](std::string_view column) {
        return std::find(present.begin(), present.end(), column) != present.end();
    });
}

} // namespace velmora::persistence
