/*
 * Sets up a test database and the objects that write attendance data to it, then gives tests short
 * helpers to seed, act and read back. The seeding helpers insert rows with plain SQL and hand back
 * rowids, which the later calls take as employee ids. append goes through the event writer,
 * project calls the projection directly, and result reads the stored row in a session of its own.
 * The writer and the workflow store share one session factory and one projection, so their effects
 * show up in the same database.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "manual_clock.h"
#include "test_database.h"
#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/adjustment_workflow_store.h"
#include "velmora/persistence/attendance_event_writer.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/session.h"
#include "velmora/persistence/unit_of_work.h"

namespace velmora::test {

inline domain::LocalDate day(int year, int month, int d)
{
    return domain::make_date(year, month, d);
}

// Minute and second default to zero, so at(2026, 12, 1, 9) is 09:00:00 on that day.
inline domain::LocalDateTime at(int year, int month, int d, int hour, int minute = 0, int second = 0)
{
    return domain::make_date_time(year, month, d, hour, minute, second);
}

/// A schedule row as the projection reads it.
struct ScheduleShape
{
    // The defaults run from 08:00 to 17:00, nine hours, less a 60 minute break: 480 minutes
    // remain. A test overrides just the fields it is about.
    domain::LocalTime check_in{8, 0, 0, 0};
    domain::LocalTime check_out{17, 0, 0, 0};
    int break_minutes = 60;
    int tolerance_minutes = 5;
    bool apply_overtime = false;
    bool allow_overnight = false;
};

/// A migrated database with the three write paths over it; the projection's clock counts its reads.
class WritePathsTest : public ::testing::Test
{
protected:
    // Members are built in the order they are declared, and the later ones take the earlier ones
    // as arguments: the factory comes from the database, the writers from the factory and the
    // projection. Moving one above what it needs would use an object that does not exist yet.
    TestDatabase m_database;
    persistence::SessionFactory m_factory = m_database.session_factory();
    int m_schedule_count = 0;
    // Kept as a member so a test can reach the same clock the projection holds. It starts at 09:00
    // and the workflow store's own clock at 10:00, so a stored time tells which of the two it came
    // from.
    std::shared_ptr<ManualClock> m_projection_clock = std::make_shared<ManualClock>(at(2026, 12, 1, 9));
    persistence::AttendanceProjectionWriter m_projection{m_projection_clock};
    persistence::AttendanceEventWriter m_writer{persistence::make_unit_of_work_factory(m_factory), m_projection, m_factory};
    persistence::AdjustmentWorkflowStore m_workflow{persistence::make_unit_of_work_factory(m_factory),
                                                    m_projection,
                                                    std::make_shared<ManualClock>(at(2026, 12, 1, 10))};

    // The code goes into the text column employee_id, but the value returned is the integer rowid.
    // The other helpers expect that rowid, not the code.
    std::int64_t add_employee(const std::string& code, std::optional<int> workdays = std::nullopt)
    {
        return m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO employees (employee_id, full_name, document_id, position, "
                            "schedule_free_workdays_per_week, is_active) VALUES (?, ?, '1', 'Operario', ?, 1)",
                            code,
                            "Empleado " + code,
                            workdays);
            // SQLite keeps the last rowid per connection, so it is read from the same session that
            // did the insert.
            return session.last_insert_rowid();
        });
    }

    std::int64_t add_user(const std::string& username)
    {
        return m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO users (username, full_name, password_hash, role, permissions_json, "
                            "is_active) VALUES (?, ?, 'hash', 'SUPERVISOR', '{}', 1)",
                            username,
                            "Usuario " + username);
            return session.last_insert_rowid();
        });
    }

    // Each call creates a new schedule and assigns it, so two employees never share one through
    // this helper. The counter in the name gives \"Horario 1\", then \"Horario 2\". The active
    // weekdays are fixed in the SQL as 0 to 4, so a test that needs 5 or 6 cannot get them from
    // the shape.
    void assign_schedule(std::int64_t employee_id, const ScheduleShape& shape, const domain::LocalDate& starts_on)
    {
        m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO work_schedules (name, expected_check_in, expected_check_out, "
                            "expected_break_minutes, lateness_tolerance_minutes, apply_overtime, "
                            "active_weekdays_json, allow_overnight, allow_multiple_breaks, is_active) "
                            "VALUES (?, ?, ?, ?, ?, ?, '[0,1,2,3,4]', ?, 0, 1)",
                            "Horario " + std::to_string(++m_schedule_count),
                            domain::format_time(shape.check_in),
                            domain::format_time(shape.check_out),
                            shape.break_minutes,
                            shape.tolerance_minutes,
                            shape.apply_overtime,
                            shape.allow_overnight);
            // Must be read before the assignment is inserted, since that insert replaces the last
            // rowid.
            const auto schedule_id = session.last_insert_rowid();
            session.execute("INSERT INTO employee_schedule_assignments (employee_id, schedule_id, starts_on, "
                            "is_active) VALUES (?, ?, ?, 1)",
                            employee_id,
                            schedule_id,
                            starts_on);
        });
    }

    // A second call with the same key overwrites the value instead of failing, so a test may
    // change a setting halfway.
    void set_setting(const std::string& key, const std::string& value)
    {
        m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO app_settings (key, value) VALUES (?, ?) "
                            "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                            key,
                            value);
        });
    }

    /// A marking stored without projection or audit, as an import of old data would leave it.
    std::int64_t insert_marking(std::int64_t employee_id, const domain::LocalDateTime& time, domain::EventType type)
    {
        // The event writer is bypassed, so this call computes no result for the day; a test calls
        // project() when it wants one.
        return m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO raw_events (employee_id, event_time, event_type, method) "
                            "VALUES (?, ?, ?, 'MANUAL')",
                            employee_id,
                            time,
                            domain::to_text(type));
            return session.last_insert_rowid();
        });
    }

    persistence::AppendedRawEvent
    append(std::int64_t employee_id, const domain::LocalDateTime& time, domain::EventType type)
    {
        // Three fields are filled in; the rest of the request keeps its defaults.
        persistence::AppendRawEventRequest request;
        request.employee_id = employee_id;
        request.event_time = time;
        request.event_type = type;
        return m_writer.append(request);
    }

    // Returns what the projection reports, while result() returns what is stored. Comparing the
    // two shows whether the row was saved as reported.
    std::optional<persistence::AttendanceResult> project(std::int64_t employee_id, const domain::LocalDate& date)
    {
        return m_factory.write(
            [&](persistence::Session& session) { return m_projection.project_day(session, employee_id, date); });
    }

    std::optional<persistence::AttendanceResult> result(std::int64_t employee_id, const domain::LocalDate& date)
    {
        auto session = m_factory.open();
        auto row = session.query("SELECT " + std::string(persistence::kAttendanceResultColumns) +
                                     " FROM attendance_results WHERE employee_id = ? AND work_date = ?",
                                 employee_id,
                                 date);
        // No row means the day has no stored result, which a test can tell apart from a result
        // full of zeros.
        if (!row.step()) {
            return std::nullopt;
        }
        return persistence::read_attendance_result(row);
    }

    std::int64_t count(const std::string& table_and_filter)
    {
        return count_rows(m_factory, table_and_filter);
    }

    /// Audit rows of one action, oldest first.
    std::vector<persistence::AuditLog> audit(const std::string& action)
    {
        return audit_rows(m_factory, action);
    }
};

} // namespace velmora::test
