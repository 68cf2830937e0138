/*
 * Derives a phone's current shift and break state, last marking and permitted next markings from
 * the employee's stored events. The events from the last check onward are replayed in list order
 * through a sequence state, whose two open flags then choose the candidate words. A final filter
 * applies the enabled types to those candidates. Nothing is kept between calls, so each answer
 * reflects the repository at that moment.
 */
#include "velmora/central_link/mobile_attendance_state.h"

#include "velmora/domain/marking_sequence.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::central_link {

MobileAttendanceState mobile_attendance_state(const persistence::RawEventRepository& events,
                                              std::int64_t employee_id,
                                              const domain::MobileEventTypes& enabled_event_types)
{
    using enum domain::MobileEventType;
    MobileAttendanceState result;
    domain::SequenceState state;
    // Points into `stored`, so that list must stay alive and unchanged until the last event has
    // been copied into the result. It stays null for an employee with no markings, and the three
    // last-event fields then remain empty.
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
        result.last_raw_event_type = last->event_type;
        result.last_occurred_at = domain::format_iso(last->event_time);
        const std::string reference = last->external_ref ? domain::trim(*last->external_ref) : std::string();
        // A blank reference counts as none: "  " trims to empty and the optional stays unset.
        if (!reference.empty()) {
            result.last_external_ref = reference;
        }
    }
    std::vector<domain::MobileEventType> candidates;
    // The break is tested before the shift. With both open, only the two break endings are
    // candidates, so CLOCK_OUT is not offered until the break is closed.
    if (state.break_open) {
        candidates = {LUNCH_END, BREAK_END};
    } else if (state.shift_open) {
        candidates = {LUNCH_START, BREAK_START, CLOCK_OUT};
    } else {
        candidates = {CLOCK_IN, REMOTE_START};
    }
    if (enabled_event_types.contains(CUSTOM)) {
        candidates.push_back(CUSTOM);
    }
    for (const auto candidate : candidates) {
        // Closing words skip the enabled check so that an open shift or break can still be ended
        // after its type was switched off. With a shift open and only BREAK_START enabled,
        // LUNCH_START is dropped and BREAK_START stays.
        if (domain::is_closing_event_type(candidate) || enabled_event_types.contains(candidate)) {
            result.next_event_types.push_back(candidate);
        }
    }
    return result;
}

} // namespace velmora::central_link
