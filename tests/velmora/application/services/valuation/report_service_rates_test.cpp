/*
 * Checks the money and the limits that depend on the calendar: when night begins, how holidays and
 * Sundays are paid, and which weekly limit applies on a date. Each test stores closed shifts
 * through the fixture, requests the cycles and compares them with figures worked out by hand. Rows
 * come back newest date first while the expected tables run oldest first, so the checks index them
 * in reverse. The weekly count runs in order of time from Monday, so each expected row builds on
 * the ones before it.
 */
#include <gtest/gtest.h>

#include "report_service_fixture.h"

// Rates and limits: night start, a hand-computed week, the weekly limit of each date.
namespace velmora::application::report_test {
namespace {

// The same shift from 20:00 to 22:00 is valued on two dates, so any difference comes from the
// night start alone.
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
        // No wage is given, so the hourly base checked below comes from the defaults.
        const std::int64_t employee = add_employee(c.name);
        work(employee, c.day, at(c.day, "20:00"), at(c.day, "22:00"));

        const auto rows = cycles(c.day, c.day, employee);
        ASSERT_EQ(rows.size(), 1u);
        const domain::CycleValuation& v = rows[0].valuation;
        EXPECT_EQ(v.counts.regular_day, c.regular_day);
        EXPECT_EQ(v.counts.regular_night, c.regular_night);
        // The hourly base keeps four decimals, while amounts are rounded to two: twice 7958.6591
        // is 15917.3182, shown as 15917.32.
        EXPECT_DOUBLE_EQ(v.hourly_base_value, 7958.6591);
        EXPECT_DOUBLE_EQ(v.base_work_value, 15917.32);
        // One night hour adds 35% of 7958.6591, which is 2785.53; two add 5571.06. The night share
        // is a surcharge on top of the base, not a separate price for the hour.
        EXPECT_DOUBLE_EQ(v.concept_value(domain::SurchargeConcept::NIGHT).value, c.night_value);
        EXPECT_EQ(v.concept_value(domain::SurchargeConcept::NIGHT).rate_display, "35.00%");
        EXPECT_DOUBLE_EQ(v.total_surcharge_value, c.night_value);
        EXPECT_DOUBLE_EQ(v.estimated_compensation_value, c.estimated);
        EXPECT_EQ(v.estimated_compensation_display, c.estimated_display);
        // A complete cycle is confirmed in full, the opposite of an open one, whose confirmed
        // value is zero.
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
    // The expected figures for Monday rest on this date being a holiday, so the test stops here if
    // the calendar disagrees.
    ASSERT_TRUE(domain::is_colombia_holiday(monday));
    const auto day = [&](int offset) {
        return domain::add_days(monday, offset);
    };
    work(employee, day(0), at(day(0), "08:00"), at(day(0), "16:00"));
    work(employee, day(1), at(day(1), "14:00"), at(day(1), "22:00"));
    // Begins Wednesday at 22:00 and ends Thursday at 06:30, yet counts wholly as Wednesday's work.
    // Thursday afternoon is a cycle of its own with its own daily target.
    work(employee, day(2), at(day(2), "22:00"), at(day(3), "06:30"));
    work(employee, day(3), at(day(3), "14:00"), at(day(3), "20:00"));
    // The hour of break is not worked time: ten hours on site give 540 minutes, 100 above the
    // target.
    work(employee,
         day(4),
         at(day(4), "08:00"),
         at(day(4), "18:00"),
         std::nullopt,
         std::make_pair(at(day(4), "12:00"), at(day(4), "13:00")));
    work(employee, day(5), at(day(5), "08:00"), at(day(5), "16:00"));
    work(employee, day(6), at(day(6), "09:00"), at(day(6), "13:00"));

    struct Expected
    {
        int offset;
        // Daily and weekly overtime overlap instead of adding up. On Saturday the count reaches
        // 2850, 210 above 2640, and the 40 daily minutes lie inside those 210, so 210 are paid as
        // overtime and 270 as regular. On Sunday the limit is already used up, so all 240 minutes
        // are overtime.
        std::int64_t worked, overtime, weekly_overtime, accumulated, remaining;
        // Overtime is taken from the end of the shift, which decides its kind. The last 70 minutes
        // of the overnight shift are 40 before 06:00 at night and 30 after it by day.
        domain::ValuedMinutes counts; // regular day/night, holiday day/night; overtime day/night, holiday day/night
        // The base pays every worked minute at the plain rate, overtime included, and the
        // surcharge holds just the addition. On Tuesday 140 night minutes at 0.35 add 8,166.67 and
        // 40 night overtime minutes at 0.75 add 5,000, together 13,166.67 on a base of 80,000.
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
        // A failed assertion leaves only this lambda, which must therefore return nothing. The
        // size follows from the first day asked for: seven rows from Monday, four from Thursday.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(7 - first_offset));
        for (const auto& e : expected) {
            // Days before the requested range have no row, but they remain in the table because
            // the later totals include them.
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
            // Compares all eight counters at once, so a minute filed under the wrong kind fails
            // even when the totals agree.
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

    const auto rows = cycles(monday, day(6), employee);
    // The oldest date, Monday, comes last. Its 440 regular minutes at 0.80 give 58,666.67; the 40
    // overtime minutes at 1.05 bring the surcharge to 65,666.67.
    const domain::CycleValuation& holiday = rows[6].valuation;
    EXPECT_EQ(holiday.concept_value(domain::SurchargeConcept::RESTDAY).rate_display, "80.00%");
    EXPECT_DOUBLE_EQ(holiday.concept_value(domain::SurchargeConcept::RESTDAY).value, 58666.67);
    EXPECT_EQ(holiday.concept_value(domain::SurchargeConcept::OVERTIME_REST_DAY).rate_display, "105.00%");
    EXPECT_EQ(holiday.surcharge_summary,
              "Noche 0h 00m (0 min) @ 35.00% | Dom/Fest diurno 7h 20m (440 min) @ 0.00% | Dom/Fest nocturno 0h 00m "
              "(0 min) @ 0.00% | Extra 0h 40m (40 min)");
    const domain::CycleValuation& sunday = rows[0].valuation;
    // Four hours are worth 40,000, and the Sunday overtime day rate of 1.05 applies to all of
    // them.
    EXPECT_DOUBLE_EQ(sunday.concept_value(domain::SurchargeConcept::OVERTIME_SUNDAY_DAY).value, 42000.0);
    EXPECT_EQ(rows[0].weekly_overtime_display, "4h 00m (240 min)");
    EXPECT_EQ(rows[0].segments.size(), 1u);
    EXPECT_TRUE(rows[0].segments[0].is_rest_day);
    // The shift is cut where the date changes and again where night ends, as either can change the
    // rate: 22:00 to midnight, midnight to 06:00, and 06:00 to 06:30.
    const auto& overnight = rows[4].segments;
    ASSERT_EQ(overnight.size(), 3u);
    EXPECT_EQ(overnight[1].start, at(day(3), "00:00"));
    EXPECT_EQ(overnight[2].start, at(day(3), "06:00"));
    EXPECT_FALSE(overnight[2].is_night);
}

// The weekly limit changes in the middle of this week, so the rows show whether it is chosen by
// the date of the cycle or once for the week.
TEST_F(ReportServiceTest, MeasuresEachCycleAgainstTheWeeklyLimitOfItsDate)
{
    const std::int64_t employee = add_employee("Cambio De Limite");
    persistence::WorkScheduleValues values;
    values.name = "Sin extras diarias";
    values.expected_check_in = {6, 0};
    // The plan of 600 minutes equals the longest shift below, so no daily overtime arises and any
    // overtime found is weekly.
    values.expected_check_out = {16, 0};
    values.expected_break_minutes = 0;
    const std::int64_t schedule = m_schedules.create(values, std::nullopt).id;

    const LocalDate monday{2026, 7, 13};
    // Four shifts of 600 minutes and one of 200 bring the week to 2600: below the limit of 2640
    // but above that of 2520.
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
        // Friday, the newest date, is row 0 and Monday is row 4.
        const AttendanceCycleRow& row = rows[static_cast<std::size_t>(4 - offset)];
        EXPECT_EQ(row.overtime_minutes, 0);
        EXPECT_EQ(row.weekly_limit_minutes, expected[offset].limit);
        EXPECT_EQ(row.weekly_worked_accumulated_minutes, expected[offset].accumulated);
        // Remaining minutes stop at zero once the limit is passed. On Wednesday the lower limit
        // applies to the count carried over: 2520 less 1800 leaves 720.
        EXPECT_EQ(row.weekly_remaining_minutes, expected[offset].remaining);
        EXPECT_EQ(row.weekly_overtime_minutes, expected[offset].weekly_overtime);
    }
    // Just the part beyond the limit is overtime, 2600 less 2520; the other 120 minutes of
    // Friday's shift stay regular.
    EXPECT_EQ(rows[0].valuation.counts.overtime_day, 80);
    EXPECT_EQ(rows[0].valuation.payment_timing, "En la nomina del siguiente periodo");
    // A range that ends before it starts yields no rows instead of an error.
    EXPECT_TRUE(cycles(monday, domain::add_days(monday, -1), employee).empty());
}

} // namespace
} // namespace velmora::application::report_test
