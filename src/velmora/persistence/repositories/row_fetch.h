#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/persistence/statement.h"

// Small reading helpers shared by the repository source files; not for callers of the repositories.
namespace velmora::persistence::row_fetch {

template <class Row, class Reader>
std::optional<Row> fetch_one(Statement row, Reader read)
{
    if (!row.step()) {
        return std::nullopt;
    }
    return read(row);
}

template <class Row, class Reader>
std::vector<Row> fetch_all(Statement row, Reader read)
{
    std::vector<Row> rows;
    while (row.step()) {
        rows.push_back(read(row));
    }
    return rows;
}

/// `columns` and `table` are our own constant names, never input.
inline std::string select_from(std::string_view columns, std::string_view table)
{
    return "SELECT " + std::string(columns) + " FROM " + std::string(table) + " ";
}

} // namespace velmora::persistence::row_fetch
