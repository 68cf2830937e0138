#pragma once

#include <initializer_list>
#include <string_view>

namespace velmora::persistence {

class Connection;

// Building blocks of the version modules. Table and column names are fixed schema text, never input.

/// Adds `column` with the given type-and-constraint text when the table lacks it. Returns true when added.
bool add_column_if_missing(Connection& connection,
                           std::string_view table,
                           std::string_view column,
                           std::string_view definition);

/// True when the table exists and has every named column.
bool table_has_columns(Connection& connection, std::string_view table, std::initializer_list<std::string_view> columns);

} // namespace velmora::persistence
