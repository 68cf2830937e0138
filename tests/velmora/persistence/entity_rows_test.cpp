/*
 * Checks that rows read from a migrated SQLite file turn into entities with the right types. The
 * readers take columns by position, so one test ties each column list to the real order of its
 * table, and the others select through those lists and read the result back. The fixture stores
 * rows whose text forms, NULLs and omitted columns put the conversions to work, including one
 * event type that must be refused.
 */
#include "velmora/persistence/entity_rows.h"

#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/runner.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {
namespace {

// Builds the schema in two steps, declared tables and then migrations, before inserting, so the
// rows meet the final layout. Users and employees go in ahead of the events that refer to them.
class EntityRowsTest : public ::testing::Test
{
protected:
    EntityRowsTest()
        : m_db(m_dir.path() / "attendance.db")
    {
        create_declared_tables(m_db);
        run_migrations(m_db);
        // The values are picked for their form: times with and without seconds, timestamps with
        // and without a fraction, a NULL threshold, and a second event whose type is in lower
        // case.
        m_db.execute_script(R"sql(
INSERT INTO users (id, username, full_name, password_hash, role, permissions_json, is_active, created_at, updated_at)
    VALUES (1, 'admin', 'Ana', 'x', 'SUPERVISOR', '{}', 1, '2024-03-01 10:00:00', '2024-03-01 10:00:00.250000');
INSERT INTO employees (id, employee_id, full_name, document_id, position, employment_starts_on, is_active)
    VALUES (5, 'E5', 'Eva', '55', 'Cajera', '2024-01-15', 1);
INSERT INTO work_schedules (id, name, expected_check_in, expected_check_out, expected_break_minutes,
    lateness_tolerance_minutes, apply_overtime, active_weekdays_json, allow_overnight, allow_multiple_breaks,
    alert_threshold_minutes, is_active)
    VALUES (1, 'Noche', '22:00:00', '06:00', 30, 5, 1, '[0,1,2,3,4]', 1, 0, NULL, 1);
INSERT INTO raw_events (id, employee_id, event_time, event_type, method, registered_by, source_device_id)
    VALUES (9, 5, '2024-03-04 22:01:02.000300', 'CHECK_IN', 'KIOSK_QR', 1, 'station-1');
INSERT INTO raw_events (id, employee_id, event_time, event_type, method)
    VALUES (10, 5, '2024-03-05 06:00:00', 'check_out', 'MANUAL');
)sql");
    }

    test::TempDir m_dir;
    // Declared after the directory, since its file lies inside it and the connection has to close
    // first.
    Connection m_db;
};

TEST_F(EntityRowsTest, ColumnListsMatchTheDeclaredTables)
{
    struct Case
    {
        const char* table;
        std::string_view columns;
    };
    const Case cases[] = {
        {"users", kUserColumns},
        {"employees", kEmployeeColumns},
        {"work_schedules", kWorkScheduleColumns},
        {"employee_schedule_assignments", kEmployeeScheduleAssignmentColumns},
        {"raw_events", kRawEventColumns},
        {"attendance_results", kAttendanceResultColumns},
        {"adjustments", kAdjustmentColumns},
        {"attendance_adjustment_requests", kAttendanceAdjustmentRequestColumns},
        {"employee_leave_periods", kEmployeeLeavePeriodColumns},
        {"audit_log", kAuditLogColumns},
        {"app_settings", kAppSettingColumns},
        {"installation_identity", kInstallationIdentityColumns},
        {"attendance_devices", kAttendanceDeviceColumns},
        {"device_activation_codes", kDeviceActivationCodeColumns},
        {"central_control_messages", kCentralControlMessageColumns},
        {"available_updates", kAvailableUpdateColumns},
        {"control_state_receipt", kControlStateReceiptColumns},
        {"used_recovery_grants", kUsedRecoveryGrantColumns},
        {"device_challenges", kDeviceChallengeColumns},
        {"used_qr_tokens", kUsedQrTokenColumns},
        {"attendance_events", kImmutableAttendanceEventColumns},
        {"sync_queue", kSyncQueueItemColumns},
        {"login_attempts", kLoginAttemptColumns},
        {"sessions", kUserSessionColumns},
        {"user_mfa_credentials", kUserMfaCredentialColumns},
        {"password_reset_tokens", kPasswordResetTokenColumns},
        {"work_locations", kBranchGeofenceColumns},
    };
    // Forces a newly declared table to get an entry above; without this count it would go
    // unchecked.
    EXPECT_EQ(std::size(cases), declared_tables().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // Rebuilds the list from the table itself as "id, username, ...", in table order. A
        // swapped pair fails here, where a positional reader would otherwise put one column's
        // value into another field.
        std::string joined;
        for (const auto& column : table_columns(m_db, c.table)) {
            joined += (joined.empty() ? "" : ", ") + column;
        }
        EXPECT_EQ(joined, c.columns);
    }
}

TEST_F(EntityRowsTest, ReadsJoinedRowsWithTheirTypes)
{
    // Both tables have id and employee_id, so each list needs its alias. The join goes through
    // employees.id, here 5, and not through the text code 'E5'.
    const std::string sql = "SELECT " + qualify_columns(kRawEventColumns, "r") + ", " +
                            qualify_columns(kEmployeeColumns, "e") +
                            " FROM raw_events r JOIN employees e ON e.id = r.employee_id WHERE r.id = ?";
    auto row = m_db.query(sql, 9);
    ASSERT_TRUE(row.step());
    RawEvent event = read_raw_event(row);
    // The employee's columns follow the event's in the select, so reading starts at the number of
    // event columns.
    event.employee = read_employee(row, column_count_of(kRawEventColumns));

    EXPECT_EQ(event.id, 9);
    // The stored fraction .000300 is 300 microseconds; dropping its leading zeros would give
    // 300000.
    EXPECT_EQ(event.event_time, domain::make_date_time(2024, 3, 4, 22, 1, 2, 300));
    EXPECT_EQ(event.event_type, domain::EventType::CHECK_IN);
    EXPECT_EQ(event.method, domain::EventMethod::KIOSK_QR);
    EXPECT_EQ(event.registered_by, 1);
    EXPECT_EQ(event.source_device_id, "station-1");
    EXPECT_FALSE(event.external_ref.has_value());
    EXPECT_FALSE(event.observation.has_value());
    ASSERT_TRUE(event.employee.has_value());
    EXPECT_EQ(event.employee->employee_id, "E5");
    // The insert names no document_type, so this is the value a row gets by default.
    EXPECT_EQ(event.employee->document_type, "GEN");
    EXPECT_EQ(event.employee->employment_starts_on, domain::make_date(2024, 1, 15));
    EXPECT_FALSE(event.employee->employment_ends_on.has_value());

    auto schedules = m_db.query("SELECT " + std::string(kWorkScheduleColumns) + " FROM work_schedules");
    ASSERT_TRUE(schedules.step());
    const WorkSchedule schedule = read_work_schedule(schedules);
    EXPECT_EQ(schedule.expected_check_in, (domain::LocalTime{22, 0, 0, 0}));
    // Stored as '06:00' without seconds, which read as zero.
    EXPECT_EQ(schedule.expected_check_out, (domain::LocalTime{6, 0, 0, 0}));
    EXPECT_TRUE(schedule.apply_overtime);
    EXPECT_TRUE(schedule.allow_overnight);
    EXPECT_FALSE(schedule.alert_threshold_minutes.has_value());

    auto users = m_db.query("SELECT " + std::string(kUserColumns) + " FROM users");
    ASSERT_TRUE(users.step());
    // The fraction .250000 comes back as 250000 microseconds.
    EXPECT_EQ(read_user(users).updated_at, domain::make_date_time(2024, 3, 1, 10, 0, 0, 250000));
}

// Row 10 holds 'check_out' in lower case. Reading it must throw instead of settling on some
// default event type.
TEST_F(EntityRowsTest, StoredTextThatNamesNoMemberFails)
{
    auto row = m_db.query("SELECT " + std::string(kRawEventColumns) + " FROM raw_events WHERE id = 10");
    ASSERT_TRUE(row.step());
    EXPECT_THROW(read_raw_event(row), domain::ValueError);
}

} // namespace
} // namespace velmora::persistence
