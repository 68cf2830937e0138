#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::persistence {

/// Tells a process that keeps values read from the database whether a restore may have replaced them since it last
/// asked, whichever process restored: SQLite's schema version, which the online backup that writes a restore into
/// the live file always raises (so does a change of the schema, rarer still). Read through a connection of its own
/// that writes nothing, so an ordinary commit costs the asker nothing. Thread-safe.
class RestoreWatch
{
public:
    /// Reads the version now. Throws DatabaseError when the file cannot be opened.
    explicit RestoreWatch(const std::filesystem::path& database);
    ~RestoreWatch();
    RestoreWatch(const RestoreWatch&) = delete;
    RestoreWatch& operator=(const RestoreWatch&) = delete;

    /// True once for each change of the version since the previous call (or since construction). A version that
    /// cannot be read counts as changed.
    bool changed() noexcept;

private:
    std::int64_t schema_version();

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    std::int64_t m_version = 0;
};

} // namespace velmora::persistence
