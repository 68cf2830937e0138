/*
 * Turns the JSON payload of a control state into the persistence::ControlState value that the
 * cache saves. decode_control_state runs one decoder per list, and each builds its result in local
 * values, so a throw hands nothing to the caller. Messages and update offers are strict and one
 * malformed entry stops the decoding, whereas geofence entries are skipped or reduced to their
 * branch. Whether a list was sent at all is kept apart from whether it was empty for messages and
 * geofences, but not for updates.
 */
#include "velmora/central_link/control_state_document.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/central_link/payload_fields.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::central_link {

namespace {

constexpr std::string_view kMessageWhat = "El mensaje de control";
constexpr std::string_view kUpdateWhat = "La actualizacion ofrecida";

// A number, or text holding one (blanks around it allowed). Non-finite values count as unreadable: they cannot be
// stored in the NOT NULL columns and no geofence has them.
std::optional<double> number_of(const domain::Json* value)
{
    if (value == nullptr) {
        return std::nullopt;
    }
    double number = 0.0;
    if (value->is_number()) {
        number = value->get<double>();
    } else if (value->is_string()) {
        const auto read = decimal_of_text(domain::trim(value->get_ref<const std::string&>()));
        if (!read) {
            return std::nullopt;
        }
        number = *read;
    } else {
        // Booleans, arrays and objects end here, so true is never read as the coordinate 1.
        return std::nullopt;
    }
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// The entries of a list member; a missing or null member has none, any other kind is malformed.
const domain::Json& list_member(const domain::Json& payload, std::string_view key)
{
    // Static because the function returns a reference, which must stay valid while the caller
    // loops over it. For the same reason the payload has to outlive the loop when its own array is
    // returned.
    static const domain::Json kEmpty = domain::Json::array();
    const domain::Json* value = member_of(payload, key);
    if (value == nullptr) {
        return kEmpty;
    }
    if (!value->is_array()) {
        throw domain::ValueError("El estado de control tiene un campo " + std::string(key) + " invalido");
    }
    return *value;
}

bool has_member(const domain::Json& payload, std::string_view key)
{
    // True for an explicit null as well, unlike the lookup in list_member, which treats null as
    // missing. That difference is what lets a null list become an empty one instead of an absent
    // one.
    return payload.is_object() && payload.contains(std::string(key));
}

std::optional<std::string> optional_text(const domain::Json* value)
{
    // An empty text stays an empty text; only a missing value becomes nullopt.
    return value ? std::optional<std::string>(text_of(*value)) : std::nullopt;
}

std::vector<persistence::ControlMessage> decode_messages(const domain::Json& payload)
{
    std::vector<persistence::ControlMessage> messages;
    for (const auto& entry : list_member(payload, "messages")) {
        if (!entry.is_object()) {
            throw domain::ValueError("El estado de control contiene un mensaje invalido");
        }
        persistence::ControlMessage message;
        // The members are read in this order, so a message with several faults is refused for the
        // first of them.
        message.message_id = required_text(entry, "message_id", kMessageWhat);
        message.severity = required_text(entry, "severity", kMessageWhat);
        message.title = required_text(entry, "title", kMessageWhat);
        message.body = required_text(entry, "body", kMessageWhat);
        message.created_at = parse_protocol_datetime(required_member(entry, "created_at", kMessageWhat));
        // A missing, null or empty expiry leaves the message without one. Any other value has to
        // be a protocol time, or the whole state is refused.
        if (const domain::Json* expires = member_of(entry, "expires_at"); expires && !text_of(*expires).empty()) {
            message.expires_at = parse_protocol_datetime(*expires);
        }
        const domain::Json* requires_ack = member_of(entry, "requires_ack");
        // Acknowledgement has to be asked for: without the member the message needs none.
        message.requires_ack = requires_ack != nullptr && domain::json_truthy(*requires_ack);
        messages.push_back(std::move(message));
    }
    return messages;
}

persistence::GeofenceCatalogue decode_geofences(const domain::Json& payload)
{
    persistence::GeofenceCatalogue catalogue;
    for (const auto& entry : list_member(payload, "geofences")) {
        if (!entry.is_object()) {
            continue;
        }
        const domain::Json* branch = member_of(entry, "branch_id");
        const std::string branch_id = branch ? domain::trim(text_of(*branch)) : std::string();
        if (branch_id.empty()) {
            continue;
        }
        // The branch is noted before its numbers are read, so branch_ids can be longer than
        // geofences. Three entries of which one has the latitude "abc" give three branch ids and
        // two geofences. Repeated branches are not merged.
        catalogue.branch_ids.push_back(branch_id);
        const auto latitude = number_of(member_of(entry, "latitude"));
        const auto longitude = number_of(member_of(entry, "longitude"));
        const auto radius = number_of(member_of(entry, "radius_meters"));
        const auto accuracy = number_of(member_of(entry, "max_accuracy_meters"));
        if (!latitude || !longitude || !radius || !accuracy) {
            continue;
        }
        const domain::Json* enabled = member_of(entry, "enabled");
        persistence::CatalogueGeofence geofence;
        geofence.branch_id = branch_id;
        geofence.latitude = *latitude;
        geofence.longitude = *longitude;
        geofence.radius_meters = *radius;
        geofence.max_accuracy_meters = *accuracy;
        // A geofence sent without the flag is enabled; an explicit null counts as false.
        geofence.enabled = has_member(entry, "enabled") ? (enabled != nullptr && domain::json_truthy(*enabled)) : true;
        // Title and address are descriptive only, so their absence does not cost the geofence.
        geofence.title = optional_text(member_of(entry, "title"));
        geofence.address = optional_text(member_of(entry, "address"));
        catalogue.geofences.push_back(std::move(geofence));
    }
    return catalogue;
}

std::vector<persistence::UpdateOffer> decode_updates(const domain::Json& payload)
{
    std::vector<persistence::UpdateOffer> offers;
    for (const auto& manifest : list_member(payload, "updates")) {
        if (!manifest.is_object()) {
            throw domain::ValueError("El estado de control contiene una actualizacion invalida");
        }
        // A manifest without a payload is read as an empty object, which leaves it to
        // required_text to judge the absent members.
        const domain::Json* manifest_payload = member_of(manifest, "payload");
        static const domain::Json kEmptyObject = domain::Json::object();
        const domain::Json& offer = manifest_payload ? *manifest_payload : kEmptyObject;
        if (!offer.is_object()) {
            throw domain::ValueError("El estado de control contiene una actualizacion invalida");
        }
        // The three fields come from the inner payload, but the text kept is the entire manifest,
        // so whatever stands beside the payload is stored with it. Braced initialisation runs left
        // to right, so a missing update_id is reported before a missing version.
        offers.push_back({required_text(offer, "update_id", kUpdateWhat),
                          required_text(offer, "version", kUpdateWhat),
                          required_text(offer, "channel", kUpdateWhat),
                          domain::dump_compact_ascii(manifest)});
    }
    return offers;
}

} // namespace

persistence::ControlState decode_control_state(const domain::Json& payload)
{
    persistence::ControlState state;
    // Messages, then geofences, then offers: a state with several faults reports the first in that order.
    auto messages = decode_messages(payload);
    // Decoding already happened above, so this only decides between an absent list and a sent one.
    // An empty or null "messages" sets an empty list; without the member state.messages stays
    // unset.
    if (has_member(payload, "messages")) {
        state.messages = std::move(messages);
    }
    auto geofences = decode_geofences(payload);
    if (has_member(payload, "geofences")) {
        state.geofences = std::move(geofences);
    }
    // Assigned without asking whether the member was sent, so a payload without "updates" gives an
    // empty list of offers.
    state.updates = decode_updates(payload);
    return state;
}

} // namespace velmora::central_link
