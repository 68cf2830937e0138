#pragma once

#include <filesystem>

struct sqlite3;

namespace velmora::persistence::detail {

/// Copies the whole "main" database of `source` into `target` with SQLite's online backup, in steps of pages, pausing
/// while either side is busy (up to the busy timeout of a statement). Throws the database error of the failed step.
void copy_database_pages(sqlite3* source, sqlite3* target);

/// Opens a handle with extended result codes and the busy timeout and nothing else set (no journal mode switched, no
/// URI parsing): as it is for copies and checkpoints that must leave a file as it is, and the start of every
/// Connection. Throws (and leaves nothing open) when it cannot.
sqlite3* open_bare(const std::filesystem::path& path, int flags);

} // namespace velmora::persistence::detail
