#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/domain/day_result.h"

namespace velmora::application {

/// Inclusive date ranges.
using LeaveRanges = std::vector<std::pair<domain::LocalDate, domain::LocalDate>>;

/// Effective leave ranges (inclusive) of an employee inside [from, to], already clipped to it.
using LeaveRangeLookup = std::function<LeaveRanges(
    std::int64_t employee_id, const domain::LocalDate& from_date, const domain::LocalDate& to_date)>;

/// What the live worked minutes read of a stored day result; no schedule means a schedule-free day.
struct StoredDayResult
{
    std::int64_t employee_id = 0;
    domain::LocalDate work_date;
    std::optional<domain::DaySchedule> schedule;
};

} // namespace velmora::application
