/*
 * Checks how a day's markings, schedule and settings become a day result. The tests fill a
 * DayInput, call compute_day_result and then change single fields of the same input, so the order
 * of the steps within a test matters. The planned minutes of a schedule are checked on their own.
 */
#include "velmora/domain/day_result.h"

#include <vector>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

EffectiveAttendanceEvent marking(std::int64_t id, int hour, EventType type)
{
    return {id, 1, make_date_time(2026, 3, 10, hour, 0), type, std::nullopt};
}

// 08:00 to 17:00 without a break is 540 worked minutes, the figure behind the overtime values
// below.
const std::vector<EffectiveAttendanceEvent> kNineHours = {marking(1, 8, EventType::CHECK_IN),
                                                          marking(2, 17, EventType::CHECK_OUT)};

TEST(DayResultTest, PlansTheScheduleSpan)
{
    DaySchedule night;
    night.expected_check_in = {22, 0};
    night.expected_check_out = {6, 0};
    night.expected_break_minutes = 30;
    night.allow_overnight = true;
    // 22:00 to 06:00 is 480 minutes, and the 30-minute break leaves 450. Without allow_overnight
    // an end before the start plans nothing, so the result is 0 and not negative.
    EXPECT_EQ(planned_minutes_for_day({2026, 3, 2}, night), 450);
    night.allow_overnight = false;
    EXPECT_EQ(planned_minutes_for_day({2026, 3, 2}, night), 0);
}

TEST(DayResultTest, KeepsADayWithOnlyAPendingItemInReview)
{
    DayInput input{
        .work_date = {2026, 3, 10}, .kept = {}, .schedule = std::nullopt, .settings = {}, .pending_items = 1};
    const auto day = compute_day_result(input);
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(day->status, AttendanceStatus::IN_REVIEW);
    EXPECT_EQ(day->worked_minutes, 0);
    EXPECT_EQ(day->source_event_count, 0);
    EXPECT_FALSE(day->novelty_notes.has_value());

    // With neither markings nor pending items there is no result at all, which callers must tell
    // apart from a result with zero minutes.
    input.pending_items = 0;
    EXPECT_FALSE(compute_day_result(input).has_value());
}

TEST(DayResultTest, ResolvesTheWorkdaysOnlyOnScheduleFreeDays)
{
    // 44 hours a week: five own workdays give a daily target of 528 minutes.
    DayInput input{.work_date = {2026, 3, 10},
                   .kept = kNineHours,
                   .schedule = std::nullopt,
                   .settings = {.weekly_limit_minutes = 44 * 60, .employee_workdays_per_week = 5}};
    // 540 worked minutes less the target of 2640 / 5 = 528 leave 12.
    EXPECT_EQ(compute_day_result(input)->overtime_minutes, 12);

    // A broken default fails a schedule-free day but not a scheduled one, which never reads it.
    input.settings.default_workdays_per_week = 9;
    // The employee's own workdays take the place of the default, so they must be cleared before
    // the broken 9 is read.
    input.settings.employee_workdays_per_week.reset();
    EXPECT_THROW((void)compute_day_result(input), ValueError);
    input.schedule = DaySchedule{.id = 7, .expected_check_in = {8, 0}, .expected_check_out = {17, 0}};
    const auto scheduled = compute_day_result(input);
    ASSERT_TRUE(scheduled.has_value());
    EXPECT_EQ(scheduled->schedule_id, 7);
    EXPECT_EQ(scheduled->worked_minutes, 540);

    // Informative-only schedules value the day schedule-free but still name the schedule.
    input.settings.default_workdays_per_week = 6;
    input.settings.schedule_informative_only = true;
    const auto informative = compute_day_result(input);
    EXPECT_EQ(informative->schedule_id, 7);
    // The default of 6 workdays gives a target of 2640 / 6 = 440, and 540 - 440 = 100.
    EXPECT_EQ(informative->overtime_minutes, 100);
}

} // namespace
} // namespace velmora::domain
