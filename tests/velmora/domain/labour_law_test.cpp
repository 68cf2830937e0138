#include "velmora/domain/labour_law.h"

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

TEST(WeeklyHoursLimitTest, FollowsTheLawStepsAndTheCutover)
{
    struct Case
    {
        LocalDate date;
        std::int64_t hours;
    };
    const Case cases[] = {
        {{2023, 7, 14}, 48},
        {{2023, 7, 15}, 47},
        {{2024, 7, 15}, 46},
        {{2025, 7, 15}, 44},
        {{2026, 7, 14}, 44},
        {{2026, 7, 15}, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_date(c.date));
        EXPECT_EQ(weekly_hours_limit_by_date(c.date, {2026, 7, 15}, 44, 42), c.hours);
    }
    EXPECT_EQ(weekly_hours_limit_by_date({2026, 8, 1}, {2026, 7, 15}, 44, -5), 0);
}

TEST(LabourLawTest, DividedMinutesRoundHalvesToTheEvenNeighbour)
{
    EXPECT_EQ(divide_half_even(5, 2), 2);
    EXPECT_EQ(divide_half_even(7, 2), 4);
    EXPECT_EQ(divide_half_even(2640, 6), 440);
    EXPECT_EQ(divide_half_even(2522, 4), 630);
    EXPECT_EQ(divide_half_even(2526, 4), 632);
    EXPECT_EQ(divide_half_even(2521, 4), 630);
}

TEST(LabourLawTest, ScheduleFreeOvertimeTakesTheLargerOfDailyAndWeeklyExcess)
{
    struct Case
    {
        const char* name;
        std::int64_t worked;
        std::int64_t prior;
        std::int64_t overtime;
    };
    // 44 h over 6 workdays: a daily share of 440 minutes.
    const Case cases[] = {
        {"within the daily share", 440, 0, 0},
        {"beyond the daily share", 480, 0, 40},
        {"crossing the weekly limit", 400, 2400, 160},
        {"week already over the limit", 300, 2700, 300},
        {"daily excess larger than weekly", 600, 2100, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(schedule_free_overtime_minutes(c.worked, 2640, 6, c.prior), c.overtime);
    }
}

} // namespace
} // namespace velmora::domain
