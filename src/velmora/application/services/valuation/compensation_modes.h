#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::application {

// How a schedule-free employee's daily overtime is compensated against the missing hours of the same week.
inline constexpr const char* ADJUSTMENT_MODE_NONE = "none";
inline constexpr const char* ADJUSTMENT_MODE_SEMI_AUTO = "semi_auto";
inline constexpr const char* ADJUSTMENT_MODE_MANUAL = "manual";
inline constexpr const char* ADJUSTMENT_MODE_AUTO = "auto";

/// Trimmed and lower case; an empty mode reads as "none". Unknown texts are returned as they are.
std::string normalize_adjustment_mode(std::string_view mode);
/// The long label of a mode ("Completamente automatico"); any text outside the four gets the label of "none".
std::string_view adjustment_mode_label(std::string_view mode);
/// The short label the results view and the row comments use ("Automatico"); likewise for unknown texts.
std::string_view adjustment_mode_ui_label(std::string_view mode);

/// Which modes make sense for an employee's rows.
struct CompensationAdjustmentProfile
{
    std::int64_t employee_id = 0;
    /// Always "none" and "auto", then "manual" or "semi_auto" when the employee has claims.
    std::vector<std::string> available_modes;
    /// Long labels of `available_modes`, in the same order.
    std::vector<std::string> available_mode_labels;
    std::string recommended_mode = ADJUSTMENT_MODE_NONE;
    /// "none", "manual" (the claims cover every reducible minute) or "semi_auto".
    std::string manual_status = ADJUSTMENT_MODE_NONE;
    /// Daily overtime beyond the weekly overtime, over the employee's weeks.
    std::int64_t reducible_minutes = 0;
    /// Claimed minutes accepted for compensation.
    std::int64_t manual_claim_minutes = 0;
    bool has_manual_claims = false;

    bool operator==(const CompensationAdjustmentProfile&) const = default;
};

/// Employee id → mode text, as the user picked it.
using CompensationModes = std::map<std::int64_t, std::string>;

} // namespace velmora::application
