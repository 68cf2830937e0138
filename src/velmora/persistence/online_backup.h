#pragma once

struct sqlite3;

namespace velmora::persistence::detail {

/// Copies the whole "main" database of `source` into `target` with SQLite's online backup, in steps of pages, pausing
/// while either side is busy (up to the busy timeout of a statement). Throws the database error of the failed step.
void copy_database_pages(sqlite3* source, sqlite3* target);

} // namespace velmora::persistence::detail
