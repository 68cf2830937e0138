#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::persistence {

class Connection;
class DatabaseRuntime;

/// One declared table: its CREATE TABLE statement and the indexes created together with it.
struct DeclaredTable
{
    std::string_view name;
    std::string_view create_sql;
    std::vector<std::string_view> index_sql;
};

/// The 26 declared tables, referenced tables first.
const std::vector<DeclaredTable>& declared_tables();

/// Creates every declared table that is missing, together with its indexes. Existing tables are left exactly as
/// they are (older databases are brought up to date by the migrations). Uses the caller's open transaction, or
/// an IMMEDIATE transaction of its own when none is open.
void create_declared_tables(Connection& connection);

/// The schema installer of the runtime: creates the missing declared tables (in a transaction of their own), then
/// applies the pending migrations. Failures, `MigrationIntegrityError` included, reach the caller unchanged.
void install_schema(DatabaseRuntime& runtime);

/// True when the table exists in the main database.
bool table_exists(Connection& connection, std::string_view table);

/// Column names of a table in declaration order (empty when the table does not exist).
std::vector<std::string> table_columns(Connection& connection, std::string_view table);

} // namespace velmora::persistence
