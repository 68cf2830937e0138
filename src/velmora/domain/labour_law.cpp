#include "velmora/domain/labour_law.h"

#include <algorithm>

namespace velmora::domain {

std::int64_t weekly_hours_limit_by_date(const LocalDate& work_date,
                                        const LocalDate& cutover_date,
                                        std::int64_t before_cutover_hours,
                                        std::int64_t after_cutover_hours)
{
    std::int64_t hours = before_cutover_hours;
    if (work_date >= cutover_date) {
        hours = after_cutover_hours;
    } else if (work_date < kConfiguredWeeklyStepStart) {
        hours = kWeeklyHoursBeforeSteps;
        for (const WeeklyHoursStep& step : kEarlierWeeklyHourSteps) {
            if (work_date >= step.starts_on) {
                hours = step.hours;
            }
        }
    }
    return std::max<std::int64_t>(0, hours);
}

} // namespace velmora::domain
