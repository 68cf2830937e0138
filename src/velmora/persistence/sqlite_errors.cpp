#include "velmora/persistence/sqlite_errors.h"

#include <string>

#include <sqlite3.h>

#include "velmora/persistence/database_errors.h"

namespace velmora::persistence::detail {

void throw_sqlite_error(int rc, std::string_view message)
{
    std::string text(message);
    if (text.empty()) {
        text = sqlite3_errstr(rc);
    }
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
        throw persistence::DatabaseIntegrityError(text);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw persistence::DatabaseError(text);
    default:
        throw persistence::DatabaseOperationalError(text);
    }
}

void throw_sqlite_error(sqlite3* db, int rc)
{
    // The connection's message belongs to its last failing call; without a connection only the code's text is left.
    const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    throw_sqlite_error(rc, message != nullptr ? message : "");
}

} // namespace velmora::persistence::detail
