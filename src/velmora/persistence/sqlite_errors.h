#pragma once

#include <string_view>

struct sqlite3;

namespace velmora::persistence::detail {

/// Throws the database error type matching an SQLite result code, with SQLite's own message (a trigger's RAISE
/// text arrives unchanged). `db` may be null.
[[noreturn]] void throw_sqlite_error(sqlite3* db, int rc);
[[noreturn]] void throw_sqlite_error(int rc, std::string_view message);

} // namespace velmora::persistence::detail
