/*
 * Turns stored adjustment rows into changes on raw markings, working in memory and leaving the
 * caller's marking list untouched. Rows are first filtered and put in approval order, then decoded
 * from their JSON payload, then applied one after another, so the last approved value of a field
 * wins. The decoding and applying steps check neither status nor order, so rows have to pass
 * through select_event_adjustment_rows or an equal query first. The two builders at the end write
 * payloads under the same keys the decoder reads.
 */
#include "velmora/domain/attendance_adjustments.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "velmora/domain/attendance_adjustment_json.h"
#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

// Absent, empty, malformed and non-object texts all become {}, so the decoder can look up keys
// without further checks and a void row with no payload still decodes. For example, "[1]" parses
// but yields {}.
Json parse_payload(const std::optional<std::string>& text)
{
    if (!text || text->empty()) {
        return Json::object();
    }
    Json parsed;
    try {
        parsed = parse_json(*text);
    } catch (const ValueError&) {
        return Json::object();
    }
    if (!parsed.is_object()) {
        return Json::object();
    }
    return parsed;
}

// Returns nullptr only for a missing key; a JSON null gives a valid pointer, so callers test for
// it themselves. The pointer refers into the object and must not outlive it.
const Json* member(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Json optional_text(const std::optional<std::string>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// The id breaks ties, which makes the order of markings at the same minute repeatable: 08:00 with
// id 7 comes before 08:00 with id 9.
bool time_then_id_less(const EffectiveAttendanceEvent& a, const EffectiveAttendanceEvent& b)
{
    return std::tie(a.event_time, a.original_event_id) < std::tie(b.event_time, b.original_event_id);
}

} // namespace

bool in_time_then_id_order(std::span<const EffectiveAttendanceEvent> events)
{
    return std::is_sorted(events.begin(), events.end(), time_then_id_less);
}

void sort_by_time_then_id(std::vector<EffectiveAttendanceEvent>& events)
{
    // Most lists arrive in order already, and a stable sort of one leaves it as it is.
    if (!in_time_then_id_order(events)) {
        std::stable_sort(events.begin(), events.end(), time_then_id_less);
    }
}

EffectiveAttendanceEvent effective_event_from_raw(std::int64_t id,
                                                  std::int64_t employee_id,
                                                  const LocalDateTime& event_time,
                                                  std::string_view event_type,
                                                  std::optional<std::string> observation)
{
    return EffectiveAttendanceEvent{
        id, employee_id, event_time, event_type_from_text(event_type), std::move(observation)};
}

bool is_event_overlay_adjustment(std::string_view adjustment_type, std::string_view status)
{
    // The stored texts are compared with the exact member names, so unknown text gives false
    // instead of throwing. APPROVED alone is not enough; the row must be APPLIED.
    return status == AdjustmentStatus::APPLIED &&
           (adjustment_type == AdjustmentType::EVENT_CORRECTION || adjustment_type == AdjustmentType::EVENT_VOID);
}

std::vector<EventAdjustmentRow> select_event_adjustment_rows(std::vector<EventAdjustmentRow> rows,
                                                             const std::vector<std::int64_t>& raw_event_ids)
{
    if (raw_event_ids.empty()) {
        return {};
    }
    const std::unordered_set<std::int64_t> ids(raw_event_ids.begin(), raw_event_ids.end());
    // The target is tested for null before it is dereferenced, so this order of conditions
    // matters.
    std::erase_if(rows, [&](const EventAdjustmentRow& row) {
        return !row.target_raw_event_id || !ids.contains(*row.target_raw_event_id) ||
               !is_event_overlay_adjustment(row.adjustment_type, row.status);
    });
    // std::optional orders an empty value first, as the database orders nulls in an ascending sort.
    std::stable_sort(rows.begin(), rows.end(), [](const EventAdjustmentRow& a, const EventAdjustmentRow& b) {
        // Later approvals must come last because they overwrite earlier ones. Rows (09:00, id 5),
        // (no time, id 8) and (09:00, id 3) come out as 8, 3, 5.
        return std::tie(a.approved_at, a.id) < std::tie(b.approved_at, b.id);
    });
    return rows;
}

ApprovedEventAdjustment decode_approved_event_adjustment(const EventAdjustmentRow& row)
{
    const Json payload = parse_payload(row.new_value);

    ApprovedEventAdjustment adjustment;
    // A null or zero request id falls back to the row's own id: request 0 on row 42 gives 42.
    adjustment.request_id = row.request_id && *row.request_id != 0 ? *row.request_id : row.id;
    adjustment.target_event_id = row.target_raw_event_id.value_or(0);

    const Json* void_flag = member(payload, "void");
    // Either source is enough: an EVENT_VOID row voids even if its payload says false, and a
    // correction row whose payload flag is truthy voids too.
    adjustment.void_event = (void_flag && json_truthy(*void_flag)) || row.adjustment_type == AdjustmentType::EVENT_VOID;

    if (const Json* time = member(payload, "event_time"); time && json_truthy(*time)) {
        std::optional<LocalDateTime> parsed;
        // A truthy value that is not a string leaves parsed empty and so ends in the same error as
        // unreadable text.
        if (time->is_string()) {
            parsed = parse_date_time(time->get_ref<const Json::string_t&>());
        }
        if (!parsed) {
            throw ValueError("Fecha y hora inválida en el ajuste de la marcación");
        }
        adjustment.event_time = parsed;
    }

    if (const Json* kind = member(payload, "event_type"); kind && json_truthy(*kind)) {
        // Checked before get_ref, which would otherwise raise the JSON library's own type error
        // instead of ValueError.
        if (!kind->is_string()) {
            throw ValueError("Tipo de evento inválido");
        }
        adjustment.event_type = event_type_from_text(kind->get_ref<const Json::string_t&>());
    }

    // Tested for null rather than truthiness, because an empty text has a meaning here: it clears
    // the observation. A non-string value is kept as its JSON text, so the number 12 becomes "12".
    if (const Json* observation = member(payload, "observation"); observation && !observation->is_null()) {
        adjustment.observation = observation->is_string() ? observation->get<std::string>() : observation->dump();
    }
    return adjustment;
}

std::vector<ApprovedEventAdjustment> decode_approved_event_adjustments(const std::vector<EventAdjustmentRow>& rows)
{
    std::vector<ApprovedEventAdjustment> adjustments;
    adjustments.reserve(rows.size());
    // Row order is kept, and one row that fails to decode aborts the whole batch.
    for (const auto& row : rows) {
        adjustments.push_back(decode_approved_event_adjustment(row));
    }
    return adjustments;
}

std::vector<EffectiveAttendanceEvent>
apply_approved_event_adjustments(const std::vector<EffectiveAttendanceEvent>& events,
                                 const std::vector<ApprovedEventAdjustment>& adjustments)
{
    std::unordered_map<std::int64_t, EffectiveAttendanceEvent> by_id;
    by_id.reserve(events.size());
    for (const auto& event : events) {
        // If an id appears twice in the input, the later marking replaces the earlier one.
        by_id.insert_or_assign(event.original_event_id, event);
    }

    for (const auto& adjustment : adjustments) {
        const auto it = by_id.find(adjustment.target_event_id);
        if (it == by_id.end()) {
            continue;
        }
        if (adjustment.void_event) {
            // Erasing makes a void final: later adjustments of the same marking no longer find it.
            // Other values carried by the void are ignored.
            by_id.erase(it);
            continue;
        }
        // Edits accumulate on the same copy. If one correction moves 08:00 to 08:10 and the next
        // changes only the kind, the time stays 08:10.
        EffectiveAttendanceEvent& event = it->second;
        if (adjustment.event_time) {
            event.event_time = *adjustment.event_time;
        }
        if (adjustment.event_type) {
            event.event_type = *adjustment.event_type;
        }
        if (adjustment.observation) {
            event.observation = adjustment.observation;
        }
    }

    std::vector<EffectiveAttendanceEvent> result;
    result.reserve(by_id.size());
    for (auto& [id, event] : by_id) {
        result.push_back(std::move(event));
    }
    // The hash map yields its entries in no defined order, so the sort is what makes the result
    // deterministic.
    sort_by_time_then_id(result);
    return result;
}

Json event_adjustment_old_value(const LocalDateTime& event_time,
                                EventType event_type,
                                const std::optional<std::string>& observation)
{
    Json value = Json::object();
    value["event_time"] = format_iso(event_time);
    value["event_type"] = std::string(to_text(event_type));
    value["observation"] = optional_text(observation);
    // Fixed to false, since the old value describes the marking before any void.
    value["void"] = false;
    return value;
}

// Records the full resulting state, not just the changed fields. When decoded again, a null
// observation means "keep" and an empty text means "clear"; emergency_checkout is not read back.
Json event_adjustment_new_value(const LocalDateTime& event_time,
                                EventType event_type,
                                const std::optional<std::string>& observation,
                                std::optional<bool> emergency_checkout,
                                bool void_event)
{
    Json value = Json::object();
    value["event_time"] = format_iso(event_time);
    value["event_type"] = std::string(to_text(event_type));
    value["observation"] = optional_text(observation);
    value["emergency_checkout"] = emergency_checkout ? Json(*emergency_checkout) : Json(nullptr);
    value["void"] = void_event;
    return value;
}

} // namespace velmora::domain
