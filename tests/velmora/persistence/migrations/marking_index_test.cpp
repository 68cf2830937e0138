/*
 * Checks through SQLite's query plans that the reads of markings, tokens and the audit list use
 * the intended indexes, both on new files and on files brought forward from earlier index layouts.
 * A file starts from the declared tables, has its indexes put back to an older state where the
 * case asks for it, and is then migrated before its plans are read. The last test also compares
 * table contents before and after the migration, so that an index change cannot cost rows.
 */
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/registry.h"
#include "velmora/persistence/migrations/runner.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The detail lines of SQLite's plan for `sql`, one per line.
std::string plan_details(Connection& connection, const std::string& sql)
{
    // EXPLAIN QUERY PLAN describes the query without running it, so empty tables and made-up
    // bounds will do. Its fourth column holds the readable text.
    auto plan = connection.query("EXPLAIN QUERY PLAN " + sql);
    std::string details;
    while (plan.step()) {
        details += plan.column_text(3) + "\n";
    }
    return details;
}

// Returns 0 for a missing index and -1 if the query gave no row, so a failed query cannot pass for
// a dropped index.
int index_count(Connection& connection, const std::string& name)
{
    auto statement = connection.query("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?", name);
    return statement.step() ? static_cast<int>(statement.column_int64(0)) : -1;
}

// Which index the marking reads take, on a new file and on one migrated from older indexes.
class MarkingIndexTest : public ::testing::Test
{
protected:
    Connection open(const std::string& file)
    {
        return Connection(m_dir.path() / file);
    }
    // A migrated file: a new one, or one whose older (employee, time) index the migration widened.
    Connection migrated(bool older_index)
    {
        // Two file names, because one test migrates both kinds within the same directory.
        auto connection = open(older_index ? "older.db" : "new.db");
        create_declared_tables(connection);
        // Recreates the index under its current name but with two columns. The migration therefore
        // has to replace it although an index of that name already exists.
        if (older_index) {
            connection.execute("DROP INDEX ix_raw_events_employee_time");
            connection.execute("CREATE INDEX ix_raw_events_employee_time ON raw_events (employee_id, event_time)");
        }
        run_migrations(connection);
        return connection;
    }

    test::TempDir m_dir;
};

// An index covers a read when it holds every column the read touches; SQLite then leaves the table
// alone and says COVERING in the plan. The id needs no place of its own if it is the rowid, which
// every index entry carries.
TEST_F(MarkingIndexTest, MarkingReadsByEmployeeAndTimeNeverReachTheTable)
{
    for (const bool older_index : {false, true}) {
        SCOPED_TRACE(older_index ? "older index" : "new file");
        auto connection = migrated(older_index);
        for (const char* read : {"SELECT id, employee_id, event_time, event_type, observation FROM raw_events "
                                 "WHERE employee_id = 1 AND event_time >= 'a' AND event_time <= 'b' "
                                 "ORDER BY event_time, id",
                                 "SELECT id, event_time, event_type FROM raw_events WHERE employee_id = 1 "
                                 "AND event_time < 'b' ORDER BY event_time DESC, id DESC",
                                 "SELECT id, employee_id, event_time, event_type, method, observation FROM raw_events "
                                 "WHERE employee_id = 1 AND event_time >= 'a' AND event_time < 'b'"}) {
            SCOPED_TRACE(read);
            const std::string details = plan_details(connection, read);
            // With just (employee_id, event_time) the plan would say USING INDEX, since
            // observation and method would have to be fetched from the table. The word COVERING is
            // what tells the widened index from the older one.
            EXPECT_THAT(details, HasSubstr("USING COVERING INDEX ix_raw_events_employee_time"));
        }
    }
}

// The day projection's marking reads walk the (employee, time) index in its own order, without sorting what they read
// in a temporary tree, on a new file and on one the migration widened.
TEST_F(MarkingIndexTest, ProjectionMarkingReadsWalkTheEmployeeTimeIndexInItsOrder)
{
    for (const bool older_index : {false, true}) {
        SCOPED_TRACE(older_index ? "older index" : "new file");
        auto connection = migrated(older_index);
        // Both directions are tried, because SQLite can walk an index backwards and so serve the
        // descending read without sorting.
        for (const char* read : {"SELECT id, employee_id, event_time, event_type, observation FROM raw_events "
                                 "WHERE employee_id = 1 AND event_time >= 'a' AND event_time <= 'b' "
                                 "ORDER BY event_time",
                                 "SELECT id, event_time, event_type FROM raw_events WHERE employee_id = 1 "
                                 "AND event_time >= 'a' AND event_time < 'b' ORDER BY event_time DESC",
                                 "SELECT id, event_time, event_type FROM raw_events WHERE employee_id = 1 "
                                 "AND event_time >= 'a' AND event_time <= 'b' ORDER BY event_time"}) {
            SCOPED_TRACE(read);
            const std::string details = plan_details(connection, read);
            EXPECT_THAT(details, HasSubstr("USING COVERING INDEX ix_raw_events_employee_time"));
            // SQLite names a temporary B-tree in the plan when it has to sort rows itself.
            // Covering alone would not rule that out, hence the second check.
            EXPECT_THAT(details, Not(HasSubstr("TEMP B-TREE")));
        }
    }
}

// An employee's latest phone marking is one seek on (employee, time), not a sort of all of them, on a new file, on
// one the migration moved from the index of the employee alone, and on one that went through 0024, which had dropped
// seven declared indexes. Every file ends with every declared index and its rows intact.
TEST_F(MarkingIndexTest, PhoneMarkingReadsSeekTheEmployeeTimeIndex)
{
    enum class Start
    {
        NEW_FILE,
        OLDER_INDEXES,
        AT_VERSION_24,
    };
    struct Case
    {
        const char* name;
        Start start;
    };
    const Case cases[] = {
        {"new file", Start::NEW_FILE},
        {"older indexes", Start::OLDER_INDEXES},
        {"at version 24", Start::AT_VERSION_24},
    };
    const std::set<std::string> dropped_by_0024 = {"ix_attendance_events_event_type",
                                                   "ix_attendance_events_occurred_at",
                                                   "ix_attendance_events_device_id",
                                                   "ix_attendance_events_branch_id",
                                                   "ix_used_qr_tokens_device_id",
                                                   "ix_audit_log_action",
                                                   "ix_audit_log_entity_type"};
    for (const auto& start : cases) {
        SCOPED_TRACE(start.name);
        auto connection = open(std::string(start.name) + ".db");
        create_declared_tables(connection);
        if (start.start == Start::OLDER_INDEXES) {
            // Puts back the layout with an index on the employee alone. That index is absent from
            // the expected set further down, so the migration must remove it as well as create the
            // wider one.
            connection.execute("DROP INDEX ix_attendance_events_employee_time");
            connection.execute("CREATE INDEX ix_attendance_events_employee_id ON attendance_events (employee_id)");
        }
        if (start.start == Start::AT_VERSION_24) {
            const auto& registry = registered_migrations();
            // Takes the first 24 entries by position. The assertion below guards the slice: a
            // migration inserted earlier in the registry would shift it and leave this case
            // testing another starting point.
            const std::vector<Migration> up_to_24(registry.begin(), registry.begin() + 24);
            ASSERT_EQ(up_to_24.back().revision, "0024_unread_marking_indexes");
            run_migrations(connection, up_to_24);
            // Confirms the starting point: if these indexes were still there, finding them after
            // the second run would prove nothing.
            for (const auto& index : dropped_by_0024) {
                SCOPED_TRACE(index);
                EXPECT_EQ(index_count(connection, index), 0);
            }
        }
        // Rows go in before the final migration run, so that it works on filled tables. For a file
        // at version 24 that run applies what comes after; for the other two it applies the whole
        // registry.
        connection.execute("INSERT INTO users (id, username, full_name, password_hash, role, is_active) "
                           "VALUES (1, 'ana', 'Ana', 'h', 'ADMIN', 1)");
        connection.execute("INSERT INTO employees (id, employee_id, full_name, document_id, position, is_active) "
                           "VALUES (1, 'E1', 'Luis', '10', 'Cajero', 1)");
        // The two events differ in the columns that may vary: the second has no challenge and is
        // marked offline. The audit rows below likewise include one without an actor.
        connection.execute(
            "INSERT INTO attendance_events (event_id, employee_id, event_type, occurred_at, received_at, source, "
            "device_id, branch_id, token_id, challenge_id, is_offline, anomaly_status, metadata_json) VALUES "
            "('e1', 1, 'CLOCK_IN', '2025-03-03 08:00:00', '2025-03-03 08:00:01', 'MOBILE', 'd1', 'b1', 't1', 'c1', "
            "0, 'NONE', '{}'), ('e2', 1, 'CLOCK_OUT', '2025-03-03 17:00:00', '2025-03-03 17:00:02', 'MOBILE', 'd1', "
            "'b1', 't2', NULL, 1, 'NONE', '{}')");
        connection.execute("INSERT INTO used_qr_tokens (token_id, device_id, employee_id, used_at) VALUES "
                           "('t1', 'd1', 1, '2025-03-03 08:00:00'), ('t2', 'd1', 1, '2025-03-03 17:00:00')");
        connection.execute("INSERT INTO audit_log (actor_user_id, action, entity_type, entity_id) "
                           "VALUES (1, 'EVENT', 'attendance_event', 'e1'), (NULL, 'LOGIN', 'user', '1')");
        // Flattens the three tables into one string, a line per row. Ordering by id makes two
        // calls comparable whatever index SQLite walks, and SELECT * takes in every column.
        const auto rows = [&connection] {
            std::string text;
            for (const char* table : {"attendance_events", "used_qr_tokens", "audit_log"}) {
                auto all = connection.query(std::string("SELECT * FROM ") + table + " ORDER BY id");
                while (all.step()) {
                    for (int column = 0; column < all.column_count(); ++column) {
                        text += all.column_text(column) + "|";
                    }
                    text += "\n";
                }
            }
            return text;
        };
        const std::string rows_before = rows();
        run_migrations(connection);
        // Compares whole contents, so a lost row or a changed value fails, and so would a column
        // added to one of these tables.
        EXPECT_EQ(rows(), rows_before);

        std::set<std::string> indexes;
        // Leaves out the indexes SQLite makes by itself for constraints, whose names begin with
        // sqlite_; they are checked through the plans below.
        auto listed =
            connection.query("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                             "'sqlite_%' AND tbl_name IN ('attendance_events', 'used_qr_tokens', 'audit_log')");
        while (listed.step()) {
            indexes.insert(listed.column_text(0));
        }
        std::set<std::string> expected = {"ix_attendance_events_employee_time",
                                          "ix_used_qr_tokens_employee_id",
                                          "ix_audit_log_actor_user_id",
                                          "ix_audit_log_created_actor"};
        // Four names above and the seven dropped ones make eleven. The comparison is exact, so a
        // leftover index fails just as a missing one does.
        expected.insert(dropped_by_0024.begin(), dropped_by_0024.end());
        EXPECT_EQ(indexes, expected);

        struct Read
        {
            const char* sql;
            const char* index;
            // False where a sort is tolerated; the plan is then checked for its index and nothing
            // more.
            bool in_index_order;
        };
        // The reads of the intake, the marking state, the employee's removal check and the audit list.
        const Read reads[] = {
            {"SELECT id, event_id, occurred_at FROM attendance_events WHERE employee_id = 1 "
             "ORDER BY occurred_at DESC, id DESC LIMIT 1",
             "ix_attendance_events_employee_time",
             true},
            {"SELECT count(*) FROM attendance_events WHERE employee_id = 1",
             "ix_attendance_events_employee_time",
             true},
            {"SELECT id, token_id FROM attendance_events WHERE event_id = 'e'",
             "sqlite_autoindex_attendance_events_1",
             true},
            {"SELECT 1 FROM used_qr_tokens WHERE token_id = 't'", "sqlite_autoindex_used_qr_tokens_1", true},
            {"SELECT count(*) FROM used_qr_tokens WHERE employee_id = 1", "ix_used_qr_tokens_employee_id", true},
            {"SELECT audit_log.id, users.full_name FROM audit_log LEFT OUTER JOIN users ON users.id = "
             "audit_log.actor_user_id ORDER BY audit_log.created_at DESC, audit_log.id DESC LIMIT 5",
             "ix_audit_log_created_actor",
             false},
        };
        for (const auto& read : reads) {
            SCOPED_TRACE(read.sql);
            const std::string details = plan_details(connection, read.sql);
            // Matches both USING INDEX and USING COVERING INDEX, so here a read may still go to
            // the table for other columns.
            EXPECT_THAT(details, HasSubstr(std::string("INDEX ") + read.index));
            if (read.in_index_order) {
                EXPECT_THAT(details, Not(HasSubstr("TEMP B-TREE")));
            }
        }
    }
}

} // namespace
} // namespace velmora::persistence
