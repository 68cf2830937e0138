/*
 * Checks the small date rules of the work week with literal dates around Monday 2 March 2026, so
 * no result depends on the current day. Weekdays count from 0 for Monday to 6 for Sunday.
 */
#include "velmora/domain/work_week.h"

#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

TEST(WorkWeekTest, AnswersTheSmallWeekRules)
{
    struct Remaining
    {
        LocalDate day;
        int observed;
        int expected;
    };
    // Counting starts the day after the given one and skips the observed weekday: from Monday with
    // Sunday observed, Tuesday to Saturday make 5.
    const Remaining remaining[] = {
        {{2026, 3, 2}, 6, 5}, {{2026, 3, 7}, 6, 0}, {{2026, 3, 8}, 6, 0}, {{2026, 3, 2}, 2, 5}};
    for (const auto& r : remaining) {
        SCOPED_TRACE(format_date(r.day));
        EXPECT_EQ(count_remaining_workdays(r.day, r.observed), r.expected);
    }

    EXPECT_EQ(weekday_name(2), "Miercoles");
    EXPECT_EQ(weekday_name(7), "Dia 7");
    EXPECT_FALSE(is_contract_active({2026, 3, 1}, LocalDate{2026, 3, 2}, std::nullopt));
    // Start and end dates are both inclusive, so a one-day contract is active on that day.
    EXPECT_TRUE(is_contract_active({2026, 3, 2}, LocalDate{2026, 3, 2}, LocalDate{2026, 3, 2}));
    EXPECT_FALSE(is_contract_active({2026, 3, 3}, std::nullopt, LocalDate{2026, 3, 2}));

    const LocalDate monday{2026, 3, 2};
    const LocalDate sunday{2026, 3, 8};
    EXPECT_FALSE(observed_sunday_evaluation_end(monday, monday, sunday).has_value());
    // The evaluation ends the day before the reference day, 5 March giving 4 March, and is capped
    // at the week's Sunday.
    EXPECT_EQ(observed_sunday_evaluation_end({2026, 3, 5}, monday, sunday), LocalDate(2026, 3, 4));
    EXPECT_EQ(observed_sunday_evaluation_end({2026, 3, 20}, monday, sunday), sunday);

    EXPECT_EQ(normalize_observed_sunday_mode("  FIXED "), "fixed");
    EXPECT_EQ(normalize_observed_sunday_mode("weekly"), "dynamic");
    EXPECT_EQ(fixed_observed_sunday_weekday(9), 6);
    EXPECT_EQ(fixed_observed_sunday_weekday(3), 3);

    // An open result covers every day up to the reference day.
    DayAttendance open;
    open.work_date = monday;
    open.first_check_in = make_date_time(2026, 3, 2, 8, 0);
    EXPECT_EQ(collect_worked_weekdays_from_rows({open}, monday, sunday, LocalDate{2026, 3, 4}),
              (std::set<int>{0, 1, 2}));
}

} // namespace
} // namespace velmora::domain
