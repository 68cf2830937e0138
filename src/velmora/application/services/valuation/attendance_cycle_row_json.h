#pragma once

#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/domain/json.h"

namespace velmora::application {

/// The row as a map of its text keys (every key of a returned row; `negotiation_comment` and
/// `open_shift_over_threshold` only when they apply). `_segments` holds the pieces as objects.
domain::Json to_json(const AttendanceCycleRow& row);

} // namespace velmora::application
