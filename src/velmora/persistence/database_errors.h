#pragma once

#include <stdexcept>

namespace velmora::persistence {

/// Any failure reported by the database layer. Thrown as such for a corrupt file or a file that is no database.
class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The database cannot serve right now: busy or locked, read-only, interrupted, its file not openable, a disk or
/// input-output error, a full disk, or a general SQL error such as a missing table. Trying again may succeed.
class DatabaseOperationalError : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

/// A violated constraint (unique, foreign key, not null, check).
class DatabaseIntegrityError : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

} // namespace velmora::persistence
