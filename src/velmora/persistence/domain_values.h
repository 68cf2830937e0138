#pragma once

#include <vector>

#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/day_result.h"
#include "velmora/domain/work_week.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/models_people.h"

namespace velmora::persistence {

// The one mapping of each stored row kind to the value the domain rules read.

/// An adjustment row as the correction overlay reads it (type and status as stored text).
domain::EventAdjustmentRow to_event_adjustment_row(const Adjustment& adjustment);
/// Rows in the order given, which is the order the overlay lays them.
std::vector<domain::EventAdjustmentRow> to_event_adjustment_rows(const std::vector<Adjustment>& adjustments);

/// The schedule fields of a day result.
domain::DaySchedule to_day_schedule(const WorkSchedule& schedule);

/// What the week rules read of a stored day result.
domain::DayAttendance to_day_attendance(const AttendanceResult& result);
std::vector<domain::DayAttendance> to_day_attendances(const std::vector<AttendanceResult>& results);

} // namespace velmora::persistence
