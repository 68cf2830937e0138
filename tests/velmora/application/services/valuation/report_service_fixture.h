/*
 * Gives each test a report service wired to real repositories and settings over one temporary
 * database, plus the helpers that store what the report reads back. Helpers write employees,
 * wages, schedules, markings, adjustments and day results; cycles() then asks the service for the
 * rows to check. Markings and day results are separate records, and work() writes both so that
 * they agree. The database is shared by all cases inside one test, so cases can be kept apart by
 * giving each its own employee.
 */
#pragma once

#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "raw_marking_seed.h"
#include "test_database.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/attendance_cycle_row_json.h"
#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/holiday_calendar.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/schedule_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::application::report_test {

using domain::EventType;
using domain::LocalDate;
using domain::LocalDateTime;
using domain::make_date_time;

// The text must be a time that parses, such as "08:00", because the result is used without a
// check. The date comes from the caller, so a shift past midnight needs the next day for its
// check-out.
inline LocalDateTime at(const LocalDate& day, const char* hh_mm)
{
    const auto time = domain::parse_time(hh_mm);
    return domain::combine(day, *time);
}

/// A report service over a migrated temporary database with the seeded settings and a paused clock on
/// 2026-04-01 10:00, with builders for employees, schedules, markings, corrections and day results.
class ReportServiceTest : public ::testing::Test
{
protected:
    ReportServiceTest()
    {
        // Defaults go in before a test stores anything, so wages and negotiation records are added
        // on top of them.
        m_settings.bootstrap_defaults();
        // The March days used by the tests lie before this instant, so an open shift there is not
        // cut off at the current time. Pausing keeps the instant fixed while a test runs.
        m_clock->set_datetime(make_date_time(2026, 4, 1, 10, 0));
        m_clock->set_paused(true);
    }

    // Leaving out the wage stores none for the employee, and the report then values the work from
    // its defaults. Leaving out the start date stores an employee without a contract start.
    std::int64_t add_employee(const std::string& name,
                              std::optional<double> monthly_wage = std::nullopt,
                              std::optional<LocalDate> starts_on = std::nullopt)
    {
        persistence::EmployeeValues values;
        // Codes run E-1, E-2 and so on within one test and double as the document id, so employees
        // sharing a name still differ.
        values.employee_id = "E-" + std::to_string(++m_codes);
        values.full_name = name;
        values.document_id = values.employee_id;
        values.employment_starts_on = starts_on;
        const std::int64_t id = m_employees.create(values, std::nullopt).id;
        if (monthly_wage) {
            // Wages of all employees live in one setting, so the current set is read, extended and
            // written back whole. Saving a new set with just this employee would drop the wages
            // stored before.
            EmployeeWages wages = m_settings.get_employee_monthly_wages();
            wages.set(id, *monthly_wage);
            m_settings.set_employee_monthly_wages(wages, std::nullopt);
        }
        return id;
    }

    // The planned minutes of a day are the span less the break: 08:00 to 17:00 with 60 minutes of
    // break plans 480.
    std::int64_t add_schedule(const std::string& name, const char* check_in, const char* check_out, int break_minutes)
    {
        persistence::WorkScheduleValues values;
        values.name = name;
        values.expected_check_in = *domain::parse_time(check_in);
        values.expected_check_out = *domain::parse_time(check_out);
        values.expected_break_minutes = break_minutes;
        values.apply_overtime = true;
        return m_schedules.create(values, std::nullopt).id;
    }

    // Stores the marking alone. A day that should return report rows also needs a day result,
    // which work() adds. The returned id is what adjust() takes as its target.
    std::int64_t mark(std::int64_t employee, const LocalDateTime& when, EventType type)
    {
        return test::seed_raw_marking(m_db.session_factory(), employee, when, type).id;
    }

    /// An applied correction or void of a stored marking, as the correction workflow leaves it.
    void adjust(std::int64_t employee, std::int64_t event_id, const char* adjustment_type, const std::string& new_value)
    {
        // The row is inserted directly as already applied, so no approval step runs. Work date,
        // reason and approval time are fixed; employee, type, target event and the JSON in
        // new_value tell adjustments apart.
        m_db.session_factory().write([&](persistence::Session& session) {
            session.execute(
                "INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                "new_value, reason, status, approved_at) "
                "VALUES (?, '2026-03-13', ?, ?, ?, 'Marcacion por error', 'APPLIED', '2026-03-20 08:00:00')",
                employee,
                adjustment_type,
                event_id,
                new_value);
        });
    }

    /// A work day with its markings: check-in, optional break, check-out (none for an open shift).
    void work(std::int64_t employee,
              const LocalDate& day,
              const LocalDateTime& check_in,
              std::optional<LocalDateTime> check_out,
              std::optional<std::int64_t> schedule_id = std::nullopt,
              std::optional<std::pair<LocalDateTime, LocalDateTime>> pause = std::nullopt)
    {
        mark(employee, check_in, EventType::CHECK_IN);
        if (pause) {
            mark(employee, pause->first, EventType::BREAK_START);
            mark(employee, pause->second, EventType::BREAK_END);
        }
        if (check_out) {
            mark(employee, *check_out, EventType::CHECK_OUT);
        }
        // The day result is filed under the given day even when the check-out falls on the next
        // date, which keeps an overnight shift on the day it began.
        persistence::AttendanceResultValues values;
        values.schedule_id = schedule_id;
        values.first_check_in = check_in;
        values.last_check_out = check_out;
        // Two for a closed shift and one for an open one; break markings do not change the number.
        values.source_event_count = check_out ? 2 : 1;
        m_results.upsert(employee, day, values);
    }

    // Both ends of the range are included, so passing the same day twice returns that day. Without
    // an employee the rows of everyone in the range come back.
    std::vector<AttendanceCycleRow>
    cycles(const LocalDate& from, const LocalDate& to, std::optional<std::int64_t> employee = std::nullopt)
    {
        return m_report.get_attendance_cycles(from, to, employee);
    }

    // Members are built in the order they are declared, and those below take earlier ones as
    // constructor arguments. The database has to stay first, and the report service after
    // everything it is given.
    test::TestDatabase m_db;
    persistence::AuditRepository m_audit_repository{m_db.session_factory()};
    AuditService m_audit{m_audit_repository};
    persistence::SettingsRepository m_settings_repository{m_db.session_factory(), m_db.folder()};
    SettingsService m_settings{m_settings_repository, m_audit};
    persistence::EmployeeRepository m_employees{m_db.session_factory()};
    persistence::ScheduleRepository m_schedules{m_db.session_factory()};
    persistence::AssignmentRepository m_assignments{m_db.session_factory()};
    persistence::RawEventRepository m_raw_events{m_db.session_factory()};
    persistence::AttendanceResultRepository m_results{m_db.session_factory()};
    persistence::AdjustmentRepository m_adjustments{m_db.session_factory()};
    // Shared with the report service, so the time set in the constructor body also reaches the
    // service built before it ran.
    std::shared_ptr<AppClock> m_clock = std::make_shared<AppClock>(true);
    ReportService m_report{m_results, m_raw_events, m_adjustments, m_assignments, m_employees, m_settings, {}, m_clock};
    int m_codes = 0;
};

} // namespace velmora::application::report_test
