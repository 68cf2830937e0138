#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/compensation_modes.h"
#include "velmora/application/services/valuation/cycle_summary.h"

namespace velmora::application {

class ReportService;

/// What the results view shows for one load: the cycles as loaded, the same cycles compensated by each employee's
/// mode, the per-employee totals of the compensated cycles, and the modes each employee may choose.
struct ResultsView
{
    std::vector<AttendanceCycleRow> loaded;
    std::vector<AttendanceCycleRow> adjusted;
    std::vector<AttendanceCycleSummaryRow> summary;
    /// Every employee of the rows, with "none" and "auto" at least; modes are normalised keys.
    std::map<std::int64_t, CompensationAdjustmentProfile> profiles;
    /// The mode in force for every employee of the rows.
    CompensationModes modes;
};

/// The chosen modes kept where the employee still offers them: "none" when a mode is no longer available (or the
/// first available one when "none" is not); employees no longer among the profiles are dropped. Profiles whose
/// mode list is empty get "none" and "auto".
CompensationModes reconcile_adjustment_modes(std::map<std::int64_t, CompensationAdjustmentProfile>& profiles,
                                             const CompensationModes& chosen);

/// Builds the view of freshly loaded rows, keeping the modes chosen before where they still apply. Reads the
/// database (claims, rates): run it off the UI thread.
ResultsView
build_results_view(const ReportService& report, std::vector<AttendanceCycleRow> rows, const CompensationModes& chosen);

/// The same view with one employee's mode changed: an unavailable mode counts as "none". Revalues the cycles.
ResultsView
with_adjustment_mode(const ReportService& report, ResultsView view, std::int64_t employee_id, std::string mode);

} // namespace velmora::application
