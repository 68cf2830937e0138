#pragma once

#include <optional>
#include <set>

namespace velmora::domain {

/// The weekday (0 = Monday ... 6 = Sunday) that counts as the week's rest day, inferred from the weekdays worked.
/// In a completed week: Sunday when neither worked nor excluded, else the first free Monday..Saturday, else Sunday.
/// In a running week: the first free day from Monday through the evaluated weekday, else Sunday. Values outside 0..6
/// in the sets are ignored; the evaluated weekday is clamped to 0..6.
int infer_dynamic_observed_sunday_weekday(const std::set<int>& worked_days,
                                          int evaluated_through_weekday,
                                          bool week_completed,
                                          const std::optional<std::set<int>>& excluded_candidate_days = std::nullopt);

} // namespace velmora::domain
