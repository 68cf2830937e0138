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

} // namespace
} // namespace velmora::domain
