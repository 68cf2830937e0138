#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::persistence::detail {

/// A handle of its own, opened through `open_bare` and closed with the object. Unlike a Connection it switches no
/// journal mode, so a copy stays one file and a backup chosen by the user is never rewritten by reading it. Fixed
/// statement text only; failures throw the database error types with SQLite's own message.
class BareHandle
{
public:
    BareHandle(const std::filesystem::path& path, int flags);
    ~BareHandle();
    BareHandle(const BareHandle&) = delete;
    BareHandle& operator=(const BareHandle&) = delete;

    sqlite3* get() const
    {
        return m_db;
    }
    void exec(const std::string& sql);
    /// The first column of the first answer, 0 when there is none.
    std::int64_t single_int(const std::string& sql);

private:
    sqlite3* m_db = nullptr;
};

/// A statement of a bare handle, finalised with the object.
class BareStatement
{
public:
    BareStatement(sqlite3* db, const std::string& sql);
    ~BareStatement();
    BareStatement(const BareStatement&) = delete;
    BareStatement& operator=(const BareStatement&) = delete;

    sqlite3_stmt* get() const
    {
        return m_statement;
    }
    /// Whether it answered a row; false once done.
    bool step();

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace velmora::persistence::detail
