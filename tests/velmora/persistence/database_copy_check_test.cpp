/*
 * Builds SQLite databases, damages them in chosen ways and compares the state
 * inspect_database_copy reports with the one expected for that damage. Small tables come from
 * small_database; a copy of the program's schema, filled with employees and markings, comes from
 * program_database. The index mismatches are made by editing the SQL text in sqlite_master while
 * the stored index entries stay as they were, so that the two disagree. Connections that build or
 * alter a file go out of scope before it is inspected, and an edited schema takes effect for the
 * connections opened after the edit.
 */
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "test_database.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_backup.h"

namespace velmora::persistence {
namespace {

// A table of a few hundred pages and an index over it.
std::filesystem::path small_database(const std::filesystem::path& folder)
{
    const auto file = folder / "copy.db";
    Connection connection(file);
    connection.execute("CREATE TABLE t (a INTEGER, b TEXT)");
    connection.execute("CREATE INDEX ix_t_a ON t (a)");
    // One transaction around the loop, so that 3000 inserts do not each pay for a commit of their
    // own.
    connection.execute("BEGIN");
    for (int row = 0; row < 3000; ++row) {
        // 3000 rows of 200 characters are 600,000 bytes of text, at least 147 pages of 4096 bytes.
        // The test below overwrites part of the page at offset 40 * 4096, so a much smaller table
        // could leave that offset past the end of the file.
        connection.execute("INSERT INTO t (a, b) VALUES (?, ?)", row, std::string(200, static_cast<char>('a' + row % 26)));
    }
    connection.execute("COMMIT");
    return file;
}

// The quick check of a copy the program wrote keeps refusing damaged pages; only the index-against-table matching
// is left to the full check of files from outside. A copy in the program's own scratch folder is read memory-mapped
// and must get the same answers.
TEST(DatabaseCopyCheckTest, QuickCheckRefusesDamagedPagesButNotAnIndexMismatch)
{
    // One kind of damage and the state expected from each depth of check. Only the index case
    // expects two different states, because matching entries against rows is what the quick check
    // leaves out.
    struct Case
    {
        const char* name;
        // A plain function pointer is enough while the lambdas capture nothing; one that captures
        // needs std::function, as in the index-by-index test.
        void (*damage)(const std::filesystem::path&);
        DatabaseCopyState full;
        DatabaseCopyState quick;
    };
    const Case cases[] = {
        {"intact", [](const std::filesystem::path&) {}, DatabaseCopyState::VALID, DatabaseCopyState::VALID},
        {"a page overwritten",
         [](const std::filesystem::path& file) {
             // Both in and out are needed: with out alone the file would be truncated on opening,
             // and the case would no longer be about one bad page.
             std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
             // The write covers bytes 163848 to 164447 and ends before the next page starts at
             // 167936. Skipping 8 bytes leaves a leaf page's header readable, while the cell
             // pointers after it become 0x7f7f, that is 32639, far outside a 4096-byte page.
             out.seekp(40 * 4096 + 8);
             const std::string junk(600, '\x7f');
             out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         },
         DatabaseCopyState::INTEGRITY_FAILED,
         DatabaseCopyState::INTEGRITY_FAILED},
        {"index over another column",
         [](const std::filesystem::path& file) {
             Connection connection(file);
             connection.execute("PRAGMA writable_schema = ON");
             // Only the definition changes: the index's pages still hold the integers of column a,
             // while the schema now says they are the texts of b. The pages themselves stay well
             // formed, which is why the quick check accepts the file.
             connection.execute("UPDATE sqlite_master SET sql = 'CREATE INDEX ix_t_a ON t (b)' WHERE name = 'ix_t_a'");
         },
         DatabaseCopyState::INTEGRITY_FAILED,
         DatabaseCopyState::VALID},
        {"not a database",
         [](const std::filesystem::path& file) {
             // The temporary stream is closed at the end of the statement, so all 8192 bytes are
             // in the file before the check opens it. None of the SQLite header is left.
             std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
         },
         DatabaseCopyState::NOT_SQLITE,
         DatabaseCopyState::NOT_SQLITE},
    };
    for (const auto& c : cases) {
        for (const CopyPlace place : {CopyPlace::OUTSIDE, CopyPlace::OWN_SCRATCH}) {
            SCOPED_TRACE(std::string(c.name) + (place == CopyPlace::OWN_SCRATCH ? ", mapped" : ""));
            test::TempDir folder;
            // A new folder and database for each combination, so that damage never adds up; the
            // two depths of check then look at the same damaged file.
            const auto file = small_database(folder.path());
            c.damage(file);
            EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, place).state, c.full);
            EXPECT_EQ(inspect_database_copy(file, PageCheck::QUICK, place).state, c.quick);
        }
    }
}

// The full check of a copy in the scratch folder runs table by table on several threads: a mismatch in any one table
// of many, whichever thread meets it, fails the copy as the single check does.
TEST(DatabaseCopyCheckTest, FullCheckOnThreadsFindsAMismatchInAnyTable)
{
    // The first, a middle and the last of the twelve tables made below, so that a part of the work
    // left out at either end or in between would show.
    for (const char* damaged : {"t01", "t07", "t12"}) {
        SCOPED_TRACE(damaged);
        test::TempDir folder;
        const auto file = small_database(folder.path());
        {
            Connection connection(file);
            connection.execute("BEGIN");
            for (int table = 1; table <= 12; ++table) {
                // Pads to two digits to match the names in the outer loop: 7 gives "t07" and 12
                // gives "t12".
                const std::string name = (table < 10 ? "t0" : "t") + std::to_string(table);
                connection.execute("CREATE TABLE " + name + " (a INTEGER, b TEXT)");
                connection.execute("CREATE INDEX ix_" + name + " ON " + name + " (a)");
                for (int row = 0; row < 50; ++row) {
                    connection.execute("INSERT INTO " + name + " (a, b) VALUES (?, ?)", row, "fila " + std::to_string(row));
                }
            }
            connection.execute("COMMIT");
        }
        // The state before the damage: without it, a failure below could come from how the tables
        // were built and not from the edited index.
        EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, CopyPlace::OWN_SCRATCH).state, DatabaseCopyState::VALID);
        {
            Connection connection(file);
            connection.execute("PRAGMA writable_schema = ON");
            // For "t07" the stored text becomes CREATE INDEX ix_t07 ON t07 (b). Its entries are
            // still the numbers 0 to 49, where column b holds "fila 0" to "fila 49".
            connection.execute("UPDATE sqlite_master SET sql = 'CREATE INDEX ix_" + std::string(damaged) + " ON " +
                               damaged + " (b)' WHERE name = 'ix_" + damaged + "'");
        }
        EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, CopyPlace::OWN_SCRATCH).state,
                  DatabaseCopyState::INTEGRITY_FAILED);
        // The same damaged file checked as one from outside, to hold both ways of checking to the
        // same answer.
        EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, CopyPlace::OUTSIDE).state,
                  DatabaseCopyState::INTEGRITY_FAILED);
    }
}

// The threads take the largest tables first, sized by their largest rowid: a table without rowids, an empty one and a
// large one are all checked, and a mismatch in the one without rowids is still refused.
TEST(DatabaseCopyCheckTest, TablesWithoutRowidsOrRowsAreCheckedLikeTheOthers)
{
    test::TempDir folder;
    const auto file = small_database(folder.path());
    {
        Connection connection(file);
        // With no rows the largest rowid is NULL and not a number, and the index has no entries to
        // compare.
        connection.execute("CREATE TABLE empty_one (a INTEGER, b TEXT)");
        connection.execute("CREATE INDEX ix_empty_a ON empty_one (a)");
        // Such a table is stored by its primary key k and has no rowid column to ask for; its
        // index entries lead back to the row through k.
        connection.execute("CREATE TABLE keyed (k TEXT PRIMARY KEY, a INTEGER, b TEXT) WITHOUT ROWID");
        connection.execute("CREATE INDEX ix_keyed_a ON keyed (a)");
        connection.execute("CREATE INDEX ix_keyed_b ON keyed (b)");
        connection.execute("BEGIN");
        for (int row = 0; row < 200; ++row) {
            // Column a is different in each row, while b repeats seven values, so entries of
            // ix_keyed_b with equal keys are told apart by k alone.
            connection.execute(
                "INSERT INTO keyed (k, a, b) VALUES (?, ?, ?)", "k" + std::to_string(row), row, std::to_string(row % 7));
        }
        connection.execute("COMMIT");
    }
    EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, CopyPlace::OWN_SCRATCH).state, DatabaseCopyState::VALID);
    {
        Connection connection(file);
        connection.execute("PRAGMA writable_schema = ON");
        // The entry of row 10 still holds the integer 10, while the definition now names b, which
        // is "3" in that row.
        connection.execute("UPDATE sqlite_master SET sql = 'CREATE INDEX ix_keyed_a ON keyed (b)' "
                           "WHERE name = 'ix_keyed_a'");
    }
    EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, CopyPlace::OWN_SCRATCH).state,
              DatabaseCopyState::INTEGRITY_FAILED);
}

// A copy of the program's own schema with markings in it: raw_events has four indexes (one of them UNIQUE over a
// condition the program declares), so its check is split index by index.
std::filesystem::path program_database(const std::filesystem::path& folder)
{
    // Lives only until the function returns, so the result has to be a copy in the caller's folder
    // and not the database's own path.
    test::TestDatabase database;
    {
        Connection connection(database.database_path(), OpenMode::READ_WRITE);
        connection.execute("BEGIN");
        for (int employee = 1; employee <= 3; ++employee) {
            connection.execute("INSERT INTO employees (employee_id, full_name, document_id, position, is_active) "
                               "VALUES (?, ?, ?, 'Operario', 1)",
                               "E-" + std::to_string(employee),
                               "Empleado " + std::to_string(employee),
                               "D-" + std::to_string(employee));
        }
        for (int row = 0; row < 600; ++row) {
            // Rows 0, 5, 10 and so on to 595 carry a device and a reference: 120 rows that the
            // partial UNIQUE index selects. The other 480 have NULL in both columns and no entry
            // there.
            const bool from_device = row % 5 == 0;
            // Row 7, for example, gets employee 2, the time 08:17, the note and no device. Adding
            // 10 to row % 50 keeps the minutes at two digits, 10 to 59, and the row number inside
            // the reference keeps the UNIQUE keys apart.
            connection.execute(
                "INSERT INTO raw_events (employee_id, event_time, event_type, method, observation, source_device_id, "
                "external_ref) VALUES (?, ?, 'CHECK_IN', 'MANUAL', ?, ?, ?)",
                1 + row % 3,
                "2026-03-01 08:" + std::to_string(10 + row % 50) + ":00",
                row % 2 == 0 ? std::optional<std::string>() : std::optional<std::string>("nota"),
                from_device ? std::optional<std::string>("equipo") : std::optional<std::string>(),
                from_device ? std::optional<std::string>("ref-" + std::to_string(row)) : std::optional<std::string>());
        }
        connection.execute("COMMIT");
    }
    const auto copy = folder / "program.db";
    copy_live_database(database.runtime(), copy);
    return copy;
}

// The markings' append-only triggers would stop the damage.
void update_markings(const std::filesystem::path& file, const std::string& update)
{
    Connection connection(file, OpenMode::READ_WRITE);
    // The names are gathered first and the query goes out of scope before the drops, which change
    // the very table it reads.
    std::vector<std::string> triggers;
    {
        auto names =
            connection.query("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'raw_events'");
        while (names.step()) {
            triggers.push_back(names.column_text(0));
        }
    }
    for (const auto& trigger : triggers) {
        connection.execute_script("DROP TRIGGER \"" + trigger + "\"");
    }
    // SQLite keeps the indexes in step according to the definitions this connection read. An index
    // rewritten beforehand with WHERE 0 is therefore left untouched by the update, which is how
    // the callers part rows from entries. The dropped triggers are not put back.
    connection.execute(update);
}

// Replaces the definition of an index without rebuilding it: the entries already stored stay. The
// connection is opened and closed here because one that had already parsed the schema would go on
// using the old definition. An index name that matches nothing changes nothing and raises no
// error.
void rewrite_index(const std::filesystem::path& file, const std::string& index, const std::string& sql)
{
    Connection connection(file, OpenMode::READ_WRITE);
    connection.execute("PRAGMA writable_schema = ON");
    connection.execute("UPDATE sqlite_master SET sql = ? WHERE name = ?", sql, index);
}

// The full check of a table with several indexes runs one part per index on the threads. Each kind of mismatch the
// single "PRAGMA integrity_check" refuses, the parts refuse too, in the program's own schema.
TEST(DatabaseCopyCheckTest, IndexByIndexCheckRefusesWhatTheWholeCheckRefuses)
{
    // Put back at the end of each case that alters this index, so that the check applies the
    // declared condition to entries kept under another one.
    const std::string partial_index =
        "CREATE UNIQUE INDEX uq_raw_event_device_external_ref ON raw_events (source_device_id, external_ref) "
        "WHERE source_device_id IS NOT NULL AND external_ref IS NOT NULL";
    struct Case
    {
        const char* name;
        // Holds lambdas that capture partial_index by reference; the string is declared before the
        // cases and outlives them.
        std::function<void(const std::filesystem::path&)> damage;
        DatabaseCopyState expected;
    };
    const Case cases[] = {
        {"intact, NULLs in indexed columns", [](const std::filesystem::path&) {}, DatabaseCopyState::VALID},
        {"an index over another column",
         [](const std::filesystem::path& file) {
             // The entries keep event_time keys such as "2026-03-01 08:10:00", under a definition
             // that now names created_at.
             rewrite_index(file,
                           "ix_raw_events_event_time",
                           "CREATE INDEX ix_raw_events_event_time ON raw_events (created_at)");
         },
         DatabaseCopyState::INTEGRITY_FAILED},
        {"two rows' entries hold each other's key",
         [](const std::filesystem::path& file) {
             // The same keys and the same rowids as before, each key now beside the other row's rowid.
             rewrite_index(file,
                           "ix_raw_events_employee_id",
                           "CREATE INDEX ix_raw_events_employee_id ON raw_events (employee_id) WHERE 0");
             // The first marking of employee 1 and the first of employee 2 trade employees. Each
             // employee still has 200 rows and 200 entries, so comparing counts or keys alone
             // finds nothing; only matching each key with its own rowid does.
             update_markings(file,
                             "UPDATE raw_events SET employee_id = CASE employee_id WHEN 1 THEN 2 ELSE 1 END "
                             "WHERE id IN (SELECT min(id) FROM raw_events WHERE employee_id = 1 "
                             "UNION ALL SELECT min(id) FROM raw_events WHERE employee_id = 2)");
             // Without its condition the index is again expected to have an entry for each row,
             // which it does; just the two swapped ones are wrong.
             rewrite_index(file,
                           "ix_raw_events_employee_id",
                           "CREATE INDEX ix_raw_events_employee_id ON raw_events (employee_id)");
         },
         DatabaseCopyState::INTEGRITY_FAILED},
        {"a UNIQUE index with repeated keys",
         [](const std::filesystem::path& file) {
             // Entries and rows agree fully here. Only the promise of UNIQUE is broken, as 600
             // rows share three employee keys.
             rewrite_index(file,
                           "ix_raw_events_employee_id",
                           "CREATE UNIQUE INDEX ix_raw_events_employee_id ON raw_events (employee_id)");
         },
         DatabaseCopyState::INTEGRITY_FAILED},
        {"a row the partial index's condition selects has no entry",
         [&](const std::filesystem::path& file) {
             // Under a condition that selects nothing, the row is changed without its entry; then the declared one
             // is put back.
             rewrite_index(file,
                           "uq_raw_event_device_external_ref",
                           "CREATE UNIQUE INDEX uq_raw_event_device_external_ref ON raw_events "
                           "(source_device_id, external_ref) WHERE 0");
             // Row 1 is the first without a device. With both columns filled the declared
             // condition selects 121 rows, while the index still has 120 entries.
             update_markings(file,
                             "UPDATE raw_events SET source_device_id = 'otro', external_ref = 'suelta' "
                             "WHERE id = (SELECT min(id) FROM raw_events WHERE source_device_id IS NULL)");
             rewrite_index(file, "uq_raw_event_device_external_ref", partial_index);
         },
         DatabaseCopyState::INTEGRITY_FAILED},
        {"the partial index's entry of a row the condition no longer selects",
         [&](const std::filesystem::path& file) {
             rewrite_index(file,
                           "uq_raw_event_device_external_ref",
                           "CREATE UNIQUE INDEX uq_raw_event_device_external_ref ON raw_events "
                           "(source_device_id, external_ref) WHERE 0");
             // The reverse of the case before: the first device row loses its reference, so the
             // condition selects 119 rows and the index keeps 120 entries, one of them for
             // "ref-0".
             update_markings(file,
                             "UPDATE raw_events SET external_ref = NULL "
                             "WHERE id = (SELECT min(id) FROM raw_events WHERE source_device_id IS NOT NULL)");
             rewrite_index(file, "uq_raw_event_device_external_ref", partial_index);
         },
         DatabaseCopyState::INTEGRITY_FAILED},
        {"an entry outside the partial index's condition",
         [&](const std::filesystem::path& file) {
             // Stored while the condition selected every row: a NULL key no search of the index ever reaches.
             rewrite_index(file,
                           "uq_raw_event_device_external_ref",
                           "CREATE UNIQUE INDEX uq_raw_event_device_external_ref ON raw_events "
                           "(source_device_id, external_ref) WHERE 1");
             {
                 Connection connection(file, OpenMode::READ_WRITE);
                 // Leaves out the device and the reference, so the entry stored under WHERE 1 has
                 // NULL in both key columns. The declared condition does not select this row, and
                 // the index ends with 121 entries for 120 selected rows.
                 connection.execute("INSERT INTO raw_events (employee_id, event_time, event_type, method) "
                                    "VALUES (1, '2026-03-02 08:00:00', 'CHECK_IN', 'MANUAL')");
             }
             rewrite_index(file, "uq_raw_event_device_external_ref", partial_index);
         },
         DatabaseCopyState::INTEGRITY_FAILED},
    };
    test::TempDir folder;
    // Built once for all cases, since filling the program's schema is the slow part; the cases
    // damage copies and leave this file as it is.
    const auto original = program_database(folder.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path() / "damaged.db";
        // copy_file without an overwrite option fails when its target exists, so the file of the
        // previous case has to go first.
        remove_database_files(file);
        std::filesystem::copy_file(original, file);
        c.damage(file);
        // One damaged file is read both as a copy from outside and as one in the scratch folder,
        // and a single expected state binds the two ways of checking together.
        EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, CopyPlace::OUTSIDE).state, c.expected);
        EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, CopyPlace::OWN_SCRATCH).state, c.expected);
    }
}

} // namespace
} // namespace velmora::persistence
