#include "velmora/central_link/mobile_attendance_state.h"

#include <set>

#include "velmora/domain/marking_sequence.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::central_link {

MobileAttendanceState mobile_attendance_state(const persistence::RawEventRepository& events,
                                              std::int64_t employee_id,
                                              const std::vector<std::string>& enabled_event_types)
{
    MobileAttendanceState result;
    domain::SequenceState state;
    const persistence::RawEvent* last = nullptr;
    // A check-in or check-out sets the whole state, so the markings before the last one change nothing.
    const auto stored = events.list_from_last_check(employee_id);
    for (const auto& event : stored) {
        state.replay(event.event_type);
        last = &event;
    }
    result.shift_open = state.shift_open;
    result.break_open = state.break_open;
    if (last != nullptr) {
        result.last_raw_event_type = std::string(domain::to_text(last->event_type));
        result.last_occurred_at = domain::format_iso(last->event_time);
        const std::string reference = last->external_ref ? domain::trim(*last->external_ref) : std::string();
        if (!reference.empty()) {
            result.last_external_ref = reference;
        }
    }
    std::set<std::string> enabled;
    for (const auto& word : enabled_event_types) {
        enabled.insert(domain::to_upper_ascii(word));
    }
    std::vector<std::string> candidates;
    if (state.break_open) {
        candidates = {"LUNCH_END", "BREAK_END"};
    } else if (state.shift_open) {
        candidates = {"LUNCH_START", "BREAK_START", "CLOCK_OUT"};
    } else {
        candidates = {"CLOCK_IN", "REMOTE_START"};
    }
    if (enabled.contains("CUSTOM")) {
        candidates.push_back("CUSTOM");
    }
    for (const auto& candidate : candidates) {
        const bool closing = candidate == "BREAK_END" || candidate == "CLOCK_OUT" || candidate == "LUNCH_END";
        if (closing || enabled.contains(candidate)) {
            result.next_event_types.push_back(candidate);
        }
    }
    return result;
}

} // namespace velmora::central_link
