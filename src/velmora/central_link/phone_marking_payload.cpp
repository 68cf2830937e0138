/*
 * Decodes a phone's JSON payload into the typed marking, in one pass for both kinds. The shared
 * part reads the required members and throws at the first one that is missing or unreadable, so no
 * half-filled marking reaches the caller. Each kind then adds its own fields and keeps its
 * evidence as one JSON text.
 */
#include "velmora/central_link/phone_marking_payload.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/central_link/payload_fields.h"
#include "velmora/domain/errors.h"

namespace velmora::central_link {

namespace {

constexpr std::string_view kMarkingWhat = "La marcacion";

// The compact ASCII text of the object holding these members of the payload in this order, an absent one as null:
// written member by member, so the evidence is not copied into a new object first.
std::string members_text(const domain::Json& payload, std::initializer_list<std::string_view> keys)
{
    // Gives {"protocol_version":1,"location":null} for a payload with version 1 and no location.
    // The keys are written without escaping, so they must be plain names such as the literals
    // passed below.
    std::string text = "{";
    for (const std::string_view key : keys) {
        if (text.size() > 1) {
            text += ',';
        }
        text += '"';
        text += key;
        text += "\":";
        const domain::Json* value = member_of(payload, key);
        text += value != nullptr ? domain::dump_compact_ascii(*value) : "null";
    }
    text += '}';
    return text;
}

// Every member both kinds carry, read before anything is written.
persistence::PhoneMarking decode_common(const domain::Json& payload)
{
    // Tested first, because the member lookup treats a value that is no object as one lacking the
    // member and would report a missing token_id instead.
    if (!payload.is_object()) {
        throw domain::ValueError("La marcacion esta incompleta");
    }
    persistence::PhoneMarking marking;
    marking.token_id = required_text(payload, "token_id", kMarkingWhat);
    marking.event_id = required_text(payload, "event_id", kMarkingWhat);
    marking.device_id = required_text(payload, "device_id", kMarkingWhat);
    const auto employee_id = read_protocol_integer(required_member(payload, "employee_id", kMarkingWhat));
    if (!employee_id) {
        throw domain::ValueError(kMarkingEmployeeInvalidMessage);
    }
    marking.employee_id = *employee_id;
    marking.event_type = required_text(payload, "event_type", kMarkingWhat);
    marking.occurred_at = read_protocol_time(required_member(payload, "occurred_at", kMarkingWhat));
    marking.branch_id = required_text(payload, "branch_id", kMarkingWhat);
    return marking;
}

} // namespace

persistence::PhoneMarking decode_qr_marking(const domain::Json& payload)
{
    persistence::PhoneMarking marking = decode_common(payload);
    const domain::Json* challenge = member_of(payload, "challenge_id");
    // An absent or null challenge is no refusal here: it is stored as an empty text.
    marking.challenge_id = challenge ? text_of(*challenge) : std::string();
    const domain::Json* offline = member_of(payload, "offline");
    marking.is_offline = offline != nullptr && domain::json_truthy(*offline);
    marking.metadata_json = members_text(payload, {"protocol_version", "location"});
    return marking;
}

persistence::PhoneMarking decode_online_marking(const domain::Json& payload)
{
    persistence::PhoneMarking marking = decode_common(payload);
    // Unlike the QR kind, this leaves `challenge_id` and `is_offline` at their defaults, even when
    // the payload carries such members.
    marking.metadata_json = members_text(payload, {"protocol_version", "location_evidence", "integrity_receipt"});
    return marking;
}

} // namespace velmora::central_link
