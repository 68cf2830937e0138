/*
 * Checks which status the report gives each day of an employee's calendar, and the counts made
 * from those statuses. Every test starts from the same fixed clock, since a past workday without
 * markings is absent while today and later days stay neutral. Markings, leave periods, schedules
 * and contract dates are entered through the fixture or the call, and the days returned are
 * compared in date order.
 */
#include "velmora/application/services/valuation/employee_calendar.h"

#include "report_outputs_fixture.h"

namespace velmora::application {
namespace {

using domain::EventType;
using domain::LocalDate;
using test::at;

// The clock stands on Thursday 2026-03-12; the week shown runs from Monday 9 to Sunday 15.
constexpr LocalDate kMonday{2026, 3, 9};
constexpr LocalDate kSunday{2026, 3, 15};

LocalDate week_day(int offset)
{
    return domain::add_days(kMonday, offset);
}

std::vector<std::string> statuses(const EmployeeCalendarRange& range)
{
    std::vector<std::string> out;
    for (const auto& day : range.days) {
        out.emplace_back(to_text(day.status));
    }
    return out;
}

// The cases below give these values by position, so the order of the fields matters. Neutral and
// inactive days have no field, so the sum can be less than the days in the range.
struct Counts
{
    int attended = 0;
    int absent = 0;
    int emergency = 0;
    int leave = 0;
    int rest = 0;
};

void expect_counts(const EmployeeCalendarRange& range, const Counts& counts)
{
    EXPECT_EQ(range.attended_count, counts.attended);
    EXPECT_EQ(range.absent_count, counts.absent);
    EXPECT_EQ(range.emergency_count, counts.emergency);
    EXPECT_EQ(range.leave_count, counts.leave);
    EXPECT_EQ(range.rest_count, counts.rest);
}

class EmployeeCalendarTest : public test::ReportOutputsFixture
{
protected:
    EmployeeCalendarTest()
    {
        // Google Test builds a new fixture for each test, so the clock is set again before each
        // one.
        m_clock->set_local(domain::make_date_time(2026, 3, 12, 10, 0));
    }

    EmployeeCalendarRange week(std::int64_t employee,
                               std::optional<LocalDate> starts_on = std::nullopt,
                               std::optional<LocalDate> ends_on = std::nullopt)
    {
        return m_report.get_employee_calendar_range(employee, kMonday, kSunday, starts_on, ends_on);
    }

    void add_leave(std::int64_t employee, const char* type, const LocalDate& from, const LocalDate& to)
    {
        LeavePeriodRecord period;
        period.id = static_cast<std::int64_t>(m_leave_periods.size()) + 1;
        period.employee_id = employee;
        period.leave_type = type;
        // The std::string makes this compare text; two char pointers would compare addresses. Any
        // type other than PERMISSION gets the second label.
        period.leave_type_label = std::string(type) == "PERMISSION" ? "Permiso" : "Incapacidad";
        // Entered and effective dates are kept equal, so these tests do not tell which of the two
        // the calendar reads.
        period.starts_on = period.effective_starts_on = from;
        period.ends_on = period.effective_ends_on = to;
        period.reason = "cita medica";
        m_leave_periods.push_back(period);
    }
};

TEST_F(EmployeeCalendarTest, AssignedScheduleDecidesWorkdaysAgainstTheClocksToday)
{
    struct Case
    {
        const char* name;
        const char* active_weekdays;
        std::vector<std::string> expected;
        Counts counts;
    };
    // Weekday 0 is Monday. In the first case Tuesday and Wednesday are past and absent, while
    // Thursday and Friday are neutral, so the counts add up to 5 of the 7 days. With no active
    // weekday Monday still counts as attended, and past days without markings are rest, not
    // absent.
    const Case cases[] = {
        {"Monday to Friday",
         "[0,1,2,3,4]",
         {"attended", "absent", "absent", "neutral", "neutral", "rest", "rest"},
         {1, 2, 0, 0, 2}},
        {"no active weekday", "[]", {"attended", "rest", "rest", "rest", "rest", "rest", "rest"}, {1, 0, 0, 0, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new employee per case keeps the assignments and markings of one case out of the next.
        const std::int64_t employee = add_employee(c.name, c.name);
        m_assignments.assign(employee, add_schedule(c.name, c.active_weekdays), 6, {2026, 1, 1}, std::nullopt, {});
        work(employee, at(kMonday, 8), at(kMonday, 16));

        const auto range = week(employee);
        EXPECT_EQ(statuses(range), c.expected);
        expect_counts(range, c.counts);
        EXPECT_TRUE(range.days[0].has_attendance);
        EXPECT_EQ(range.days[5].is_rest_day, !range.days[5].expected_workday);
    }
}

TEST_F(EmployeeCalendarTest, LeaveAndEmergencyDays)
{
    const std::int64_t employee = add_employee("Ana", "17", true);
    add_leave(employee, "PERMISSION", week_day(0), week_day(2));
    add_leave(employee, "INCAPACITY", week_day(6), week_day(6));
    // Marking on a leave day, with an emergency check-out; and an emergency check-out today without leave.
    mark(employee, at(week_day(0), 8), EventType::CHECK_IN);
    mark(employee, at(week_day(0), 9), EventType::CHECK_OUT, true);
    mark(employee, at(week_day(3), 7), EventType::CHECK_IN);
    mark(employee, at(week_day(3), 9), EventType::CHECK_OUT, true);

    const auto range = week(employee);
    EXPECT_EQ(statuses(range),
              (std::vector<std::string>{"attended", "leave", "leave", "emergency", "neutral", "neutral", "rest"}));
    // Counts follow the status, not the flags: Monday has both an emergency and a leave but counts
    // as attended, which leaves one emergency, on Thursday, and two leave days.
    expect_counts(range, {1, 0, 1, 2, 1});

    const EmployeeCalendarDay& marked_leave = range.days[0];
    EXPECT_TRUE(marked_leave.has_emergency);
    EXPECT_TRUE(marked_leave.has_leave);
    EXPECT_EQ(marked_leave.leave_type, "PERMISSION");
    EXPECT_EQ(marked_leave.leave_type_label, "Permiso");
    EXPECT_EQ(marked_leave.leave_reason, "cita medica");
    EXPECT_TRUE(range.days[3].has_emergency);
    EXPECT_FALSE(range.days[3].has_leave);

    // A leave over the rest day is shown but does not count.
    const EmployeeCalendarDay& sunday = range.days[6];
    EXPECT_FALSE(sunday.has_leave);
    EXPECT_TRUE(sunday.is_rest_day);
    EXPECT_EQ(sunday.leave_type, "INCAPACITY");
}

TEST_F(EmployeeCalendarTest, DaysOutsideTheContractAreInactiveEvenWithMarkings)
{
    const std::int64_t employee = add_employee("Ana", "17", true);
    work(employee, at(week_day(0), 8), at(week_day(0), 16));
    work(employee, at(week_day(2), 8), at(week_day(2), 16));
    const std::int64_t inactive = add_employee("Baja", "18", true);
    work(inactive, at(week_day(0), 8), at(week_day(0), 16));
    // The markings are entered before this, so the inactive week expected below is not simply a
    // week without attendance.
    m_employees.set_active(inactive, false, std::nullopt);

    struct Case
    {
        const char* name;
        std::int64_t employee;
        std::optional<LocalDate> starts_on;
        std::optional<LocalDate> ends_on;
        std::vector<std::string> expected;
        Counts counts;
    };
    const std::vector<std::string> all_inactive(7, "inactive");
    // Both bounds belong to the contract: with Tuesday to Wednesday, Tuesday can be absent and
    // Wednesday attended, while Monday's work does not show. An unknown employee gives seven
    // inactive days instead of an error.
    const Case cases[] = {
        {"inside both bounds",
         employee,
         week_day(1),
         week_day(2),
         {"inactive", "absent", "attended", "inactive", "inactive", "inactive", "inactive"},
         {1, 1, 0, 0, 0}},
        {"from the start only",
         employee,
         week_day(2),
         std::nullopt,
         {"inactive", "inactive", "attended", "neutral", "neutral", "neutral", "rest"},
         {1, 0, 0, 0, 1}},
        {"inactive employee", inactive, std::nullopt, std::nullopt, all_inactive, {}},
        {"missing employee", 9999, std::nullopt, std::nullopt, all_inactive, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = week(c.employee, c.starts_on, c.ends_on);
        EXPECT_EQ(statuses(range), c.expected);
        expect_counts(range, c.counts);
        EXPECT_FALSE(range.days[0].expected_workday);
    }
}

TEST_F(EmployeeCalendarTest, AttendanceComesFromEffectiveMarkingsOnEveryDayTheyTouch)
{
    const std::int64_t employee = add_employee("Ana", "17", true);
    // Tuesday's only marking was voided; a night shift from Wednesday into Thursday attends both days.
    const std::int64_t voided = mark(employee, at(week_day(1), 8), EventType::CHECK_IN);
    void_marking(employee, voided, week_day(1));
    // The shift ends at 06:00 on the clock's Thursday, before its 10:00, so today is attended
    // through the end of a shift begun the day before.
    work(employee, at(week_day(2), 22), at(week_day(3), 6));

    const auto range = week(employee);
    EXPECT_EQ(statuses(range),
              (std::vector<std::string>{"absent", "absent", "attended", "attended", "neutral", "neutral", "rest"}));
    EXPECT_FALSE(range.days[1].has_attendance);
}

TEST_F(EmployeeCalendarTest, InvertedRangeAndMonthBounds)
{
    const std::int64_t employee = add_employee("Ana", "17");
    work(employee, at(kMonday, 8), at(kMonday, 16));

    const auto inverted = m_report.get_employee_calendar_range(employee, kSunday, kMonday, std::nullopt, std::nullopt);
    EXPECT_TRUE(inverted.days.empty());
    expect_counts(inverted, {});
    // The bounds come back as given, not swapped.
    EXPECT_EQ(inverted.from_date, kSunday);

    const auto month = m_report.get_employee_calendar_month(employee, 2026, 2, std::nullopt, std::nullopt);
    EXPECT_EQ(month.month_start, (LocalDate{2026, 2, 1}));
    EXPECT_EQ(month.month_end, (LocalDate{2026, 2, 28}));
    // Stops the test before back() could be called on an empty list. 2026 is not a leap year,
    // hence 28 days.
    ASSERT_EQ(month.days.size(), 28u);
    EXPECT_EQ(month.days.back().work_date, month.month_end);
}

TEST_F(EmployeeCalendarTest, WithoutAssignmentAWeekNotYetBegunRestsOnSunday)
{
    const std::int64_t employee = add_employee("Ana", "17");
    // The whole week lies after the clock's Thursday, so nothing can be absent yet. With no
    // schedule assigned, Saturday stays neutral and Sunday alone is rest.
    const auto range =
        m_report.get_employee_calendar_range(employee, {2026, 3, 16}, {2026, 3, 22}, std::nullopt, std::nullopt);
    EXPECT_EQ(statuses(range),
              (std::vector<std::string>{"neutral", "neutral", "neutral", "neutral", "neutral", "neutral", "rest"}));
}

} // namespace
} // namespace velmora::application
