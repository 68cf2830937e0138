/*
 * Exercises the report service against a real test database: markings, schedules, wages and
 * adjustments are stored first, then the attendance cycles it returns are checked for minutes,
 * overtime, segments and money. The fixture owns the database, repositories, settings and a paused
 * clock shared with the service, and its helpers write the input rows. Two broad tests compare
 * whole calls as text, one against stored lines and one against filtered rows of a company call.
 * The others trace small cases by hand, so that each expected figure can be recomputed from the
 * shift times, the hourly value and the rates. Input has to be stored before the call that reads
 * it.
 */
#include "velmora/application/services/valuation/report_service.h"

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
#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/domain/holiday_calendar.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/schedule_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::application {
namespace {

using domain::EventType;
using domain::LocalDate;
using domain::LocalDateTime;
using domain::make_date_time;

// Joins a date with a clock time written as "HH:MM". The parse result is dereferenced at once, so
// callers must pass a valid literal.
LocalDateTime at(const LocalDate& day, const char* hh_mm)
{
    const auto time = domain::parse_time(hh_mm);
    return domain::combine(day, *time);
}

// Computed once with per-employee and per-week reads of the observed Sunday; see CompanyMonthKeepsItsValuation.
// clang-format off
const char* const kCompanyMonth =
    "E-2 2026-03-25 #1 w486 o6 wo0 [ 234S 252S ] $116,236.22\n"
    "E-3 2026-03-25 #1 w510 o70 wo0 [ 114N 360N 36 ] $95,250.00\n"
    "E-1 2026-03-25 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-24 #1 w479 o0 wo0 [ 241 238 ] $63,536.63\n"
    "E-3 2026-03-24 #1 w510 o70 wo0 [ 121N 360N 29 ] $95,727.27\n"
    "E-1 2026-03-24 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-23 #1 w472 o0 wo0 [ 248H 224H ] $112,694.61\n"
    "E-3 2026-03-23 #1 w510 o70 wo0 [ 128NH 360N 22 ] $110,168.18\n"
    "E-1 2026-03-23 #1 w520 o80 wo0 [ 520H ] $159,333.33\n"
    "E-4 2026-03-22 #1 w728 o288 wo0 [ 720 8N ] $106,646.03\n"
    "E-1 2026-03-22 #1 w520 o80 wo480 [ 520 ] $106,666.67\n"
    "E-4 2026-03-21 #1 w721 o281 wo0 [ 720 1N ] $105,021.14\n"
    "E-1 2026-03-21 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-20 #1 w474 o0 wo0 [ 246 228 ] $62,873.41\n"
    "E-3 2026-03-20 #1 w510 o70 wo0 [ 126N 360N 24 ] $96,068.18\n"
    "E-1 2026-03-20 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-19 #1 w490 o10 wo0 [ 230 260 ] $65,327.33\n"
    "E-3 2026-03-19 #1 w510 o70 wo0 [ 110N 360N 40 ] $94,977.27\n"
    "E-1 2026-03-19 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-18 #1 w483 o3 wo0 [ 237S 246S ] $115,420.45\n"
    "E-3 2026-03-18 #1 w510 o70 wo0 [ 117N 360N 33 ] $95,454.55\n"
    "E-2 2026-03-17 #1 w476 o0 wo0 [ 244 232 ] $63,138.70\n"
    "E-3 2026-03-17 #1 w510 o70 wo0 [ 124N 360N 26 ] $95,931.82\n"
    "E-1 2026-03-17 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-16 #1 w492 o12 wo0 [ 228 264 ] $65,658.94\n"
    "E-3 2026-03-16 #1 w510 o70 wo0 [ 108N 360N 42 ] $94,840.91\n"
    "E-1 2026-03-16 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-4 2026-03-15 #1 w725 o285 wo0 [ 720 5N ] $105,949.65\n"
    "E-4 2026-03-14 #1 w718 o278 wo0 [ 718 ] $104,457.40\n"
    "E-1 2026-03-14 #1 w520 o80 wo480 [ 520 ] $106,666.67\n"
    "E-2 2026-03-13 #1 w494 o14 wo0 [ 226 268 ] $65,990.55\n"
    "E-3 2026-03-13 #1 w510 o70 wo0 [ 106N 360N 44 ] $94,704.55\n"
    "E-1 2026-03-13 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-12 #1 w487 o7 wo0 [ 233 254 ] $64,829.91\n"
    "E-3 2026-03-12 #1 w510 o70 wo0 [ 113N 360N 37 ] $95,181.82\n"
    "E-1 2026-03-12 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-11 #1 w480 o0 wo0 [ 240S 240S ] $114,604.69\n"
    "E-3 2026-03-11 #1 w510 o70 wo0 [ 120N 360N 30 ] $95,659.09\n"
    "E-1 2026-03-11 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-10 #1 w473 o0 wo0 [ 247 226 ] $62,740.76\n"
    "E-3 2026-03-10 #1 w510 o70 wo0 [ 127N 360N 23 ] $96,136.36\n"
    "E-1 2026-03-10 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-09 #1 w489 o9 wo0 [ 231 258 ] $65,161.52\n"
    "E-3 2026-03-09 #1 w510 o70 wo0 [ 111N 360N 39 ] $95,045.45\n"
    "E-1 2026-03-09 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-4 2026-03-08 #1 w722 o282 wo0 [ 720 2N ] $105,253.27\n"
    "E-4 2026-03-07 #1 w715 o275 wo0 [ 715 ] $103,959.98\n"
    "E-1 2026-03-07 #1 w520 o80 wo480 [ 520 ] $106,666.67\n"
    "E-2 2026-03-06 #1 w491 o11 wo0 [ 229 262 ] $65,493.13\n"
    "E-3 2026-03-06 #1 w510 o70 wo0 [ 109N 360N 41 ] $94,909.09\n"
    "E-1 2026-03-06 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-05 #1 w484 o4 wo0 [ 236 248 ] $64,332.49\n"
    "E-3 2026-03-05 #1 w510 o70 wo0 [ 116N 360N 34 ] $95,386.36\n"
    "E-1 2026-03-05 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-04 #1 w477 o0 wo0 [ 243S 234S ] $113,888.41\n"
    "E-3 2026-03-04 #1 w510 o70 wo0 [ 123N 360N 27 ] $95,863.64\n"
    "E-1 2026-03-04 #1 w520 o80 wo0 [ 520 ] $90,000.00\n";
// clang-format on

class ReportServiceTest : public ::testing::Test
{
protected:
    // The paused clock stands at 10:00 on 1 April 2026, after the March shifts of the tests, so
    // results do not depend on the day or the speed of the run.
    ReportServiceTest()
    {
        // Defaults must be in place before any test reads settings: wages, hour limits and the
        // hourly value of employees without a wage all come from there.
        m_settings.bootstrap_defaults();
        m_clock->set_datetime(make_date_time(2026, 4, 1, 10, 0));
        m_clock->set_paused(true);
    }

    // Creates an employee and returns the database id. The wage is not part of the employee row;
    // it goes into the settings map, and leaving it out makes the valuation fall back to the value
    // the settings give.
    std::int64_t add_employee(const std::string& name,
                              std::optional<double> monthly_wage = std::nullopt,
                              std::optional<LocalDate> starts_on = std::nullopt)
    {
        persistence::EmployeeValues values;
        // The counter is raised before use, so codes follow creation order from E-1. The stored
        // company lines rely on this: the first employee added there has to be E-1.
        values.employee_id = "E-" + std::to_string(++m_codes);
        values.full_name = name;
        values.document_id = values.employee_id;
        values.employment_starts_on = starts_on;
        const std::int64_t id = m_employees.create(values, std::nullopt).id;
        if (monthly_wage) {
            // The whole map is read, extended and written back, which keeps the wages of employees
            // added earlier. Its keys are employee ids as text.
            domain::Json wages = m_settings.get_employee_monthly_wages();
            wages[std::to_string(id)] = *monthly_wage;
            m_settings.set_employee_monthly_wages(wages, std::nullopt);
        }
        return id;
    }

    // Returns the id of a schedule with overtime switched on. Planned minutes follow from the
    // times less the break: 08:00 to 17:00 with 60 minutes plans 480.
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

    // Stores a single raw marking and returns its id, which a later adjustment needs as its
    // target. It writes no attendance result; work() does both.
    std::int64_t mark(std::int64_t employee, const LocalDateTime& when, EventType type)
    {
        return test::seed_raw_marking(m_db.session_factory(), employee, when, type).id;
    }

    /// An applied correction or void of a stored marking, as the correction workflow leaves it.
    void adjust(std::int64_t employee, std::int64_t event_id, const char* adjustment_type, const std::string& new_value)
    {
        // Inserted with plain SQL, already in status APPLIED. The row is tied to its marking by
        // target_raw_event_id, while work_date is the same literal whatever day the marking has.
        // new_value is JSON and holds the corrected fields, for example event_time.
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
        // Markings are written in the order in which they happen, with the break between check-in
        // and check-out.
        mark(employee, check_in, EventType::CHECK_IN);
        if (pause) {
            mark(employee, pause->first, EventType::BREAK_START);
            mark(employee, pause->second, EventType::BREAK_END);
        }
        if (check_out) {
            mark(employee, *check_out, EventType::CHECK_OUT);
        }
        // The result is filed under the work date, also when the check-out falls on the next day:
        // a shift from Wednesday 22:00 to Thursday 06:30 belongs to Wednesday.
        persistence::AttendanceResultValues values;
        values.schedule_id = schedule_id;
        values.first_check_in = check_in;
        values.last_check_out = check_out;
        // The break markings are not counted here, so a day with a pause still stores 2.
        values.source_event_count = check_out ? 2 : 1;
        m_results.upsert(employee, day, values);
    }

    // Shorthand for the call under test. Without an employee it covers the whole company; both
    // range ends are included, so passing the same day twice asks for one day.
    std::vector<AttendanceCycleRow>
    cycles(const LocalDate& from, const LocalDate& to, std::optional<std::int64_t> employee = std::nullopt)
    {
        return m_report.get_attendance_cycles(from, to, employee);
    }

    // Members are built in declaration order and destroyed in reverse. The database must stay
    // first because the repositories take its session factory, and the report service has to
    // follow everything its initializer names.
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
    // The service receives this same shared clock, so the time set later in the constructor body
    // also holds for the already built service.
    std::shared_ptr<AppClock> m_clock = std::make_shared<AppClock>(true);
    ReportService m_report{m_results, m_raw_events, m_adjustments, m_assignments, m_employees, m_settings, {}, m_clock};
    // Counts the employees created by this fixture; GoogleTest builds a new fixture for each test,
    // so codes start again at E-1.
    int m_codes = 0;
};

// Golden lines of a small company's valuation, as first computed with per-employee and per-week reads: the call
// starts and ends mid-week (days around it count towards the week and the inferred rest day), one employee has a
// fixed rest day, one a schedule, one works nights, one works weekends only; every one-employee call gives that
// employee's rows of the company call.
TEST_F(ReportServiceTest, CompanyMonthKeepsItsValuation)
{
    // Plans 480 minutes (nine hours less a 60 minute break). It is used for the second employee
    // alone, whose extra therefore starts above 480 and not above 440.
    const auto office = add_schedule("Oficina", "08:00", "17:00", 60);
    // Creation order fixes the codes E-1 to E-4 seen in the expected lines. Two employees have a
    // wage of their own and two rely on the fallback, so both sources of the hourly value are
    // covered.
    const std::int64_t p1 = add_employee("Persona Uno", 2200000.0);
    const std::int64_t p2 = add_employee("Persona Dos");
    const std::int64_t p3 = add_employee("Persona Tres", 1800000.0);
    const std::int64_t p4 = add_employee("Persona Cuatro");
    m_db.session_factory().write([&](persistence::Session& session) {
        // Weekdays count from Monday as 0, so 2 is Wednesday. That is why E-2 carries the S flag
        // on 4, 11, 18 and 25 March.
        session.execute("UPDATE employees SET observed_sunday_mode = 'fixed', observed_sunday_fixed_weekday = 2 "
                        "WHERE id = ?",
                        p2);
    });
    // Shifts are stored for the whole month although the call asks for 4 to 25 March, both
    // Wednesdays. The days outside the range are needed because they count towards the first and
    // last week.
    for (LocalDate day{2026, 3, 1}; day <= LocalDate{2026, 3, 31}; day = domain::add_days(day, 1)) {
        const int weekday = domain::weekday(day);
        // A repeatable shift of -8 to 14 minutes that varies with the day. On 4 March it is 28 %
        // 23 - 8 = -3, so E-2 works 07:57 to 12:00 and 13:00 to 16:54, which gives the segments
        // 243 and 234.
        const int jitter = (day.day * 7) % 23 - 8;
        const auto minute = [&](const LocalDate& on, int minutes) {
            return domain::combine(on, domain::LocalTime{minutes / 60, minutes % 60, 0, 0});
        };
        // Works Monday to Saturday, except that the third week swaps Wednesday for Sunday.
        const bool third_week = day >= LocalDate{2026, 3, 16} && day <= LocalDate{2026, 3, 22};
        // In the third week Wednesday is free and Sunday is worked. With a free day in that week
        // Sunday is no inferred rest day, so the line of E-1 for 22 March shows 520 without an R.
        if ((weekday <= 5 && !(third_week && weekday == 2)) || (third_week && weekday == 6)) {
            // Both ends move together, so this employee works 520 minutes each time, 80 above the
            // 440 target. Five such days make 2600; the sixth reaches 3120, which is 480 over the
            // weekly limit of 2640 and explains the wo480 lines.
            work(p1, day, minute(day, 480 + jitter), minute(day, 1000 + jitter));
        }
        // Only the check-out moves by twice the jitter, so the length varies around the planned
        // 480 minutes and some days have extra while others have none.
        if (weekday <= 4) {
            work(p2,
                 day,
                 minute(day, 480 + jitter),
                 minute(day, 1020 + 2 * jitter),
                 office,
                 std::make_pair(minute(day, 720), minute(day, 780)));
        }
        // Night shifts of 510 minutes that end on the next date. 31 March is left out because its
        // shift would end in April. On 25 March the jitter is 6, giving 114 minutes up to
        // midnight, 360 up to 06:00 and 36 after it.
        if (weekday <= 4 && day.day < 31) {
            const auto next = domain::add_days(day, 1);
            work(p3, day, minute(day, 1320 + jitter), minute(next, 390 + jitter));
        }
        // The planned end is 19:00, exactly where the night begins, so a positive jitter adds a
        // short night segment: 8 on 22 March gives "720 8N", while -2 on 14 March leaves a single
        // piece of 718.
        if (weekday >= 5) {
            work(p4, day, minute(day, 420), minute(day, 1140 + jitter));
        }
    }
    const LocalDate from{2026, 3, 4};
    const LocalDate to{2026, 3, 25};
    // Builds one line in the format of the expected text: code, date, cycle number, then worked
    // (w), daily overtime (o) and weekly overtime (wo) minutes. Each segment follows with its
    // flags: N night, R rest day, H holiday, S observed Sunday. The line ends with the estimated
    // compensation.
    const auto line = [](const AttendanceCycleRow& row) {
        std::string text = row.employee_code + " " + domain::format_date(row.work_date) + " #" +
                           std::to_string(row.cycle) + " w" + std::to_string(row.worked_minutes) + " o" +
                           std::to_string(row.overtime_minutes) + " wo" + std::to_string(row.weekly_overtime_minutes) +
                           " [";
        for (const auto& piece : row.segments) {
            text += " " + std::to_string(piece.minutes) + (piece.is_night ? "N" : "") + (piece.is_rest_day ? "R" : "") +
                    (piece.is_holiday ? "H" : "") + (piece.is_observed_sunday ? "S" : "");
        }
        return text + " ] " + row.valuation.estimated_compensation_display + "\n";
    };
    std::string company;
    for (const auto& row : cycles(from, to)) {
        company += line(row);
    }
    // Comparing one long string also checks the order of the rows: newest date first and, within a
    // date, by full name, which puts Dos before Tres before Uno.
    EXPECT_EQ(company, kCompanyMonth);
    // A call for one employee has to give the same lines in the same order as that employee's
    // share of the company call, so narrowing the query must not change what counts towards the
    // week.
    for (const auto employee : {p1, p2, p3, p4}) {
        SCOPED_TRACE(employee);
        std::string own;
        for (const auto& row : cycles(from, to, employee)) {
            own += line(row);
        }
        std::string expected;
        for (const auto& row : cycles(from, to)) {
            if (row.employee_id == employee) {
                expected += line(row);
            }
        }
        EXPECT_EQ(own, expected);
    }
}

// Valuing some employees only gives exactly their rows of the company call: random weeks of day and overnight
// shifts, open shifts, corrections and voids, random subsets.
TEST_F(ReportServiceTest, SomeEmployeesGetTheirRowsOfTheCompanyCall)
{
    // The fixed seed makes a run repeatable with one standard library. All draws below share this
    // engine, so adding or moving a single draw changes every later shift, adjustment and subset.
    std::mt19937 random(51);
    const auto office = add_schedule("Oficina", "08:00", "17:00", 60);
    std::vector<std::int64_t> staff;
    for (int index = 0; index < 6; ++index) {
        // Even positions get a wage (1,500,000, 1,700,000 and 1,900,000); odd ones use the
        // fallback, so each subset can mix both.
        staff.push_back(add_employee("Persona " + std::to_string(index),
                                     index % 2 == 0 ? std::optional<double>(1500000.0 + 100000.0 * index)
                                                    : std::nullopt));
    }
    m_db.session_factory().write([&](persistence::Session& session) {
        // One employee has a fixed observed day, Thursday, as weekdays count from Monday as 0. The
        // others keep the default mode.
        session.execute("UPDATE employees SET observed_sunday_mode = 'fixed', observed_sunday_fixed_weekday = 3 "
                        "WHERE id = ?",
                        staff[1]);
    });
    // Minutes after midnight: check-ins fall between 05:00 and 23:00 and shifts last 4 to 13
    // hours. The latest possible end is 2160, which is noon of the next day.
    std::uniform_int_distribution<int> start(300, 1380);
    std::uniform_int_distribution<int> length(240, 780);
    std::uniform_int_distribution<int> draw(0, 99);
    for (LocalDate day{2026, 3, 2}; day <= LocalDate{2026, 3, 22}; day = domain::add_days(day, 1)) {
        for (std::size_t index = 0; index < staff.size(); ++index) {
            // About a quarter of the days stay free, so some weeks have a day off and others do
            // not, which decides whether Sunday is inferred as the rest day.
            if (draw(random) < 25) {
                continue;
            }
            const int in = start(random);
            const int out = in + length(random);
            // Accepts minutes past midnight and moves the date on: 1500 becomes 01:00 of the next
            // day.
            const auto minute = [&](int minutes) {
                return domain::combine(domain::add_days(day, minutes / 1440),
                                       domain::LocalTime{(minutes % 1440) / 60, minutes % 60, 0, 0});
            };
            // About one shift in twenty gets no check-out.
            const bool open = draw(random) < 5;
            work(staff[index],
                 day,
                 minute(in),
                 open ? std::nullopt : std::optional<LocalDateTime>(minute(out)),
                 index == 2 && in < 600 ? std::optional<std::int64_t>(office) : std::nullopt);
        }
    }
    // Corrections and voids of random markings.
    std::vector<std::tuple<std::int64_t, std::int64_t, LocalDateTime>> markings;
    // The markings are copied out before any adjustment is written, so no write happens while the
    // query is still open. Ordering by id ties each later draw to the same marking on every run.
    m_db.session_factory().read([&](persistence::Session& session) {
        auto row = session.query("SELECT id, employee_id, event_time FROM raw_events ORDER BY id");
        while (row.step()) {
            markings.emplace_back(row.column_int64(0), row.column_int64(1), row.column_date_time(2));
        }
    });
    std::uniform_int_distribution<int> moved(-150, 150);
    for (const auto& [id, employee, time] : markings) {
        // Values 0 to 3 void the marking and 4 to 8 move it by up to 150 minutes either way; the
        // rest stay as they are. A void can leave a shift without its start or its end, so damaged
        // days are part of the comparison too.
        const int d = draw(random);
        if (d < 4) {
            adjust(employee, id, "EVENT_VOID", "{}");
        } else if (d < 9) {
            const auto corrected = domain::add_seconds(time, 60 * moved(random));
            adjust(employee, id, "EVENT_CORRECTION", "{\"event_time\": \"" + domain::format_storage(corrected) + "\"}");
        }
    }
    // Uses the employee id where the other test prints the code; the compensation text is included
    // so that a difference in money alone also fails.
    const auto line = [](const AttendanceCycleRow& row) {
        std::string text = std::to_string(row.employee_id) + " " + domain::format_date(row.work_date) + " #" +
                           std::to_string(row.cycle) + " w" + std::to_string(row.worked_minutes) + " o" +
                           std::to_string(row.overtime_minutes) + " wo" + std::to_string(row.weekly_overtime_minutes);
        for (const auto& piece : row.segments) {
            text += " " + std::to_string(piece.minutes) + (piece.is_night ? "N" : "") + (piece.is_rest_day ? "R" : "") +
                    (piece.is_holiday ? "H" : "") + (piece.is_observed_sunday ? "S" : "");
        }
        return text + " " + row.valuation.estimated_compensation_display + "\n";
    };
    const LocalDate from{2026, 3, 4};
    const LocalDate to{2026, 3, 19};
    // One company call serves as the reference for all rounds, because nothing is stored after
    // this point.
    const auto company = cycles(from, to);
    // Guards against an empty comparison. The range has 16 days for 6 employees, so about 72 of 96
    // possible shifts are expected before voids, well above 40.
    ASSERT_GT(company.size(), 40u);
    // Each employee joins a subset with a 40 percent chance. The subset may turn out empty; the
    // expected text is then empty as well, so an empty set must give no rows and must not be read
    // as the whole company.
    for (int round = 0; round < 8; ++round) {
        std::set<std::int64_t> some;
        for (const auto id : staff) {
            if (draw(random) < 40) {
                some.insert(id);
            }
        }
        SCOPED_TRACE(round);
        std::string expected;
        for (const auto& row : company) {
            if (some.contains(row.employee_id)) {
                expected += line(row);
            }
        }
        std::string own;
        for (const auto& row : m_report.get_attendance_cycles_of(from, to, some)) {
            own += line(row);
        }
        EXPECT_EQ(own, expected);
    }
}

// The valuation reads the weekly limit and the wage map once per call; what it derives must be what the settings
// service answers date by date, whatever is stored.
TEST_F(ReportServiceTest, RulesReadOnceAgreeWithTheSettingsService)
{
    // One employee with a stored wage and one without, so both ways to an hourly value are
    // compared.
    const std::int64_t own = add_employee("Con salario", 2600000.0);
    const std::int64_t plain = add_employee("Sin salario");
    struct Stored
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
    };
    // The variants build on each other, because nothing resets the settings between them. The last
    // one, for example, still runs with the unreadable cutover date and the 30 hours after the
    // cutover stored before it. Reordering them changes what each one tests.
    const Stored variants[] = {
        {"seeded defaults", {}},
        {"manual limit", {{"weekly_hours_limit", "40"}}},
        {"manual limit unreadable", {{"weekly_hours_limit", "cuarenta"}}},
        {"moved cutover and steps",
         {{"weekly_hours_limit", "0"},
          {"weekly_hours_cutover_date", "2025-03-01"},
          {"weekly_hours_before_cutover", "50"},
          {"weekly_hours_after_cutover", "30"}}},
        {"unreadable cutover, huge steps",
         {{"weekly_hours_cutover_date", "pronto"}, {"weekly_hours_before_cutover", "99999999999"}}},
        {"minimum wage", {{"minimum_monthly_wage", "1900000.5"}}},
    };
    // The dates stand on both sides of the steps: the days before and on 15 July, and 28 February
    // and 1 March 2025 around the cutover that one variant stores.
    const LocalDate dates[] = {{2023, 7, 14},
                               {2023, 7, 15},
                               {2024, 7, 15},
                               {2025, 2, 28},
                               {2025, 3, 1},
                               {2025, 7, 15},
                               {2026, 7, 14},
                               {2026, 7, 15},
                               {2027, 1, 1}};
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        for (const auto& [key, value] : variant.settings) {
            m_settings.set_str(key, value, std::nullopt);
        }
        // Both readers are built after the variant's settings are written, since they read them
        // once; built earlier, they would answer with the values of the previous variant.
        const WeeklyHoursLimits limits(m_settings);
        const HourlyBaseValues bases(m_settings);
        for (const auto& date : dates) {
            SCOPED_TRACE(domain::format_date(date));
            EXPECT_EQ(limits.at(date), m_settings.get_weekly_hours_limit(date));
            // The empty optional asks for the value without naming an employee, which has to agree
            // with the settings service as well.
            for (const std::optional<std::int64_t> employee : {std::optional<std::int64_t>(own),
                                                               std::optional<std::int64_t>(plain),
                                                               std::optional<std::int64_t>()}) {
                EXPECT_EQ(bases.at(date, employee), m_settings.get_hourly_base_value(date, employee));
            }
        }
    }
}

// The same shift from 20:00 to 22:00 is valued on two dates. Before the change one hour is night
// work, after it both are: 60 minutes at 35% of 7958.6591 give 2785.53, and 120 minutes give
// 5571.06.
TEST_F(ReportServiceTest, ValuesTwoEveningHoursByTheNightStartOfTheirDate)
{
    struct Case
    {
        const char* name;
        LocalDate day;
        std::int64_t regular_day;
        std::int64_t regular_night;
        double night_value;
        double estimated;
        const char* estimated_display;
    };
    const Case cases[] = {
        {"night starts at 21:00", {2025, 8, 4}, 60, 60, 2785.53, 18702.85, "$18,702.85"},
        {"night starts at 19:00 from 2025-12-25", {2025, 12, 26}, 0, 120, 5571.06, 21488.38, "$21,488.38"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new employee per case keeps the shifts of one case out of the week of another. Without
        // a wage or schedule, the hourly value comes from the settings and the daily target from
        // the weekly limit.
        const std::int64_t employee = add_employee(c.name);
        work(employee, c.day, at(c.day, "20:00"), at(c.day, "22:00"));

        const auto rows = cycles(c.day, c.day, employee);
        ASSERT_EQ(rows.size(), 1u);
        const domain::CycleValuation& v = rows[0].valuation;
        EXPECT_EQ(v.counts.regular_day, c.regular_day);
        EXPECT_EQ(v.counts.regular_night, c.regular_night);
        EXPECT_DOUBLE_EQ(v.hourly_base_value, 7958.6591);
        // Two hours at 7958.6591, rounded to cents. The base does not depend on where the night
        // begins; only the surcharge differs between the cases.
        EXPECT_DOUBLE_EQ(v.base_work_value, 15917.32);
        EXPECT_DOUBLE_EQ(v.concept_value(domain::SurchargeConcept::NIGHT).value, c.night_value);
        EXPECT_EQ(v.concept_value(domain::SurchargeConcept::NIGHT).rate_display, "35.00%");
        // Night work is the only surcharge here, so the total must equal it. The shift is closed,
        // so the confirmed amount below equals the estimate.
        EXPECT_DOUBLE_EQ(v.total_surcharge_value, c.night_value);
        EXPECT_DOUBLE_EQ(v.estimated_compensation_value, c.estimated);
        EXPECT_EQ(v.estimated_compensation_display, c.estimated_display);
        EXPECT_DOUBLE_EQ(v.confirmed_compensation_value, c.estimated);
        EXPECT_EQ(v.payment_timing, "En la nomina del siguiente periodo");
        EXPECT_EQ(v.valuation_status, "CONFIRMADO \u00b7 ciclo completo");
        EXPECT_EQ(to_json(rows[0])["valuation_status"], "CONFIRMADO \u00b7 ciclo completo");
    }
}

// A schedule-free employee earning 2,200,000 a month: 10,000 an hour at 44 h a week (2640 min), daily target
// 440 min. Monday 2026-03-23 is a public holiday, Sunday is the inferred rest day (every day was worked), night
// starts at 19:00 and the Sunday day rate is 0.80 (night 1.15, overtime day 1.05, overtime night 1.55).
TEST_F(ReportServiceTest, ValuesAHandComputedWeekMinuteByMinute)
{
    const std::int64_t employee = add_employee("Semana Completa", 2200000.0);
    const LocalDate monday{2026, 3, 23};
    // The figures for Monday hold only if the calendar knows this holiday, so the test stops here
    // instead of failing later on unexplained amounts.
    ASSERT_TRUE(domain::is_colombia_holiday(monday));
    const auto day = [&](int offset) {
        return domain::add_days(monday, offset);
    };
    work(employee, day(0), at(day(0), "08:00"), at(day(0), "16:00"));
    work(employee, day(1), at(day(1), "14:00"), at(day(1), "22:00"));
    // Runs into Thursday but belongs to Wednesday. Its last 70 of 510 minutes are extra, from
    // 05:20 to 06:30, so 40 of them are night minutes and 30 are day minutes.
    work(employee, day(2), at(day(2), "22:00"), at(day(3), "06:30"));
    // The second shift that touches Thursday. It is measured against Thursday's own target, so its
    // 360 minutes give no extra.
    work(employee, day(3), at(day(3), "14:00"), at(day(3), "20:00"));
    work(employee,
         day(4),
         at(day(4), "08:00"),
         at(day(4), "18:00"),
         std::nullopt,
         std::make_pair(at(day(4), "12:00"), at(day(4), "13:00")));
    work(employee, day(5), at(day(5), "08:00"), at(day(5), "16:00"));
    work(employee, day(6), at(day(6), "09:00"), at(day(6), "13:00"));

    // Expected figures per day, by offset from Monday. On Saturday 2370 minutes are already used,
    // so 270 remain of 2640 and 210 of the 480 worked are weekly extra. The 40 daily extra minutes
    // lie within those 210 and are not counted twice, so 270 stay regular. The surcharge is 210
    // minutes at 25% of 10,000 an hour, or 8,750.
    struct Expected
    {
        int offset;
        // overtime is measured against the daily target, weekly_overtime against the weekly limit.
        // Both can cover the same minutes, so their sum is not the number of extra minutes paid.
        // remaining stops at 0 once the limit is passed.
        std::int64_t worked, overtime, weekly_overtime, accumulated, remaining;
        domain::ValuedMinutes counts; // regular day/night, holiday day/night; overtime day/night, holiday day/night
        // base pays every worked minute once at the plain hourly value; surcharge holds just the
        // additions. For Tuesday that is 140 night minutes at 35% (8,166.67) and 40 extra night
        // minutes at 75% (5,000), together 13,166.67.
        double base, surcharge, estimated;
    };
    // clang-format off
    const Expected expected[] = {
        {0, 480,  40,   0,  480, 2160, {0,   0,   440, 0, 0,   0,  40,  0}, 80000.00, 65666.67, 145666.67},
        {1, 480,  40,   0,  960, 1680, {300, 140, 0,   0, 0,   40, 0,   0}, 80000.00, 13166.67,  93166.67},
        {2, 510,  70,   0, 1470, 1170, {0,   440, 0,   0, 30,  40, 0,   0}, 85000.00, 31916.67, 116916.67},
        {3, 360,   0,   0, 1830,  810, {300, 60,  0,   0, 0,   0,  0,   0}, 60000.00,  3500.00,  63500.00},
        {4, 540, 100,   0, 2370,  270, {440, 0,   0,   0, 100, 0,  0,   0}, 90000.00,  4166.67,  94166.67},
        {5, 480,  40, 210, 2850,    0, {270, 0,   0,   0, 210, 0,  0,   0}, 80000.00,  8750.00,  88750.00},
        {6, 240,   0, 240, 3090,    0, {0,   0,   0,   0, 0,   0,  240, 0}, 40000.00, 42000.00,  82000.00},
    };
    // clang-format on

    const auto check = [&](const std::vector<AttendanceCycleRow>& rows, int first_offset) {
        // The size is asserted first because the rows are indexed below. Inside a lambda a failed
        // assertion leaves the lambda and not the test, so the code after the call still runs.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(7 - first_offset));
        for (const auto& e : expected) {
            if (e.offset < first_offset) {
                continue;
            }
            SCOPED_TRACE(domain::format_date(day(e.offset)));
            // Newest work date first.
            const AttendanceCycleRow& row = rows[static_cast<std::size_t>(6 - e.offset)];
            ASSERT_EQ(row.work_date, day(e.offset));
            EXPECT_EQ(row.worked_minutes, e.worked);
            EXPECT_EQ(row.overtime_minutes, e.overtime);
            EXPECT_EQ(row.weekly_overtime_minutes, e.weekly_overtime);
            EXPECT_EQ(row.weekly_limit_minutes, 2640);
            EXPECT_EQ(row.weekly_worked_accumulated_minutes, e.accumulated);
            EXPECT_EQ(row.weekly_remaining_minutes, e.remaining);
            EXPECT_EQ(row.valuation.counts, e.counts);
            EXPECT_DOUBLE_EQ(row.valuation.hourly_base_value, 10000.0);
            EXPECT_DOUBLE_EQ(row.valuation.base_work_value, e.base);
            EXPECT_DOUBLE_EQ(row.valuation.total_surcharge_value, e.surcharge);
            EXPECT_DOUBLE_EQ(row.valuation.estimated_compensation_value, e.estimated);
        }
    };
    check(cycles(monday, day(6), employee), 0);
    // Starting on Thursday still counts Monday to Wednesday towards the weekly limit, without returning them.
    check(cycles(day(3), day(6), employee), 3);

    // Rows run from Sunday at index 0 to Monday at index 6.
    const auto rows = cycles(monday, day(6), employee);
    const domain::CycleValuation& holiday = rows[6].valuation;
    EXPECT_EQ(holiday.concept_value(domain::SurchargeConcept::RESTDAY).rate_display, "80.00%");
    // 440 minutes at 80% of 10,000 an hour. The other 40 minutes of the holiday shift are extra
    // and are paid at 105% instead, not on top of the 80%.
    EXPECT_DOUBLE_EQ(holiday.concept_value(domain::SurchargeConcept::RESTDAY).value, 58666.67);
    EXPECT_EQ(holiday.concept_value(domain::SurchargeConcept::OVERTIME_REST_DAY).rate_display, "105.00%");
    EXPECT_EQ(holiday.surcharge_summary,
              "Noche 0h 00m (0 min) @ 35.00% | Dom/Fest diurno 7h 20m (440 min) @ 0.00% | Dom/Fest nocturno 0h 00m "
              "(0 min) @ 0.00% | Extra 0h 40m (40 min)");
    const domain::CycleValuation& sunday = rows[0].valuation;
    // The weekly limit was used up on Saturday, so all four Sunday hours are extra: 4 x 10,000 x
    // 1.05.
    EXPECT_DOUBLE_EQ(sunday.concept_value(domain::SurchargeConcept::OVERTIME_SUNDAY_DAY).value, 42000.0);
    EXPECT_EQ(rows[0].weekly_overtime_display, "4h 00m (240 min)");
    // No midnight and no start or end of the night lies between 09:00 and 13:00, so the shift
    // stays in one piece.
    EXPECT_EQ(rows[0].segments.size(), 1u);
    EXPECT_TRUE(rows[0].segments[0].is_rest_day);
    // Index 4 is Wednesday. The shift is cut at midnight and at 06:00, where the night ends. The
    // start of the extra at 05:20 makes no cut: overtime shows in the counts, not in the segments.
    const auto& overnight = rows[4].segments;
    ASSERT_EQ(overnight.size(), 3u);
    EXPECT_EQ(overnight[1].start, at(day(3), "00:00"));
    EXPECT_EQ(overnight[2].start, at(day(3), "06:00"));
    EXPECT_FALSE(overnight[2].is_night);
}

// Five shifts in a week whose limit drops from 44 to 42 hours on Wednesday. The running count goes
// on across the change, while each cycle is compared with the limit of its own date, so Friday's
// 2600 minutes exceed 2520 by 80.
TEST_F(ReportServiceTest, MeasuresEachCycleAgainstTheWeeklyLimitOfItsDate)
{
    const std::int64_t employee = add_employee("Cambio De Limite");
    // The plan of 06:00 to 16:00 without a break equals the full shift of 600 minutes. This keeps
    // daily overtime at zero, so any extra can come from the weekly limit alone.
    persistence::WorkScheduleValues values;
    values.name = "Sin extras diarias";
    values.expected_check_in = {6, 0};
    values.expected_check_out = {16, 0};
    values.expected_break_minutes = 0;
    const std::int64_t schedule = m_schedules.create(values, std::nullopt).id;

    const LocalDate monday{2026, 7, 13};
    // Friday ends at 09:20 after 200 minutes, which brings the week from 2400 to 2600.
    const char* ends[] = {"16:00", "16:00", "16:00", "16:00", "09:20"};
    for (int offset = 0; offset < 5; ++offset) {
        const LocalDate day = domain::add_days(monday, offset);
        work(employee, day, at(day, "06:00"), at(day, ends[offset]), schedule);
    }
    const auto rows = cycles(monday, domain::add_days(monday, 6), employee);
    ASSERT_EQ(rows.size(), 5u);
    struct Expected
    {
        std::int64_t limit, accumulated, remaining, weekly_overtime;
    };
    // Tuesday 2026-07-14 is still measured against 44 h; Wednesday 2026-07-15 against 42 h, one running count.
    const Expected expected[] = {
        {2640, 600, 2040, 0}, {2640, 1200, 1440, 0}, {2520, 1800, 720, 0}, {2520, 2400, 120, 0}, {2520, 2600, 0, 80}};
    for (int offset = 0; offset < 5; ++offset) {
        SCOPED_TRACE(offset);
        // Rows come newest first, so Monday is the last of the five.
        const AttendanceCycleRow& row = rows[static_cast<std::size_t>(4 - offset)];
        EXPECT_EQ(row.overtime_minutes, 0);
        EXPECT_EQ(row.weekly_limit_minutes, expected[offset].limit);
        EXPECT_EQ(row.weekly_worked_accumulated_minutes, expected[offset].accumulated);
        EXPECT_EQ(row.weekly_remaining_minutes, expected[offset].remaining);
        EXPECT_EQ(row.weekly_overtime_minutes, expected[offset].weekly_overtime);
    }
    // The 80 minutes over the limit are the end of Friday's shift, 08:00 to 09:20, and therefore
    // count as day minutes.
    EXPECT_EQ(rows[0].valuation.counts.overtime_day, 80);
    EXPECT_EQ(rows[0].valuation.payment_timing, "En la nomina del siguiente periodo");
    // A range that ends before it starts gives no rows and no error.
    EXPECT_TRUE(cycles(monday, domain::add_days(monday, -1), employee).empty());
}

// Checks which daily target applies and how the minutes above it are shared between the cycles of
// a day. The target is 440 minutes without a schedule, the planned time with one, or a stored
// custom plan; accepted minutes then limit the extra.
TEST_F(ReportServiceTest, SetsDailyOvertimeFromTheTargetPlanOrNegotiation)
{
    const LocalDate day{2026, 3, 3};
    const std::int64_t office = add_schedule("Oficina", "08:00", "17:00", 60);
    // The planned end lies before the start, so the plan counts as 0 minutes and the whole
    // two-hour shift becomes extra.
    const std::int64_t reversed = add_schedule("Invertido", "17:00", "08:00", 0);
    // Writes through the same settings service that the report reads, so a saved negotiation is
    // there for the next call.
    OvertimeNegotiationRecords records(m_settings);

    struct Shift
    {
        const char* in;
        const char* out;
    };
    struct Case
    {
        const char* name;
        std::optional<std::int64_t> schedule;
        std::vector<Shift> shifts;
        // An empty optional means that nothing was negotiated, which differs from 0: a stored zero
        // removes the extra and leaves a note.
        std::optional<int> accepted;
        std::optional<int> custom_plan;
        // One entry per cycle in the order of the day. weekly_counted is the running weekly count
        // after the last of them.
        std::vector<std::int64_t> overtime;
        std::int64_t weekly_counted;
        std::string comment;
    };
    // In the first case 500 and 30 minutes make 530, which is 90 above 440. The extra is taken
    // from the end: the last cycle gives its full 30 and the first the other 60. Accepting 30 of
    // 60 minutes pays 30 and lowers the weekly count from 500 to 470; accepting 1000 is cut to the
    // 60 there are, which leaves 440. Accepting 0 keeps all 500 in the weekly count.
    const Case cases[] = {
        {"extra falls on the last cycles", {}, {{"06:00", "14:20"}, {"15:00", "15:30"}}, {}, {}, {60, 30}, 530, ""},
        {"target counts once per day", {}, {{"06:00", "10:00"}, {"11:00", "15:20"}}, {}, {}, {0, 60}, 500, ""},
        {"accepted zero removes the extra",
         {},
         {{"06:00", "14:20"}},
         0,
         {},
         {0},
         500,
         "Dashboard: se aceptaron 0h 00m (0 min) de extra del dia."},
        {"accepted minutes leave the weekly count",
         {},
         {{"06:00", "14:20"}},
         30,
         {},
         {30},
         470,
         "Dashboard: se aceptaron 0h 30m (30 min) de extra del dia."},
        {"accepted above the extra is cut",
         {},
         {{"06:00", "14:20"}},
         1000,
         {},
         {60},
         440,
         "Dashboard: se aceptaron 1h 00m (60 min) de extra del dia."},
        {"custom plan replaces the target",
         {},
         {{"06:00", "14:20"}},
         {},
         300,
         {200},
         500,
         "Dashboard: meta diaria ajustada a 5h 00m (300 min)."},
        {"custom plan equal to the default adds no note", {}, {{"06:00", "14:20"}}, {}, 440, {60}, 500, ""},
        {"schedule plans 480 minutes", office, {{"08:00", "13:00"}, {"14:00", "18:00"}}, {}, {}, {0, 60}, 540, ""},
        {"schedule ending before it starts plans nothing", reversed, {{"08:00", "10:00"}}, {}, {}, {120}, 120, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t employee = add_employee(c.name);
        // The markings are stored directly because work() writes a single check-in and check-out,
        // while several pairs on one day are needed to get several cycles.
        for (const auto& shift : c.shifts) {
            mark(employee, at(day, shift.in), EventType::CHECK_IN);
            mark(employee, at(day, shift.out), EventType::CHECK_OUT);
        }
        // One result covers the day however many shifts it has. It holds just the first check-in,
        // so the separate cycles expected below have to come from the markings.
        persistence::AttendanceResultValues values;
        values.schedule_id = c.schedule;
        values.first_check_in = at(day, c.shifts.front().in);
        values.source_event_count = 2;
        m_results.upsert(employee, day, values);
        // These tests ask whether a value is present, not whether it is non-zero; otherwise the
        // accepted zero would never be saved. The date keys must match the day under test.
        if (c.accepted || c.custom_plan) {
            OvertimeNegotiationBucket bucket;
            if (c.accepted) {
                bucket.accepted_daily_extra_minutes["2026-03-03"] = *c.accepted;
            }
            if (c.custom_plan) {
                bucket.custom_daily_plan_minutes["2026-03-03"] = *c.custom_plan;
            }
            records.save_overtime_negotiation_bucket(employee, day, bucket, std::nullopt);
        }

        const auto rows = cycles(day, day, employee);
        ASSERT_EQ(rows.size(), c.overtime.size());
        // Within a day cycles run in ascending order, although dates run newest first.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].cycle, static_cast<int>(i) + 1);
            EXPECT_EQ(rows[i].overtime_minutes, c.overtime[i]);
            EXPECT_EQ(rows[i].negotiation_comment, c.comment);
        }
        EXPECT_EQ(rows.back().weekly_worked_accumulated_minutes, c.weekly_counted);
    }
}

// Two open shifts on a past day show the provisional figures. Names compare by character code, so
// the capital "Zeta" comes before the lower-case "ana".
TEST_F(ReportServiceTest, KeepsOpenCyclesProvisionalAndSortsNamesByCodeUnit)
{
    // The range lies in the past, so open cycles run to the last instant of its day.
    const LocalDate day{2026, 3, 10};
    // Added in the opposite order of the expected rows, so sorting by id would fail the test.
    const std::int64_t late = add_employee("ana");
    const std::int64_t early = add_employee("Zeta");
    work(late, day, at(day, "10:00"), std::nullopt);
    work(early, day, at(day, "08:00"), std::nullopt);

    const auto rows = cycles(day, day);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].employee_name, "Zeta");
    EXPECT_EQ(rows[1].employee_name, "ana");

    // The shift open since 08:00 passes the review threshold, while the one open since 10:00, two
    // hours shorter, does not.
    EXPECT_TRUE(rows[0].open_shift_over_threshold);
    // From 08:00 to the last instant of the day is just short of 960 minutes, and the unfinished
    // minute is dropped.
    EXPECT_EQ(rows[0].worked_minutes, 959);
    EXPECT_FALSE(rows[0].check_out.has_value());
    // In JSON a missing check-out is an empty string, whereas the threshold flag is left out
    // entirely when it does not apply.
    EXPECT_EQ(to_json(rows[0])["check_out"], "");
    EXPECT_EQ(rows[0].valuation.valuation_status,
              "PROVISIONAL \u00b7 salida ausente; jornada supera el umbral de revisi\u00f3n");
    EXPECT_FALSE(rows[1].open_shift_over_threshold);
    EXPECT_FALSE(to_json(rows[1]).contains("open_shift_over_threshold"));
    EXPECT_EQ(rows[1].valuation.valuation_status, "PROVISIONAL \u00b7 pendiente de cerrar/revisar marcaciones");
    for (const auto& row : rows) {
        EXPECT_NE(row.status, "COMPLETE");
        EXPECT_TRUE(row.valuation.is_provisional);
        EXPECT_EQ(row.valuation.payment_timing, "No programar pago hasta cerrar/revisar marcaciones");
        // Nothing is confirmed while a cycle is open; its whole estimate counts as provisional
        // instead.
        EXPECT_DOUBLE_EQ(row.valuation.confirmed_compensation_value, 0.0);
        EXPECT_GT(row.valuation.provisional_compensation_value, 0.0);
        EXPECT_DOUBLE_EQ(row.valuation.provisional_compensation_value, row.valuation.estimated_compensation_value);
    }
}

// A new hire earning 2,200,000 a month (10,000 an hour) works Sunday 2026-03-15 from 09:00 to 13:00 in a week
// whose first days lie before the contract. Sunday is valued at Sunday rates only while every other contract day
// of the week shows attendance in the effective markings.
TEST_F(ReportServiceTest, InfersTheRestDayFromEffectiveMarkings)
{
    const LocalDate friday{2026, 3, 13};
    const LocalDate saturday{2026, 3, 14};
    const LocalDate sunday{2026, 3, 15};
    // stray_check_in is the marking whose effect on the inference is tested; a null
    // adjustment_type leaves it as stored.
    struct Case
    {
        const char* name;
        LocalDate starts_on;
        LocalDateTime stray_check_in;
        const char* adjustment_type;
        std::string new_value;
        bool works_saturday;
        bool sunday_is_rest_day;
        double surcharge;
        double estimated;
    };
    // Four Sunday hours have a base of 40,000. As a rest day they add 80%, or 32,000; as an
    // ordinary day they add nothing. In the third case the contract starts on Friday, and moving
    // the check-in to Saturday leaves Friday without attendance, so Sunday is ordinary although
    // Saturday was worked.
    const Case cases[] = {
        {"a Saturday check-in left standing keeps Sunday the rest day",
         saturday,
         at(saturday, "08:00"),
         nullptr,
         "",
         false,
         true,
         32000.0,
         72000.0},
        {"a voided Saturday check-in leaves Saturday free",
         saturday,
         at(saturday, "08:00"),
         "EVENT_VOID",
         R"({"void": true})",
         false,
         false,
         0.0,
         40000.0},
        {"a Friday night check-in corrected to Saturday leaves Friday free",
         friday,
         at(friday, "23:30"),
         "EVENT_CORRECTION",
         R"({"event_time": "2026-03-14T08:00:00", "event_type": "CHECK_IN", "void": false})",
         true,
         false,
         0.0,
         40000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t employee = add_employee(c.name, 2200000.0, c.starts_on);
        // Stored without an attendance result, so in the first case the marking alone must make
        // Saturday count as attended.
        const std::int64_t stray = mark(employee, c.stray_check_in, EventType::CHECK_IN);
        if (c.adjustment_type != nullptr) {
            adjust(employee, stray, c.adjustment_type, c.new_value);
        }
        // Completes the corrected shift. The stored result uses the corrected 08:00, as the
        // check-in now belongs to Saturday and not to Friday.
        if (c.works_saturday) {
            mark(employee, at(saturday, "16:00"), EventType::CHECK_OUT);
            persistence::AttendanceResultValues values;
            values.first_check_in = at(saturday, "08:00");
            values.last_check_out = at(saturday, "16:00");
            values.source_event_count = 2;
            m_results.upsert(employee, saturday, values);
        }
        work(employee, sunday, at(sunday, "09:00"), at(sunday, "13:00"));

        // Only Sunday is requested, so the service has to look at earlier days of the week by
        // itself to decide on the rest day.
        const auto rows = cycles(sunday, sunday, employee);
        ASSERT_EQ(rows.size(), 1u);
        const domain::CycleValuation& v = rows[0].valuation;
        ASSERT_EQ(rows[0].segments.size(), 1u);
        EXPECT_EQ(rows[0].segments[0].is_rest_day, c.sunday_is_rest_day);
        // The same 240 minutes move between the two counters: rest-day minutes are counted with
        // the holiday ones.
        EXPECT_EQ(v.counts.regular_day, c.sunday_is_rest_day ? 0 : 240);
        EXPECT_EQ(v.counts.regular_holiday_day, c.sunday_is_rest_day ? 240 : 0);
        EXPECT_DOUBLE_EQ(v.base_work_value, 40000.0);
        EXPECT_DOUBLE_EQ(v.total_surcharge_value, c.surcharge);
        EXPECT_DOUBLE_EQ(v.estimated_compensation_value, c.estimated);
    }
}

// Ten hours against a daily target of 440 minutes leave 160 minutes of excess; the record accepts "12.5" of them.
TEST_F(ReportServiceTest, PaysAcceptedOvertimeStoredAsFractionalText)
{
    const LocalDate day{2026, 3, 3};
    const std::int64_t employee = add_employee("Texto Fraccionario", 2200000.0);
    // 600 minutes without a schedule, so the target of 440 applies.
    work(employee, day, at(day, "06:00"), at(day, "16:00"));
    (void)m_settings_repository.set(negotiation_setting_key(employee, domain::week_start(day)),
                                    R"({"accepted_daily_extra_minutes":{"2026-03-03":"12.5"}})");

    const auto rows = cycles(day, day, employee);
    ASSERT_EQ(rows.size(), 1u);
    // The fraction is dropped, so 12 minutes are paid. They leave the weekly count at 600 - 12 =
    // 588.
    EXPECT_EQ(rows[0].overtime_minutes, 12);
    EXPECT_EQ(rows[0].negotiation_comment, "Dashboard: se aceptaron 0h 12m (12 min) de extra del dia.");
    EXPECT_EQ(rows[0].weekly_worked_accumulated_minutes, 588);
    // The 148 extra minutes that were not accepted return to the regular ones: 440 + 148 = 588.
    EXPECT_EQ(rows[0].valuation.counts.regular_day, 588);
    EXPECT_EQ(rows[0].valuation.counts.overtime_day, 12);
    // All 600 minutes keep their base pay, whatever was accepted. The surcharge is 12 minutes at
    // 25% of 10,000 an hour, or 500.
    EXPECT_DOUBLE_EQ(rows[0].valuation.base_work_value, 100000.0);
    EXPECT_DOUBLE_EQ(rows[0].valuation.total_surcharge_value, 500.0);
    EXPECT_DOUBLE_EQ(rows[0].valuation.estimated_compensation_value, 100500.0);
}

// Live worked minutes read the day's window from the given schedule (an overnight one reaches into the next date)
// and leave out markings after the reference time.
TEST_F(ReportServiceTest, LiveWorkedMinutesFollowTheScheduleWindowUpToTheReference)
{
    const LocalDate day{2026, 3, 10};
    const LocalDate next = domain::add_days(day, 1);
    // allow_overnight lets the window run past midnight, so the check-out at 06:00 on the next
    // date still belongs to this day.
    domain::DaySchedule night;
    night.expected_check_in = *domain::parse_time("22:00");
    night.expected_check_out = *domain::parse_time("06:00");
    night.allow_overnight = true;
    domain::DaySchedule office;
    office.expected_check_in = *domain::parse_time("08:00");
    office.expected_check_out = *domain::parse_time("17:00");

    // No attendance result is stored here; each case passes its own stored day to the call, so
    // only the markings come from the database.
    const std::int64_t night_worker = add_employee("Turno Noche");
    mark(night_worker, at(day, "22:00"), EventType::CHECK_IN);
    mark(night_worker, at(next, "06:00"), EventType::CHECK_OUT);
    const std::int64_t office_worker = add_employee("Oficina");
    mark(office_worker, at(day, "08:00"), EventType::CHECK_IN);
    mark(office_worker, at(day, "12:00"), EventType::BREAK_START);
    mark(office_worker, at(day, "12:30"), EventType::BREAK_END);
    mark(office_worker, at(day, "17:00"), EventType::CHECK_OUT);

    struct Case
    {
        const char* name;
        StoredDayResult result;
        LocalDateTime reference;
        std::int64_t minutes;
    };
    // At 14:00 the office worker has 240 minutes before the break and 90 after it, 330 in all; the
    // check-out at 17:00 lies in the future and is ignored. At 18:00 the day is closed with nine
    // hours less 30 minutes, or 510. Without a schedule the result at 14:00 is the same.
    const Case cases[] = {
        {"overnight schedule", {night_worker, day, night}, at(next, "07:00"), 480},
        {"open up to the reference", {office_worker, day, office}, at(day, "14:00"), 330},
        {"schedule-free", {office_worker, day, std::nullopt}, at(day, "14:00"), 330},
        {"closed day", {office_worker, day, office}, at(day, "18:00"), 510},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_report.get_effective_worked_minutes(c.result, c.reference), c.minutes);
    }
}

} // namespace
} // namespace velmora::application
