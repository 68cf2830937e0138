/*
 * Decides whether an already verified control state or recovery grant may be used, by throwing
 * domain::ValueError on the first rule it breaks. The small helpers read loosely typed members
 * into optional values, and the check functions turn an empty optional or an out-of-range value
 * into a refusal. Both document kinds share the same window rules, while a control state also runs
 * its report requests and geofences through their own checks. Nothing is stored or changed here,
 * so the current time and the expected installation come in as arguments.
 */
#include "velmora/central_link/control_state_checks.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "velmora/central_link/payload_fields.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/network_policy.h"
#include "velmora/domain/text.h"

namespace velmora::central_link {
namespace {

using domain::Json;

// Documents are accepted up to this long before they were issued, for clocks a little behind the service's.
constexpr std::int64_t kClockSkewSeconds = 2 * 60;
constexpr std::int64_t kLongestValiditySeconds = 30 * 60;
constexpr std::int64_t kLongestReportRangeDays = 366;

// Marked noreturn so that callers can dereference optionals right after a refusing branch without
// another check.
[[noreturn]] void refuse(const char* message)
{
    throw domain::ValueError(message);
}

bool is_blank(const Json* value)
{
    return value == nullptr || domain::trim(text_of(*value)).empty();
}

// A number, or text holding one; booleans are not numbers. Non-finite values are kept for their own refusal.
std::optional<double> readable_number(const Json* value)
{
    if (value == nullptr || value->is_boolean()) {
        return std::nullopt;
    }
    // Integers and decimals both end up as double, so later range checks need only one type.
    if (value->is_number()) {
        return value->get<double>();
    }
    if (!value->is_string()) {
        return std::nullopt;
    }
    return decimal_of_text(domain::trim(value->get_ref<const std::string&>()));
}

// Only text can name a date; a number or a missing member gives no value, which the caller reports
// as an invalid range.
std::optional<domain::LocalDate> protocol_date(const Json* value)
{
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    // A date-time counts by the date it names, whatever its offset.
    const auto read = domain::parse_date_time(value->get_ref<const std::string&>());
    if (!read) {
        return std::nullopt;
    }
    return read->date;
}

void check_list_size(const Json& payload, const char* key, std::size_t most, const char* noun)
{
    // A missing member or one that is no array passes here, because its kind is judged elsewhere.
    // A list holding exactly the maximum passes too: 500 messages are accepted and 501 are
    // refused.
    const auto found = payload.find(key);
    if (found != payload.end() && found->is_array() && found->size() > most) {
        const std::string text =
            std::string("El estado central trae ") + noun + " (maximo " + std::to_string(most) + ")";
        refuse(text.c_str());
    }
}

void check_report_requests(const Json& payload)
{
    // The member is optional, but once present it must be an array, so an explicit null is
    // refused.
    if (!payload.contains("report_requests")) {
        return;
    }
    const Json& requests = payload["report_requests"];
    if (!requests.is_array()) {
        refuse("Solicitudes de informe invalidas");
    }
    for (const auto& request : requests) {
        // One bad request refuses the whole state rather than being dropped from the list.
        if (!request.is_object() || is_blank(member_of(request, "request_id"))) {
            refuse("Solicitud de informe invalida");
        }
        const auto from = protocol_date(member_of(request, "from_date"));
        const auto to = protocol_date(member_of(request, "to_date"));
        if (!from || !to) {
            refuse("Rango de informe invalido");
        }
        // Both ends are inclusive and a single-day range is allowed. A request from 2025-01-01 may
        // run to 2026-01-02, which is 366 days later; 2026-01-03 is refused.
        if (*to < *from || *to > domain::add_days(*from, kLongestReportRangeDays)) {
            refuse("Rango de informe fuera de limites");
        }
    }
}

// Issued at `issued`, valid until `expires`: at most 30 minutes, and `now` inside the window (with the skew).
bool valid_window(const domain::LocalDateTime& issued, const domain::LocalDateTime& expires)
{
    // A document issued at 10:00:00 may expire at 10:30:00 at the latest; 10:30:01 is refused, and
    // so is an expiry equal to the issue time.
    return expires > issued && expires <= domain::add_seconds(issued, kLongestValiditySeconds);
}

bool inside_window(const domain::LocalDateTime& issued,
                   const domain::LocalDateTime& expires,
                   const domain::LocalDateTime& now)
{
    // The two minutes of tolerance apply only to the start. For a window from 10:00 to 10:30,
    // 09:58:00 is accepted, while 10:30:01 is already too late.
    return now >= domain::add_seconds(issued, -kClockSkewSeconds) && now <= expires;
}

// The version of a grant as the whole number it names, if it names one.
std::optional<double> whole_number(const Json* value)
{
    const auto number = readable_number(value);
    // Infinity equals its own truncation, so the finite test has to come before it. A version of 1
    // or 1.0 gives 1, and 1.5 gives no value.
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) {
        return std::nullopt;
    }
    return number;
}

} // namespace

void check_signed_geofence(const Json& geofence)
{
    if (!geofence.is_object() || is_blank(member_of(geofence, "branch_id"))) {
        refuse("La geocerca no identifica una sede");
    }
    const auto latitude = readable_number(member_of(geofence, "latitude"));
    const auto longitude = readable_number(member_of(geofence, "longitude"));
    const auto radius = readable_number(member_of(geofence, "radius_meters"));
    const auto accuracy = readable_number(member_of(geofence, "max_accuracy_meters"));
    if (!latitude || !longitude || !radius || !accuracy) {
        refuse("La geocerca contiene valores invalidos");
    }
    // This must precede the range checks: every comparison with NaN is false, so a NaN latitude
    // would pass both the lower and the upper test below.
    if (!std::isfinite(*latitude) || !std::isfinite(*longitude) || !std::isfinite(*radius) ||
        !std::isfinite(*accuracy)) {
        refuse("La geocerca contiene valores no finitos");
    }
    if (*latitude < -90.0 || *latitude > 90.0 || *longitude < -180.0 || *longitude > 180.0) {
        refuse("La geocerca contiene coordenadas invalidas");
    }
    // All limits are inclusive. A radius of 5 metres is the smallest accepted, and the accuracy
    // may be anything from 5 to 500 metres.
    if (*radius < 5.0 || *radius > MAX_SIGNED_GEOFENCE_RADIUS_METERS || *accuracy < 5.0 || *accuracy > 500.0) {
        refuse("La geocerca contiene limites invalidos");
    }
}

void check_control_state(const Json& payload, const std::string& installation_id, const domain::LocalDateTime& now)
{
    // Alphabetical, so the refusal names them in a stable order.
    static const std::vector<std::string> kRequired = {
        "expires_at", "generated_at", "installation_id", "messages", "protocol_version", "updates"};
    // Collects every absent member before refusing, so a payload without messages and updates is
    // reported as "messages, updates". A payload that is no object counts as lacking all six. The
    // reads by key further down rely on these members existing.
    std::string missing;
    for (const auto& key : kRequired) {
        if (!payload.is_object() || !payload.contains(key)) {
            missing += missing.empty() ? key : ", " + key;
        }
    }
    if (!missing.empty()) {
        throw domain::ValueError("El estado central no contiene: " + missing);
    }
    (void)domain::COMPATIBILITY.require(payload["protocol_version"], "estado central");
    if (text_of(payload["installation_id"]) != installation_id) {
        refuse("El estado central pertenece a otra instalacion");
    }
    // The kind is settled before the sizes, since check_list_size lets anything that is no array
    // through.
    if (!payload["messages"].is_array() || !payload["updates"].is_array()) {
        refuse("Mensajes o actualizaciones invalidos");
    }
    check_list_size(payload, "messages", kMaxControlMessages, "demasiados mensajes");
    check_list_size(payload, "updates", kMaxControlUpdates, "demasiadas actualizaciones");
    check_list_size(payload, "geofences", kMaxControlGeofences, "demasiadas geocercas");
    check_list_size(payload, "report_requests", kMaxControlReportRequests, "demasiadas solicitudes de informe");
    check_report_requests(payload);
    if (payload.contains("geofences")) {
        if (!payload["geofences"].is_array()) {
            refuse("Geocercas invalidas");
        }
        // An entry without a branch or with unreadable numbers refuses the whole state here, which
        // is stricter than decode_control_state, where such entries are tolerated.
        for (const auto& geofence : payload["geofences"]) {
            check_signed_geofence(geofence);
        }
    }
    // The window is checked last, so a state that is both malformed and expired is reported as
    // malformed.
    const auto generated = parse_protocol_datetime(payload["generated_at"]);
    const auto expires = parse_protocol_datetime(payload["expires_at"]);
    if (!valid_window(generated, expires)) {
        refuse("La vigencia del estado central es invalida");
    }
    if (!inside_window(generated, expires, now)) {
        refuse("El estado central esta vencido o aun no es valido");
    }
}

void check_recovery_grant(const Json& payload,
                          const std::optional<std::string>& installation_id,
                          const domain::LocalDateTime& now)
{
    // Every member must be there before the reads by key below, which do not test for absence
    // themselves.
    for (const char* key :
         {"purpose", "version", "grant_id", "username", "issued_at", "expires_at", "installation_id"}) {
        if (member_of(payload, key) == nullptr) {
            refuse("El permiso de recuperacion esta incompleto");
        }
    }
    const auto version = whole_number(member_of(payload, "version"));
    if (text_of(payload["purpose"]) != "LOCAL_PASSWORD_RECOVERY" || !version || *version != 1.0) {
        refuse("El permiso de recuperacion no es compatible");
    }
    // A computer without an identity cannot match any grant, so it gets the same refusal as a
    // grant made out to another installation.
    if (!installation_id || text_of(payload["installation_id"]) != *installation_id) {
        refuse("El permiso pertenece a otra instalacion");
    }
    const auto issued = parse_protocol_datetime(payload["issued_at"]);
    const auto expires = parse_protocol_datetime(payload["expires_at"]);
    if (!valid_window(issued, expires)) {
        refuse("La vigencia del permiso no es valida");
    }
    // The same refusal covers a grant issued more than two minutes ahead of this computer's clock.
    if (!inside_window(issued, expires, now)) {
        refuse("El permiso de recuperacion vencio");
    }
}

} // namespace velmora::central_link
