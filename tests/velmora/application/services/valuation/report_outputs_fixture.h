/*
 * Builds the world a report test runs in: repositories and services over one temporary database,
 * plus helpers that store employees, schedules, markings, day results, voids and compensation
 * claims. Tests call the helpers to seed data and then ask m_report, which is given the same
 * repositories. Leave periods are the exception: they stay in the m_leave_periods vector and reach
 * the report through a callback set in the constructor. Employees and schedules come first, since
 * the other helpers take the ids they return.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "manual_clock.h"
#include "people_seed.h"
#include "raw_marking_seed.h"
#include "test_database.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/attendance_cycle_row_json.h"
#include "velmora/application/services/valuation/cycle_summary_json.h"
#include "velmora/application/services/valuation/overtime_negotiation_bucket.h"
#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/event_annotations.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/schedule_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::test {

inline domain::LocalDateTime at(const domain::LocalDate& day, int hour, int minute = 0)
{
    return domain::make_date_time(day.year, day.month, day.day, hour, minute);
}

/// A report service over a migrated temporary database, with the seeded settings, a paused clock on 2026-04-01 10:00
/// and builders for employees, markings and day results.
class ReportOutputsFixture : public ::testing::Test
{
protected:
    // Default settings are stored before a test body runs, so reports find them. The callback
    // captures this and reads m_leave_periods when it is called, so a test may add periods after
    // construction.
    ReportOutputsFixture()
    {
        m_settings.bootstrap_defaults();
        m_report.attach_report_outputs(
            m_audit,
            [this](std::int64_t employee_id, const domain::LocalDate& from_date, const domain::LocalDate& to_date) {
                std::vector<application::LeavePeriodRecord> periods;
                for (const auto& period : m_leave_periods) {
                    // Both ends are inclusive: a leave from the 10th to the 12th matches a range
                    // from the 12th to the 20th, because 10 <= 20 and 12 >= 12.
                    if (period.employee_id == employee_id && period.effective_starts_on <= to_date &&
                        period.effective_ends_on >= from_date) {
                        periods.push_back(period);
                    }
                }
                return periods;
            });
    }

    std::int64_t add_employee(const std::string& name, const std::string& code, bool fixed_sunday = false)
    {
        persistence::EmployeeValues values;
        values.employee_id = code;
        values.full_name = name;
        values.document_id = "D-" + code;
        if (fixed_sunday) {
            // Weekdays count from Monday as 0, so 6 is Sunday.
            values.observed_sunday_mode = "fixed";
            values.observed_sunday_fixed_weekday = 6;
        }
        return m_employees.create(values, std::nullopt).id;
    }

    std::int64_t add_schedule(const std::string& name, const char* active_weekdays_json = "[0,1,2,3,4]")
    {
        persistence::WorkScheduleValues values;
        values.name = name;
        // 08:00 to 17:00 is 540 minutes, less 60 of break: 480 expected minutes of work.
        values.expected_check_in = {8, 0, 0, 0};
        values.expected_check_out = {17, 0, 0, 0};
        values.expected_break_minutes = 60;
        values.apply_overtime = true;
        values.active_weekdays_json = active_weekdays_json;
        return m_schedules.create(values, std::nullopt).id;
    }

    // Stores a raw marking only, without a day result, and returns its id so that void_marking can
    // target it. An observation is built only for an emergency marking; otherwise none is passed.
    std::int64_t
    mark(std::int64_t employee, const domain::LocalDateTime& when, domain::EventType type, bool emergency = false)
    {
        const auto observation = emergency ? domain::build_event_observation(std::nullopt, type, true) : std::nullopt;
        return test::seed_raw_marking(m_db.session_factory(), employee, when, type, domain::EventMethod::MANUAL, observation).id;
    }

    /// A closed cycle with its stored day result (on the check-in date).
    void work(std::int64_t employee,
              const domain::LocalDateTime& check_in,
              const domain::LocalDateTime& check_out,
              std::optional<std::int64_t> schedule_id = std::nullopt)
    {
        // The day result goes under the check-in date even when the check-out falls on the next
        // day: a shift from 22:00 on the 9th to 06:00 is stored on the 9th. Worked minutes are not
        // set here.
        mark(employee, check_in, domain::EventType::CHECK_IN);
        mark(employee, check_out, domain::EventType::CHECK_OUT);
        persistence::AttendanceResultValues values;
        values.schedule_id = schedule_id;
        values.first_check_in = check_in;
        values.last_check_out = check_out;
        values.source_event_count = 2;
        m_results.upsert(employee, check_in.date, values);
    }

    /// A check-in without check-out, with its stored day result.
    void open_shift(std::int64_t employee, const domain::LocalDateTime& check_in)
    {
        mark(employee, check_in, domain::EventType::CHECK_IN);
        persistence::AttendanceResultValues values;
        // last_check_out stays unset, which is what tells this result from the one work stores.
        values.first_check_in = check_in;
        values.source_event_count = 1;
        m_results.upsert(employee, check_in.date, values);
    }

    /// An applied void of a stored marking, as the correction workflow leaves it.
    void void_marking(std::int64_t employee, std::int64_t event_id, const domain::LocalDate& work_date)
    {
        // The raw marking stays in its table; the void is a separate adjustments row pointing at
        // it. The row is inserted directly as APPLIED with an approval time, so no request or
        // approval step runs. The bound values must keep the order of the placeholders: employee,
        // date, event id.
        m_db.session_factory().write([&](persistence::Session& session) {
            session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                            "new_value, reason, status, approved_at) "
                            "VALUES (?, ?, 'EVENT_VOID', ?, '{}', 'Marcacion por error', 'APPLIED', "
                            "'2026-03-20 08:00:00')",
                            employee,
                            domain::format_date(work_date),
                            event_id);
        });
    }

    /// Claimed compensation minutes of one day, stored in the employee's negotiation record of that week.
    void claim(std::int64_t employee, const domain::LocalDate& day, std::int64_t minutes)
    {
        application::OvertimeNegotiationRecords records(m_settings);
        // The week's record is loaded, changed and saved whole, so claims of other days survive. A
        // second claim for the same day replaces the first.
        auto bucket = records.load_overtime_negotiation_bucket(employee, day);
        bucket.weekly_compensation_claim_minutes[domain::format_date(day)] = domain::Json{{"HED", minutes}};
        records.save_overtime_negotiation_bucket(employee, day, bucket, std::nullopt);
    }

    std::vector<persistence::AuditLog> audits(const std::string& action) const
    {
        return audit_rows(m_db.session_factory(), action);
    }

    // Members are built in declaration order and destroyed in reverse, so the database comes first
    // and m_report last, after everything it is given.
    TestDatabase m_db;
    persistence::AuditRepository m_audit_repository{m_db.session_factory()};
    application::AuditService m_audit{m_audit_repository};
    persistence::SettingsRepository m_settings_repository{m_db.session_factory(), m_db.folder()};
    application::SettingsService m_settings{m_settings_repository, m_audit};
    persistence::EmployeeRepository m_employees{m_db.session_factory()};
    persistence::ScheduleRepository m_schedules{m_db.session_factory()};
    persistence::AssignmentRepository m_assignments{m_db.session_factory()};
    persistence::RawEventRepository m_raw_events{m_db.session_factory()};
    persistence::AttendanceResultRepository m_results{m_db.session_factory()};
    persistence::AdjustmentRepository m_adjustments{m_db.session_factory()};
    // Shared with m_report, so the service and the test look at one clock object.
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>(domain::make_date_time(2026, 4, 1, 10, 0));
    std::vector<application::LeavePeriodRecord> m_leave_periods;
    application::ReportService m_report{
        m_results, m_raw_events, m_adjustments, m_assignments, m_employees, m_settings, {}, m_clock};
};

} // namespace velmora::test
