#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::domain {

/// One marking as it counts once applied corrections and voids are laid over the raw marking.
struct EffectiveAttendanceEvent
{
    std::int64_t original_event_id = 0;
    std::int64_t employee_id = 0;
    LocalDateTime event_time;
    EventType event_type = EventType::CHECK_IN;
    /// May hold the emergency check-out line.
    std::optional<std::string> observation;

    std::int64_t id() const
    {
        return original_event_id;
    }

    bool operator==(const EffectiveAttendanceEvent&) const = default;
};

/// True when the markings are in time then id order, the order every reader of them works in.
bool in_time_then_id_order(std::span<const EffectiveAttendanceEvent> events);
/// Puts the markings in time then id order (stably); a list already in it is left as it is.
void sort_by_time_then_id(std::vector<EffectiveAttendanceEvent>& events);

/// Builds the effective marking of a raw marking row; the stored kind must name an EventType exactly (ValueError).
EffectiveAttendanceEvent effective_event_from_raw(std::int64_t id,
                                                  std::int64_t employee_id,
                                                  const LocalDateTime& event_time,
                                                  std::string_view event_type,
                                                  std::optional<std::string> observation);

/// One applied correction or void. Empty optionals keep the marking's own value.
struct ApprovedEventAdjustment
{
    std::int64_t request_id = 0;
    /// 0 when the row names no marking.
    std::int64_t target_event_id = 0;
    bool void_event = false;
    std::optional<LocalDateTime> event_time;
    std::optional<EventType> event_type;
    /// Null keeps the marking's observation; an empty text clears it.
    std::optional<std::string> observation;

    bool operator==(const ApprovedEventAdjustment&) const = default;
};

/// The columns of an adjustment row the overlay reads; type and status as stored text.
struct EventAdjustmentRow
{
    std::int64_t id = 0;
    std::optional<std::int64_t> request_id;
    std::optional<std::int64_t> target_raw_event_id;
    std::string adjustment_type;
    std::string status;
    std::optional<LocalDateTime> approved_at;
    std::optional<std::string> new_value;
};

/// Whether a row of this type and status is laid over markings: APPLIED corrections and voids only.
bool is_event_overlay_adjustment(std::string_view adjustment_type, std::string_view status);

/// In-memory form of the row selection every reader makes: overlay rows targeting one of the markings, in
/// approval order (no approval time first, as the database orders nulls) and then by id.
std::vector<EventAdjustmentRow> select_event_adjustment_rows(std::vector<EventAdjustmentRow> rows,
                                                             const std::vector<std::int64_t>& raw_event_ids);

/// Decodes one row. A `new_value` that is empty or not a JSON object reads as {}; a payload time that is not an ISO
/// date-time or a kind that names no EventType throws ValueError.
ApprovedEventAdjustment decode_approved_event_adjustment(const EventAdjustmentRow& row);
std::vector<ApprovedEventAdjustment> decode_approved_event_adjustments(const std::vector<EventAdjustmentRow>& rows);

/// Lays the adjustments, in the order given, over the markings; returns what is left sorted by time, then id.
/// An adjustment whose target is absent (never read, or voided earlier) is skipped. Never throws.
std::vector<EffectiveAttendanceEvent>
apply_approved_event_adjustments(const std::vector<EffectiveAttendanceEvent>& events,
                                 const std::vector<ApprovedEventAdjustment>& adjustments);

} // namespace velmora::domain
