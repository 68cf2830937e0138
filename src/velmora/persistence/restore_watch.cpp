#include "velmora/persistence/restore_watch.h"

#include <sqlite3.h>

#include "velmora/persistence/online_backup.h"
#include "velmora/persistence/sqlite_errors.h"

namespace velmora::persistence {

RestoreWatch::RestoreWatch(const std::filesystem::path& database)
    : m_db(detail::open_bare(database, SQLITE_OPEN_READWRITE))
{
    const int rc =
        sqlite3_prepare_v3(m_db, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
    try {
        if (rc != SQLITE_OK) {
            detail::throw_sqlite_error(m_db, rc);
        }
        m_version = schema_version();
    } catch (...) {
        // A constructor that throws never gets its destructor run, so both handles are released
        // here; finalizing a null statement does nothing.
        sqlite3_finalize(m_statement);
        sqlite3_close_v2(m_db);
        throw;
    }
}

RestoreWatch::~RestoreWatch()
{
    sqlite3_finalize(m_statement);
    sqlite3_close_v2(m_db);
}

std::int64_t RestoreWatch::schema_version()
{
    const int rc = sqlite3_step(m_statement);
    const std::int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(m_statement, 0) : 0;
    // Reset before the error check, so that a failed step also leaves the statement ready for the
    // next call.
    sqlite3_reset(m_statement);
    if (rc != SQLITE_ROW) {
        detail::throw_sqlite_error(m_db, rc);
    }
    return version;
}

bool RestoreWatch::changed() noexcept
{
    std::lock_guard lock(m_mutex);
    try {
        const std::int64_t version = schema_version();
        if (version == m_version) {
            return false;
        }
        m_version = version;
    } catch (...) {
        // Busy, or the file gone: the values are read again, which reports what is wrong.
    }
    return true;
}

} // namespace velmora::persistence
