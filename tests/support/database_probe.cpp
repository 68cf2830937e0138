/*
 * Opens a new session on each call to read a test database back, either as a row count or as full
 * audit entries.
 */
#include "database_probe.h"

namespace velmora::test {

std::int64_t count_rows(const persistence::SessionFactory& factory, const std::string& table_and_filter)
{
    auto session = factory.open();
    auto row = session.query("SELECT count(*) FROM " + table_and_filter);
    // An aggregate count gives one row even when nothing matches, so a single step is enough.
    row.step();
    return row.column_int64(0);
}

std::vector<persistence::AuditLog> audit_rows(const persistence::SessionFactory& factory, const std::string& action)
{
    auto session = factory.open();
    auto row = session.query("SELECT " + std::string(persistence::kAuditLogColumns) +
                                 " FROM audit_log WHERE action = ? ORDER BY id",
                             action);
    std::vector<persistence::AuditLog> rows;
    while (row.step()) {
        rows.push_back(persistence::read_audit_log(row));
    }
    return rows;
}

} // namespace velmora::test
