/*
 * Works out which weekly hours limit applies to a date and how much overtime a schedule-free day
 * holds, from the arguments and the header's constants alone. The limit is in hours but the
 * overtime function takes minutes, so a caller passing one to the other must convert.
 */
#include "velmora/domain/labour_law.h"

#include <algorithm>

namespace velmora::domain {

std::int64_t weekly_hours_limit_by_date(const LocalDate& work_date,
                                        const LocalDate& cutover_date,
                                        std::int64_t before_cutover_hours,
                                        std::int64_t after_cutover_hours)
{
    std::int64_t hours = before_cutover_hours;
    // The cutover is tested first, so one configured before kConfiguredWeeklyStepStart overrides
    // the dated steps too.
    if (work_date >= cutover_date) {
        hours = after_cutover_hours;
    } else if (work_date < kConfiguredWeeklyStepStart) {
        hours = kWeeklyHoursBeforeSteps;
        // The last matching step wins, so the table must stay ascending: 2024-08-01 passes both
        // steps and ends at 46.
        for (const WeeklyHoursStep& step : kEarlierWeeklyHourSteps) {
            if (work_date >= step.starts_on) {
                hours = step.hours;
            }
        }
    }
    return std::max<std::int64_t>(0, hours);
}

std::int64_t divide_half_even(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    const std::int64_t twice_remainder = 2 * (value % divisor);
    // With divisor 2, 7 gives quotient 3 and an exact half, so it rises to 4, while 5 stays at the
    // even 2.
    if (twice_remainder > divisor || (twice_remainder == divisor && quotient % 2 != 0)) {
        return quotient + 1;
    }
    return quotient;
}

std::int64_t schedule_free_overtime_minutes(std::int64_t worked_minutes,
                                            std::int64_t weekly_limit_minutes,
                                            int workdays_per_week,
                                            std::int64_t prior_week_minutes)
{
    const std::int64_t daily_target = divide_half_even(weekly_limit_minutes, workdays_per_week);
    const std::int64_t daily = std::max<std::int64_t>(0, worked_minutes - daily_target);
    // Subtracting the excess the earlier days already had avoids counting it twice: limit 2640,
    // prior 2700 and 100 worked give 160 - 60 = 100.
    const std::int64_t weekly = std::max<std::int64_t>(0, prior_week_minutes + worked_minutes - weekly_limit_minutes) -
                                std::max<std::int64_t>(0, prior_week_minutes - weekly_limit_minutes);
    return std::max(daily, weekly);
}

std::string join_novelty_notes(const std::vector<std::string>& notes)
{
    std::string joined;
    for (const auto& note : notes) {
        if (!joined.empty()) {
            joined += "; ";
        }
        joined += note;
    }
    return joined;
}

} // namespace velmora::domain
