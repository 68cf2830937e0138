#pragma once

#include "velmora/application/services/valuation/cycle_summary.h"
#include "velmora/domain/json.h"

namespace velmora::application {

/// The map form: the sums with their duration and money texts (a negative count of minutes reads as zero).
domain::Json to_json(const AttendanceCycleSummaryRow& row);

} // namespace velmora::application
