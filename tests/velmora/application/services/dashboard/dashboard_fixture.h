/*
 * Builds the world the dashboard tests run in: a test database, repositories over its session
 * factory, and services over those repositories, wired by member initialisers. Tests first add
 * employees, schedules and wages, then store markings and day results, and finally ask the
 * dashboard service about them. Markings and day results are stored separately, and nothing here
 * derives one from the other, so a test has to keep the two consistent. Time comes from one shared
 * manual clock that a test can move at any point.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "manual_clock.h"
#include "raw_marking_seed.h"
#include "test_database.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/dashboard/dashboard_summary_json.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/dashboard_read_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/schedule_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::application {

/// A migrated database with the real repositories, settings, report and dashboard services, and a manual clock at
/// Tuesday 2026-08-04 15:30 (weekly limit 42 h, so a schedule-free six-day plan is 420 minutes a day).
class DashboardTest : public ::testing::Test
{
protected:
    // The body runs after every member initialiser, so the clock is set when the repositories and
    // services already hold it. That works because they were handed the same shared pointer, and
    // it is also why a derived fixture or a test can move the time later.
    DashboardTest()
    {
        m_settings.bootstrap_defaults();
        m_clock->set_local(at({2026, 8, 4}, 15, 30));
    }

    static domain::LocalDateTime at(const domain::LocalDate& day, int hour, int minute = 0)
    {
        return domain::make_date_time(day.year, day.month, day.day, hour, minute);
    }

    // The returned id is the database key that the other helpers take, not the "E-1", "E-2" code.
    // The code doubles as document id, so two employees never share either value, even when their
    // names are equal.
    std::int64_t add_employee(const std::string& name, const std::string& mode = "dynamic")
    {
        persistence::EmployeeValues values;
        values.employee_id = "E-" + std::to_string(++m_codes);
        values.full_name = name;
        values.document_id = values.employee_id;
        values.position = "Operario";
        values.observed_sunday_mode = mode;
        return m_employees.create(values, std::nullopt).id;
    }

    /// A day schedule that pays overtime past its plan.
    std::int64_t add_schedule(const std::string& name, int check_in_hour, int check_out_hour, int check_out_minute = 0)
    {
        persistence::WorkScheduleValues values;
        values.name = name;
        values.expected_check_in = {check_in_hour, 0, 0, 0};
        values.expected_check_out = {check_out_hour, check_out_minute, 0, 0};
        // With no break to deduct, the planned time is the whole span between the two hours: 8 to
        // 17 gives 540 minutes.
        values.expected_break_minutes = 0;
        values.apply_overtime = true;
        // All seven weekdays are active, so the schedule fits whatever date a test picks.
        values.active_weekdays_json = "[0,1,2,3,4,5,6]";
        return m_schedules.create(values, std::nullopt).id;
    }

    // Reads the whole wage map, changes one entry and writes the map back, so wages set earlier
    // for other employees survive.
    void set_wage(std::int64_t employee, double monthly_wage)
    {
        application::EmployeeWages wages = m_settings.get_employee_monthly_wages();
        wages.set(employee, monthly_wage);
        m_settings.set_employee_monthly_wages(wages, std::nullopt);
    }

    // Stores the raw marking alone and leaves the day result untouched. The returned id is what a
    // later void or correction has to target.
    std::int64_t mark(std::int64_t employee, const domain::LocalDateTime& when, domain::EventType type)
    {
        return test::seed_raw_marking(m_db.session_factory(), employee, when, type).id;
    }

    /// An applied void of a stored marking, as the correction workflow leaves it.
    void void_marking(std::int64_t employee, std::int64_t event_id)
    {
        // The row is written with SQL, already in its applied state. The marking is tied to it by
        // the target id; the work date is a constant and need not match the marking's own day. The
        // new value is an empty object because a void replaces nothing.
        m_db.session_factory().write([&](persistence::Session& session) {
            session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                            "new_value, reason, status, approved_at) "
                            "VALUES (?, '2026-08-01', 'EVENT_VOID', ?, '{}', 'Marcacion por error', 'APPLIED', "
                            "'2026-08-01 08:00:00')",
                            employee,
                            event_id);
        });
    }

    /// The day result as the projection would store it: check-in, optional check-out.
    void result(std::int64_t employee,
                const domain::LocalDate& work_date,
                const domain::LocalDateTime& check_in,
                std::optional<domain::LocalDateTime> check_out,
                std::optional<std::int64_t> schedule_id = std::nullopt)
    {
        // Only the day result is written, without raw markings. The count and the status follow
        // from the check-out: with one, two events and COMPLETE; without, one event and
        // INCOMPLETE. A repeated call for the same employee and date updates that day instead of
        // adding a second one.
        persistence::AttendanceResultValues values;
        values.schedule_id = schedule_id;
        values.first_check_in = check_in;
        values.last_check_out = check_out;
        values.source_event_count = check_out ? 2 : 1;
        values.status = check_out ? domain::AttendanceStatus::COMPLETE : domain::AttendanceStatus::INCOMPLETE;
        m_results.upsert(employee, work_date, values);
    }

    /// Markings and day result of a shift.
    void work(std::int64_t employee,
              const domain::LocalDate& work_date,
              const domain::LocalDateTime& check_in,
              std::optional<domain::LocalDateTime> check_out,
              std::optional<std::int64_t> schedule_id = std::nullopt)
    {
        // The same times go into the markings and into the day result, so readers of either source
        // see the same shift. An open shift gets no check-out marking.
        mark(employee, check_in, domain::EventType::CHECK_IN);
        if (check_out) {
            mark(employee, *check_out, domain::EventType::CHECK_OUT);
        }
        result(employee, work_date, check_in, check_out, schedule_id);
    }

    void enable_negotiation()
    {
        m_settings.set_bool("overtime_negotiation_enabled", true, std::nullopt);
    }

    /// The hours row of one employee in a summary (fails the test when absent).
    static domain::Json hours_of(const domain::Json& summary, std::int64_t employee)
    {
        // The row is returned as a copy. ADD_FAILURE marks the test failed without leaving it, so
        // the caller carries on with an empty object, and later checks on its fields may fail as
        // well.
        for (const auto& row : summary["hours_by_employee"]) {
            if (row["employee_id"] == employee) {
                return row;
            }
        }
        ADD_FAILURE() << "no hours row for employee " << employee;
        return domain::Json::object();
    }

    // The counter is a running total that also includes the set-up work, so compare two readings
    // taken around the call under test rather than one absolute number.
    std::int64_t connection_checkouts()
    {
        return m_db.runtime().metrics_snapshot().at("connection_checkouts_total");
    }

    // Members are constructed in the order of declaration and destroyed in reverse. Each one below
    // uses some declared above it, and the database comes first so that it outlives them all;
    // reordering would hand out members that are not built yet.
    test::TestDatabase m_db;
    persistence::AuditRepository m_audit_repository{m_db.session_factory()};
    AuditService m_audit{m_audit_repository};
    persistence::SettingsRepository m_settings_repository{m_db.session_factory(), m_db.folder()};
    SettingsService m_settings{m_settings_repository, m_audit};
    persistence::EmployeeRepository m_employees{m_db.session_factory()};
    persistence::ScheduleRepository m_schedules{m_db.session_factory()};
    persistence::AssignmentRepository m_assignments{m_db.session_factory()};
    persistence::RawEventRepository m_raw_events{m_db.session_factory()};
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
    persistence::AttendanceResultRepository m_results{m_db.session_factory(), m_clock};
    persistence::AdjustmentRepository m_adjustments{m_db.session_factory()};
    persistence::DashboardReadRepository m_reads{m_db.session_factory()};
    ReportService m_report{m_results, m_raw_events, m_adjustments, m_assignments, m_employees, m_settings, {}, m_clock};
    // The report service is passed by address, so it has to stay declared above this member.
    DashboardService m_dashboard{
        m_employees, m_raw_events, m_results, m_settings, &m_report, m_clock, {}, m_adjustments, m_reads};
    int m_codes = 0;
};

} // namespace velmora::application
