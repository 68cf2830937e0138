/*
 * Chooses one weekday by trying candidates in a fixed order with a shared test for free days,
 * falling back to Sunday when none is free.
 */
#include "velmora/domain/observed_sunday.h"

#include <algorithm>

namespace velmora::domain {

int infer_dynamic_observed_sunday_weekday(const std::set<int>& worked_days,
                                          int evaluated_through_weekday,
                                          bool week_completed,
                                          const std::optional<std::set<int>>& excluded_candidate_days)
{
    constexpr int kSunday = 6;
    // Out-of-range members can never match a weekday 0..6 below, so they are ignored without filtering.
    const auto is_free = [&](int day) {
        return !worked_days.contains(day) && !(excluded_candidate_days && excluded_candidate_days->contains(day));
    };

    // Sunday is tried first here, whereas a running week reaches it last.
    if (week_completed) {
        if (is_free(kSunday)) {
            return kSunday;
        }
        for (int day = 0; day < kSunday; ++day) {
            if (is_free(day)) {
                return day;
            }
        }
        return kSunday;
    }

    // With Monday worked and an evaluated weekday of 2, the scan stops at Tuesday and returns 1.
    const int through = std::clamp(evaluated_through_weekday, 0, kSunday);
    for (int day = 0; day <= through; ++day) {
        if (is_free(day)) {
            return day;
        }
    }
    return kSunday;
}

} // namespace velmora::domain
