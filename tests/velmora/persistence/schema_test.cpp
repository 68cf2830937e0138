/*
 * Checks the database schema by running SQL against a real SQLite file and looking at what the
 * database itself accepts, fills in or refuses. The fixture creates the schema and a small set of
 * linked rows, and the tests then work through one open session. They cover the declared tables,
 * the append-only markings, uniqueness, column defaults, required times and foreign keys.
 * Statements are raw SQL so that the rules are shown to live in the tables, without help from
 * repository code.
 */
#include "velmora/persistence/schema.h"

#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "temp_dir.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/database_runtime.h"

namespace velmora::persistence {
namespace {

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A new database after create_schema, with one user, two employees, a schedule, a marking and a day result.
class SchemaTest : public ::testing::Test
{
protected:
    // The order matters: the runtime must be started before the schema is created, and the session
    // is opened on the finished schema. The rows follow their references, so users, employees and
    // the schedule go in before the marking and the day result that point at employee 1.
    SchemaTest()
        : m_runtime("sqlite:///" + (m_dir.path() / "attendance.db").string(), install_schema)
    {
        m_runtime.start();
        m_runtime.create_schema();
        m_session.emplace(m_runtime.session_factory().open());
        db().execute_script(R"sql(
INSERT INTO users (id, username, full_name, password_hash, role, permissions_json, is_active)
    VALUES (1, 'admin', 'Ana', 'x', 'SUPERVISOR', '{}', 1);
INSERT INTO employees (id, employee_id, full_name, document_id, position, is_active)
    VALUES (1, 'E1', 'Uno', '1', 'Cajero', 1), (2, 'E2', 'Dos', '2', 'Cajero', 1);
INSERT INTO work_schedules (id, name, expected_check_in, expected_check_out, expected_break_minutes,
    lateness_tolerance_minutes, apply_overtime, active_weekdays_json, allow_overnight, allow_multiple_breaks, is_active)
    VALUES (1, 'Oficina', '08:00:00', '17:00:00', 60, 5, 0, '[0,1,2,3,4]', 0, 0, 1);
INSERT INTO raw_events (id, employee_id, event_time, event_type, method)
    VALUES (1, 1, '2024-03-04 08:00:00', 'CHECK_IN', 'MANUAL');
INSERT INTO attendance_results (id, employee_id, work_date, worked_minutes, break_minutes, lateness_minutes,
    overtime_minutes, status, source_event_count, processor_version)
    VALUES (1, 1, '2024-03-04', 0, 0, 0, 0, 'INCOMPLETE', 1, '1.0.0');
)sql");
    }

    // The one session serves every statement of a test, so a transaction begun through it also
    // covers the statements that follow.
    Connection& db()
    {
        return m_session->connection();
    }

    // Returns the first column of the first row as text, whatever its stored type. A query without
    // rows is reported as a failure together with its SQL.
    std::string text_of(const std::string& sql)
    {
        auto statement = db().query(sql);
        EXPECT_TRUE(statement.step()) << sql;
        return statement.column_text(0);
    }

    // Members are destroyed in reverse order, so the session closes first, then the runtime, and
    // the folder goes last. Declared later, the folder would not exist yet when the runtime takes
    // its path.
    test::TempDir m_dir;
    DatabaseRuntime m_runtime;
    // Optional because a session can only be opened in the constructor body, after the schema is
    // in place.
    std::optional<Session> m_session;
};

// Compares the declared list with the tables really present, so a declaration that create_schema
// does not carry out fails here.
TEST_F(SchemaTest, DeclaresEveryTable)
{
    std::set<std::string> declared;
    for (const auto& table : declared_tables()) {
        // The set drops repeats, so the count below is of distinct names: a table declared twice
        // would not make up for a missing one.
        declared.insert(std::string(table.name));
        EXPECT_TRUE(table_exists(db(), table.name)) << table.name;
    }
    EXPECT_EQ(declared.size(), 27u);
    // Adding or removing a column or a table means updating these counts.
    EXPECT_EQ(table_columns(db(), "attendance_results").size(), 15u);
    EXPECT_EQ(table_columns(db(), "employees").size(), 17u);
    // An unknown table gives an empty list and no error, so an empty result can stand for "not
    // there".
    EXPECT_TRUE(table_columns(db(), "no_such_table").empty());
    // The stored CREATE text is searched because SQLite's uniqueness errors name the columns and
    // not the constraint, so a lost or changed constraint name would not show in them.
    EXPECT_NE(text_of("SELECT sql FROM sqlite_master WHERE name = 'attendance_results'")
                  .find("CONSTRAINT uq_attendance_employee_date UNIQUE (employee_id, work_date)"),
              std::string::npos);
}

// A stored marking can be neither changed nor removed, whether a statement picks one row or the
// whole table.
TEST_F(SchemaTest, RawEventsAreAppendOnly)
{
    for (const char* sql : {"UPDATE raw_events SET observation = 'x' WHERE id = 1",
                            "DELETE FROM raw_events WHERE id = 1",
                            "DELETE FROM raw_events"}) {
        SCOPED_TRACE(sql);
        // The full text is compared, so a refusal for some other reason, such as a foreign key,
        // does not pass as this rule.
        EXPECT_THAT([&] { db().execute(sql); },
                    ThrowsMessage<persistence::DatabaseIntegrityError>(StrEq("raw_events are append-only")));
    }
    // Joins the row count and the observation into one text. "1-" means one row whose observation
    // is still NULL; an update that got through would give "1x", a delete "0-".
    EXPECT_EQ(text_of("SELECT COUNT(*) || ifnull(observation, '-') FROM raw_events"), "1-");
}

// Each case stores two rows; the second either fits beside the first or breaks the named uniqueness rule.
TEST_F(SchemaTest, UniquenessRules)
{
    // The pairs that fit mark the edges of each rule. SQLite treats NULLs in a unique index as
    // different from each other, so rows without a reference, device, request or route can repeat
    // freely.
    struct Case
    {
        // Shown in the trace when a case fails; it has no effect on the SQL.
        const char* name;
        const char* first;
        // Differs from the first row in what the rule ignores. The second day result has 9 worked
        // minutes instead of 0 and still clashes, because only employee and date count. Where a
        // table has its own key, as with events e1 and e2, the keys differ so that the tested
        // column alone can clash.
        const char* second;
        const char* failure; // empty when both rows fit
    };
    // clang-format off
    const Case cases[] = {
        {"uq_attendance_employee_date",
         "INSERT INTO attendance_results (employee_id, work_date, worked_minutes, break_minutes, lateness_minutes, overtime_minutes, status, source_event_count, processor_version) VALUES (2, '2024-03-05', 0, 0, 0, 0, 'COMPLETE', 0, '1.0.0')",
         "INSERT INTO attendance_results (employee_id, work_date, worked_minutes, break_minutes, lateness_minutes, overtime_minutes, status, source_event_count, processor_version) VALUES (2, '2024-03-05', 9, 0, 0, 0, 'COMPLETE', 0, '1.0.0')",
         "UNIQUE constraint failed: attendance_results.employee_id, attendance_results.work_date"},
        {"same employee, another day",
         "INSERT INTO attendance_results (employee_id, work_date, worked_minutes, break_minutes, lateness_minutes, overtime_minutes, status, source_event_count, processor_version) VALUES (2, '2024-03-06', 0, 0, 0, 0, 'COMPLETE', 0, '1.0.0')",
         "INSERT INTO attendance_results (employee_id, work_date, worked_minutes, break_minutes, lateness_minutes, overtime_minutes, status, source_event_count, processor_version) VALUES (2, '2024-03-07', 0, 0, 0, 0, 'COMPLETE', 0, '1.0.0')",
         ""},
        {"device delivery reference",
         "INSERT INTO raw_events (employee_id, event_time, event_type, method, source_device_id, external_ref) VALUES (1, '2024-03-04 12:00:00', 'BREAK_START', 'KIOSK_QR', 'dev', 'r1')",
         "INSERT INTO raw_events (employee_id, event_time, event_type, method, source_device_id, external_ref) VALUES (1, '2024-03-04 12:00:01', 'BREAK_START', 'KIOSK_QR', 'dev', 'r1')",
         "UNIQUE constraint failed: raw_events.source_device_id, raw_events.external_ref"},
        {"marking without reference",
         "INSERT INTO raw_events (employee_id, event_time, event_type, method, source_device_id) VALUES (1, '2024-03-04 12:00:00', 'BREAK_START', 'KIOSK_QR', 'dev')",
         "INSERT INTO raw_events (employee_id, event_time, event_type, method, source_device_id) VALUES (1, '2024-03-04 12:00:01', 'BREAK_START', 'KIOSK_QR', 'dev')",
         ""},
        {"marking without device",
         "INSERT INTO raw_events (employee_id, event_time, event_type, method, external_ref) VALUES (1, '2024-03-04 12:00:00', 'BREAK_START', 'MANUAL', 'r1')",
         "INSERT INTO raw_events (employee_id, event_time, event_type, method, external_ref) VALUES (1, '2024-03-04 12:00:01', 'BREAK_START', 'MANUAL', 'r1')",
         ""},
        {"adjustments of one request",
         "INSERT INTO attendance_adjustment_requests (id, employee_id, work_date, target_raw_event_id, request_kind, reason, status) VALUES (7, 1, '2024-03-04', 1, 'VOID', 'r', 'APPROVED'); INSERT INTO adjustments (request_id, employee_id, work_date, adjustment_type, reason, status) VALUES (7, 1, '2024-03-04', 'EVENT_VOID', 'r', 'APPLIED')",
         "INSERT INTO adjustments (request_id, employee_id, work_date, adjustment_type, reason, status) VALUES (7, 1, '2024-03-04', 'EVENT_VOID', 'r', 'APPLIED')",
         "UNIQUE constraint failed: adjustments.request_id"},
        {"adjustments without request",
         "INSERT INTO adjustments (employee_id, work_date, adjustment_type, reason, status) VALUES (1, '2024-03-04', 'NOTE', 'r', 'PENDING')",
         "INSERT INTO adjustments (employee_id, work_date, adjustment_type, reason, status) VALUES (1, '2024-03-04', 'NOTE', 'r', 'PENDING')",
         ""},
        {"relay route",
         "INSERT INTO attendance_devices (device_id, device_kind, public_key_pem, relay_route_id, status) VALUES ('d1', 'ANDROID', 'k', 'route', 'ACTIVE')",
         "INSERT INTO attendance_devices (device_id, device_kind, public_key_pem, relay_route_id, status) VALUES ('d2', 'ANDROID', 'k', 'route', 'ACTIVE')",
         "UNIQUE constraint failed: attendance_devices.relay_route_id"},
        {"devices without route",
         "INSERT INTO attendance_devices (device_id, device_kind, public_key_pem, status) VALUES ('d1', 'MOBILE', 'k', 'ACTIVE')",
         "INSERT INTO attendance_devices (device_id, device_kind, public_key_pem, status) VALUES ('d2', 'MOBILE', 'k', 'ACTIVE')",
         ""},
        {"burnt token",
         "INSERT INTO used_qr_tokens (token_id, device_id, employee_id, used_at) VALUES ('t1', 'd1', 1, '2024-03-04 13:00:00')",
         "INSERT INTO used_qr_tokens (token_id, device_id, employee_id, used_at) VALUES ('t1', 'd2', 2, '2024-03-04 13:00:01')",
         "UNIQUE constraint failed: used_qr_tokens.token_id"},
        {"mobile marking token",
         "INSERT INTO attendance_events (event_id, employee_id, event_type, occurred_at, received_at, source, device_id, branch_id, token_id, is_offline, anomaly_status, metadata_json) VALUES ('e1', 1, 'CLOCK_IN', '2024-03-04 13:00:00', '2024-03-04 13:00:00', 'MOBILE_QR', 'd1', 'b', 't1', 0, 'NONE', '{}')",
         "INSERT INTO attendance_events (event_id, employee_id, event_type, occurred_at, received_at, source, device_id, branch_id, token_id, is_offline, anomaly_status, metadata_json) VALUES ('e2', 1, 'CLOCK_IN', '2024-03-04 13:00:00', '2024-03-04 13:00:00', 'MOBILE_QR', 'd1', 'b', 't1', 0, 'NONE', '{}')",
         "UNIQUE constraint failed: attendance_events.token_id"},
        {"challenge nonce",
         "INSERT INTO device_challenges (challenge_id, nonce, station_id, branch_id, issued_at, expires_at) VALUES ('c1', 'n', 's', 'b', '2024-03-04 13:00:00', '2024-03-04 13:01:00')",
         "INSERT INTO device_challenges (challenge_id, nonce, station_id, branch_id, issued_at, expires_at) VALUES ('c2', 'n', 's', 'b', '2024-03-04 13:00:00', '2024-03-04 13:01:00')",
         "UNIQUE constraint failed: device_challenges.nonce"},
        {"one second factor per user",
         "INSERT INTO user_mfa_credentials (user_id, encrypted_secret, enabled, recovery_codes_json, enrolled_at) VALUES (1, 's', 0, '[]', '2024-03-04 13:00:00')",
         "INSERT INTO user_mfa_credentials (user_id, encrypted_secret, enabled, recovery_codes_json, enrolled_at) VALUES (1, 't', 0, '[]', '2024-03-04 13:00:00')",
         "UNIQUE constraint failed: user_mfa_credentials.user_id"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in a transaction that is rolled back, so cases can reuse keys such as d1
        // or t1 and do not see each other's rows.
        db().begin();
        // Run as a script because the first part may hold several statements: the adjustment case
        // stores a request and then its first adjustment. This part must succeed, since an error
        // here is not caught.
        db().execute_script(c.first);
        // Comparing the whole message proves which columns clashed. When both rows fit there is no
        // message, which matches the empty expected text.
        EXPECT_EQ(test::message_of<persistence::DatabaseIntegrityError>([&] { db().execute(c.second); }), c.failure);
        db().rollback();
    }
}

// The inserts leave columns out on purpose, so the values read back can only come from the table
// definitions.
TEST_F(SchemaTest, DatabaseDefaultsAndRequiredTimes)
{
    // No gender is given; the first query below reads what the database put there.
    db().execute("INSERT INTO users (id, username, full_name, password_hash, role, permissions_json, is_active) "
                 "VALUES (2, 'oper', 'Oscar', 'x', 'OPERADOR', '{}', 1)");
    // The Sunday weekday is left out here for the same reason.
    db().execute("INSERT INTO employee_schedule_assignments (employee_id, schedule_id, starts_on, is_active) "
                 "VALUES (1, 1, '2024-03-04', 1)");
    struct Default
    {
        const char* sql;
        const char* value;
    };
    // Since values are read as text, a stored '6' and a stored 6 would look alike; typeof tells
    // them apart. The creation time changes with each run, so only its length is checked:
    // "2024-03-04 08:00:00" has 19 characters.
    const Default defaults[] = {
        {"SELECT gender FROM users WHERE id = 2", "NO_DEFINIDO"},
        {"SELECT document_type || ' ' || observed_sunday_mode FROM employees WHERE id = 1", "GEN dynamic"},
        {"SELECT observed_sunday_weekday FROM employee_schedule_assignments", "6"},
        {"SELECT typeof(observed_sunday_weekday) FROM employee_schedule_assignments", "integer"},
        {"SELECT length(created_at) FROM raw_events", "19"},
    };
    for (const auto& d : defaults) {
        SCOPED_TRACE(d.sql);
        EXPECT_EQ(text_of(d.sql), d.value);
    }

    // Login-security and central-link times have no database default.
    for (const char* sql : {
             "INSERT INTO login_attempts (username, failure_count) VALUES ('a', 1)",
             "INSERT INTO sessions (session_id, token_hash, user_id, expires_at, last_seen_at) VALUES ('s', 'h', 1, "
             "'2024-01-01', '2024-01-01')",
             "INSERT INTO user_mfa_credentials (user_id, encrypted_secret, enabled, recovery_codes_json) VALUES (1, "
             "'s', 0, '[]')",
             "INSERT INTO password_reset_tokens (token_hash, user_id, expires_at) VALUES ('h', 1, '2024-01-01')",
             "INSERT INTO central_control_messages (message_id, severity, title, body, requires_ack, created_at, "
             "active) VALUES ('m', 'INFO', 't', 'b', 0, '2024-01-01', 1)",
             "INSERT INTO work_locations (branch_id, latitude, longitude, radius_meters, max_accuracy_meters, "
             "enabled) VALUES ('b', 1, 1, 1, 1, 1)",
         }) {
        SCOPED_TRACE(sql);
        // SQLite ends this message with the table and column, which differ per statement, so only
        // the common beginning is matched.
        EXPECT_THAT([&] { db().execute(sql); },
                    ThrowsMessage<persistence::DatabaseIntegrityError>(HasSubstr("NOT NULL constraint failed")));
    }
}

// Foreign keys guard both directions: a row in use cannot be deleted, and a row cannot point at
// something that does not exist.
TEST_F(SchemaTest, ReferencedRowsCannotBeDeleted)
{
    // Gives employee 2 and the schedule a reference; the fixture alone has none to either.
    db().execute("INSERT INTO employee_schedule_assignments (employee_id, schedule_id, starts_on, is_active) "
                 "VALUES (2, 1, '2024-03-04', 1)");
    // Makes user 1 the creator of an employee, so that deleting the user would leave a dangling
    // reference.
    db().execute("UPDATE employees SET created_by = 1 WHERE id = 2");
    // Employee 1 has a marking and a result, employee 2 an assignment, the schedule is assigned, the user is named.
    for (const char* sql : {"DELETE FROM employees WHERE id = 1",
                            "DELETE FROM employees WHERE id = 2",
                            "DELETE FROM work_schedules WHERE id = 1",
                            "DELETE FROM users WHERE id = 1"}) {
        SCOPED_TRACE(sql);
        // A refused delete changes nothing, so the rows are intact for the next statement in the
        // loop. Only the error type is checked, as SQLite's foreign key message does not say which
        // table is involved.
        EXPECT_THROW(db().execute(sql), persistence::DatabaseIntegrityError);
    }
    // The other direction: no employee has id 99, so the marking is refused on insert.
    EXPECT_THROW(db().execute("INSERT INTO raw_events (employee_id, event_time, event_type, method) "
                              "VALUES (99, '2024-03-04 08:00:00', 'CHECK_IN', 'MANUAL')"),
                 persistence::DatabaseIntegrityError);
}

} // namespace
} // namespace velmora::persistence
