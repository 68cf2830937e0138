#pragma once

// The value types of the report outputs built on the valued cycles, for the callers of ReportService.
#include "velmora/application/services/valuation/compensation_modes.h"
#include "velmora/application/services/valuation/cycle_export.h"
#include "velmora/application/services/valuation/cycle_summary.h"
#include "velmora/application/services/valuation/employee_calendar.h"

namespace velmora::application {
class AuditService;
} // namespace velmora::application
