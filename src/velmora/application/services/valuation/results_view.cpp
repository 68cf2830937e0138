#include "velmora/application/services/valuation/results_view.h"

#include <algorithm>
#include <utility>

#include "velmora/application/services/valuation/report_service.h"

namespace velmora::application {

namespace {

bool offers(const CompensationAdjustmentProfile& profile, const std::string& mode)
{
    return std::find(profile.available_modes.begin(), profile.available_modes.end(), mode) !=
           profile.available_modes.end();
}

void revalue(const ReportService& report, ResultsView& view)
{
    view.adjusted = report.apply_compensation_adjustment_modes(view.loaded, view.modes);
    view.summary = ReportService::summarize_attendance_cycles(view.adjusted);
}

} // namespace

CompensationModes reconcile_adjustment_modes(std::map<std::int64_t, CompensationAdjustmentProfile>& profiles,
                                             const CompensationModes& chosen)
{
    CompensationModes modes;
    for (auto& [employee_id, profile] : profiles) {
        std::vector<std::string> available;
        for (const std::string& mode : profile.available_modes) {
            available.push_back(normalize_adjustment_mode(mode));
        }
        if (available.empty()) {
            available = {ADJUSTMENT_MODE_NONE, ADJUSTMENT_MODE_AUTO};
        }
        profile.available_modes = std::move(available);
        const auto before = chosen.find(employee_id);
        std::string mode = normalize_adjustment_mode(before != chosen.end() ? before->second : std::string());
        if (!offers(profile, mode)) {
            mode = offers(profile, ADJUSTMENT_MODE_NONE) ? std::string(ADJUSTMENT_MODE_NONE)
                                                         : profile.available_modes.front();
        }
        modes[employee_id] = mode;
    }
    return modes;
}

ResultsView
build_results_view(const ReportService& report, std::vector<AttendanceCycleRow> rows, const CompensationModes& chosen)
{
    ResultsView view;
    view.loaded = std::move(rows);
    view.profiles = report.get_compensation_adjustment_profiles(view.loaded);
    for (const AttendanceCycleRow& row : view.loaded) {
        if (row.employee_id > 0 && view.profiles.find(row.employee_id) == view.profiles.end()) {
            CompensationAdjustmentProfile fallback;
            fallback.employee_id = row.employee_id;
            view.profiles.emplace(row.employee_id, std::move(fallback));
        }
    }
    std::erase_if(view.profiles, [](const auto& entry) { return entry.first <= 0; });
    view.modes = reconcile_adjustment_modes(view.profiles, chosen);
    revalue(report, view);
    return view;
}

ResultsView
with_adjustment_mode(const ReportService& report, ResultsView view, std::int64_t employee_id, std::string mode)
{
    const auto profile = view.profiles.find(employee_id);
    if (profile == view.profiles.end()) {
        return view;
    }
    mode = normalize_adjustment_mode(mode);
    view.modes[employee_id] = offers(profile->second, mode) ? mode : std::string(ADJUSTMENT_MODE_NONE);
    revalue(report, view);
    return view;
}

} // namespace velmora::application
