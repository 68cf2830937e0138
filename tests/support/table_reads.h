#pragma once

#include <cstdint>
#include <string>

namespace velmora::test {

/// Counts what SQLite hands out of the statements that name one table, on every connection opened while the
/// counter lives (SQLite's automatic extension installs a trace on each): the rows they return and how many times
/// they ran. One counter at a time; open it before the connections to watch.
class TableReads
{
public:
    explicit TableReads(std::string table);
    ~TableReads();
    TableReads(const TableReads&) = delete;
    TableReads& operator=(const TableReads&) = delete;

    std::int64_t rows() const;
    std::int64_t statements() const;
    void reset();
};

} // namespace velmora::test
