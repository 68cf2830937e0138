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

// The reform's cutover dates, the defaults of their settings; the stored settings may move them.

/// From this date on the weekly limit is the after-cutover hours (`weekly_hours_cutover_date`).
inline constexpr LocalDate kWeeklyHoursCutover{2026, 7, 15};
/// From this date on night work starts at the after-cutover time (`nocturnal_start_cutover_date`).
inline constexpr LocalDate kNocturnalStartCutover{2025, 12, 25};
/// The steps of the Sunday and holiday day rate (`sunday_rate_20NN_start_date`).
inline constexpr LocalDate kSundayRateStep2025{2025, 7, 1};
inline constexpr LocalDate kSundayRateStep2026{2026, 7, 1};
inline constexpr LocalDate kSundayRateStep2027{2027, 7, 1};

/// Weekly ordinary-hours limit (whole hours, never below 0) of a date without a manual limit: `after_cutover_hours`
/// from the cutover on; before it `before_cutover_hours` from `kConfiguredWeeklyStepStart` on and the earlier dated
/// steps before that.
std::int64_t weekly_hours_limit_by_date(const LocalDate& work_date,
                                        const LocalDate& cutover_date,
                                        std::int64_t before_cutover_hours,
                                        std::int64_t after_cutover_hours);

/// Sunday and public-holiday rates of a date, as fractions of the hourly base.
struct SundayRates
{
    double day = 0.0;
    double night = 0.0;
    double overtime_day = 0.0;
    double overtime_night = 0.0;

    bool operator==(const SundayRates&) const = default;
};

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
