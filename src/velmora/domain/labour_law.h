#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora/domain/date_time.h"

namespace velmora::domain {

/// One step of the weekly ordinary-hours limit: from `starts_on` on, `hours` a week.
struct WeeklyHoursStep
{
    LocalDate starts_on;
    int hours = 0;
};

/// The law's steps before the step that the before-cutover setting configures (which starts on
/// `kConfiguredWeeklyStepStart`). Dates before the first entry use `kWeeklyHoursBeforeSteps`. These apply only when
/// no manual limit is set and the date lies before the configured cutover.
inline constexpr int kWeeklyHoursBeforeSteps = 48;
inline constexpr std::array<WeeklyHoursStep, 2> kEarlierWeeklyHourSteps = {{
    {{2023, 7, 15}, 47},
    {{2024, 7, 15}, 46},
}};
inline constexpr LocalDate kConfiguredWeeklyStepStart{2025, 7, 15};

/// Weekly ordinary-hours limit (whole hours, never below 0) of a date without a manual limit: `after_cutover_hours`
/// from the cutover on; before it `before_cutover_hours` from `kConfiguredWeeklyStepStart` on and the earlier dated
/// steps before that.
std::int64_t weekly_hours_limit_by_date(const LocalDate& work_date,
                                        const LocalDate& cutover_date,
                                        std::int64_t before_cutover_hours,
                                        std::int64_t after_cutover_hours);

/// Nearest whole number of value / divisor (value >= 0, divisor > 0), halves to the even neighbour.
std::int64_t divide_half_even(std::int64_t value, std::int64_t divisor);

/// Overtime of a schedule-free day: the larger of the minutes beyond the day's share of the weekly limit and the
/// minutes the day adds beyond the weekly limit after `prior_week_minutes` of the same week.
std::int64_t schedule_free_overtime_minutes(std::int64_t worked_minutes,
                                            std::int64_t weekly_limit_minutes,
                                            int workdays_per_week,
                                            std::int64_t prior_week_minutes);

/// Novelty notes of a day result, joined with "; ".
std::string join_novelty_notes(const std::vector<std::string>& notes);

} // namespace velmora::domain
