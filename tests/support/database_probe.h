#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/session.h"

namespace velmora::test {

// Reading a test database back. Table names and filters are fixed text of the test, never input.

/// Rows of "table" or "table WHERE ...".
std::int64_t count_rows(const persistence::SessionFactory& factory, const std::string& table_and_filter);

/// The audit rows of one action, oldest first.
std::vector<persistence::AuditLog> audit_rows(const persistence::SessionFactory& factory, const std::string& action);

} // namespace velmora::test
