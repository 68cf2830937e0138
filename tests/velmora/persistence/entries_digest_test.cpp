/*
 * Runs the digest aggregate over small literal row sets in an in-memory database and compares the
 * results pairwise. Each case names two sets and whether their digests must agree, which pins down
 * what counts as the same content.
 */
#include "velmora/persistence/entries_digest.h"

#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "velmora/persistence/online_backup.h"

namespace velmora::persistence::detail {
namespace {

// `columns` must match the width of the tuples in `rows`. SQLite names the columns of VALUES
// column1, column2 and so on, so a width of 2 calls the function with (column1, column2).
std::string digest_of(sqlite3* db, const std::string& rows, int columns)
{
    std::string arguments;
    for (int column = 1; column <= columns; ++column) {
        arguments += (column > 1 ? ", column" : "column") + std::to_string(column);
    }
    const std::string sql = "SELECT velmora_entries_digest(" + arguments + ") FROM (VALUES " + rows + ")";
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, 0));
    // Copied before the statement is finalized, because the blob's memory belongs to it. A null
    // blob becomes an empty string, which the size check then catches.
    std::string digest(blob != nullptr ? blob : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    sqlite3_finalize(statement);
    return digest;
}

// The digest stands for the multiset of rows: the order of the rows is all it forgets. Values are told apart by type
// and bytes as IS tells them apart.
TEST(EntriesDigestTest, EqualExactlyForTheSameRowsInAnyOrder)
{
    struct Case
    {
        const char* name;
        const char* left;
        const char* right;
        int columns;
        bool equal;
    };
    const Case cases[] = {
        {"the same rows in another order", "(1, 'a'), (2, 'b'), (3, NULL)", "(3, NULL), (1, 'a'), (2, 'b')", 2, true},
        {"a row repeated instead of another", "(1, 'a'), (1, 'a'), (2, 'b')", "(1, 'a'), (2, 'b'), (2, 'b')", 2, false},
        {"the same values in other rows", "(1, 'a'), (2, 'b')", "(1, 'b'), (2, 'a')", 2, false},
        {"a row more", "(1, 'a')", "(1, 'a'), (1, 'a')", 2, false},
        {"a number and its text", "(1)", "('1')", 1, false},
        {"text and a blob of its bytes", "('ab')", "(x'6162')", 1, false},
        {"an integer and the real of its value", "(7)", "(7.0)", 1, true},
        {"a real and the integer below it", "(7.5)", "(7)", 1, false},
        {"NULL and empty text", "(NULL)", "('')", 1, false},
        {"text split at another place", "('ab', 'c')", "('a', 'bc')", 2, false},
    };
    sqlite3* db = open_bare(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // SQL functions belong to a connection, so this has to precede the first query that calls it.
    register_entries_digest(db);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string left = digest_of(db, c.left, c.columns);
        // Without the size check, two failed digests would both be empty and pass as equal.
        EXPECT_EQ(left.size(), 16u);
        EXPECT_EQ(left == digest_of(db, c.right, c.columns), c.equal);
    }
    sqlite3_close_v2(db);
}

} // namespace
} // namespace velmora::persistence::detail
