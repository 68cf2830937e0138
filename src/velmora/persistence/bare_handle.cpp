/*
 * Runs SQL on a SQLite handle of its own, turning result codes that mean failure into thrown
 * errors; single_int goes through a BareStatement, while exec hands its text straight to SQLite.
 */
#include "velmora/persistence/bare_handle.h"

#include <sqlite3.h>

#include "velmora/persistence/online_backup.h"
#include "velmora/persistence/sqlite_errors.h"

namespace velmora::persistence::detail {

BareHandle::BareHandle(const std::filesystem::path& path, int flags)
    : m_db(open_bare(path, flags))
{}

BareHandle::~BareHandle()
{
    // With a BareStatement still alive, SQLite puts off the real close until that statement is
    // finalised.
    sqlite3_close_v2(m_db);
}

void BareHandle::exec(const std::string& sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // Copied first, since the throw below would otherwise leak SQLite's buffer.
        const std::string message = error != nullptr ? error : "";
        sqlite3_free(error);
        throw_sqlite_error(rc, message);
    }
}

std::int64_t BareHandle::single_int(const std::string& sql)
{
    BareStatement statement(m_db, sql);
    // Later rows are never read, and an SQL NULL also gives 0.
    return statement.step() ? sqlite3_column_int64(statement.get(), 0) : 0;
}

BareStatement::BareStatement(sqlite3* db, const std::string& sql)
    : m_db(db)
{
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &m_statement, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws.
        sqlite3_finalize(m_statement);
        throw_sqlite_error(db, rc);
    }
}

BareStatement::~BareStatement()
{
    sqlite3_finalize(m_statement);
}

bool BareStatement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw_sqlite_error(m_db, rc);
    }
    return rc == SQLITE_ROW;
}

} // namespace velmora::persistence::detail
