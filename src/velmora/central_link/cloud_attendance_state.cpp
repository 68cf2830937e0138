/*
 * Brings the central relay up to date with the local attendance policy, the phones bound to it and
 * the last mark of their employees. A push sends the policy, fetches the device bindings, enrols
 * bound phones that are unknown locally, then sends one state per device that has a route. The
 * same bindings serve both later steps, and enrolment must come first so that new phones appear in
 * the states. The time helpers turn stored times, with or without a zone, into UTC text.
 */
#include "velmora/central_link/cloud_attendance_state.h"

#include <cstdlib>
#include <map>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include "velmora/central_link/central_transport_relay.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/central_link/mobile_policy_store.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::central_link {

namespace {

constexpr const char* kStatusActive = "ACTIVE";

domain::Json text_list(const std::vector<std::string>& values)
{
    // Starts as an array because a default Json is null; an empty list must be sent as [].
    domain::Json list = domain::Json::array();
    for (const auto& value : values) {
        list.push_back(value);
    }
    return list;
}

// A zone is written after the time part: "Z" or a signed offset.
bool has_zone(std::string_view text)
{
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
        return true;
    }
    // The first ten characters are the date, whose own hyphens must not count as an offset. In
    // "2024-05-01T08:00:00-05:00" the search starts at the "T" and finds the "-" before "05:00".
    return text.size() > 10 && text.substr(10).find_first_of("+-") != std::string_view::npos;
}

domain::LocalDateTime local_zone_to_utc(const domain::LocalDateTime& local)
{
    // Read again on each call; an unset or blank variable falls back to the default zone.
    const char* configured = std::getenv("ATTENDANCE_TIMEZONE");
    std::string name = configured ? domain::trim(configured) : std::string();
    if (name.empty()) {
        name = kDefaultTimeZone;
    }
    const QTimeZone zone(QByteArray::fromStdString(name));
    if (!zone.isValid()) {
        throw domain::ValueError(kTimeZoneInvalidMessage);
    }
    // The offset is the one in force at that date and time, so daylight saving is respected. For a
    // zone five hours behind UTC it is -18000 seconds, and subtracting it turns 08:00 into 13:00.
    const QDateTime wall(
        QDate(local.date.year, local.date.month, local.date.day), QTime(local.hour, local.minute, local.second), zone);
    // The offset is applied to the naive value so the microseconds stay exact.
    return domain::add_seconds(local, -wall.offsetFromUtc());
}

// The phone may mark only through an active, unrevoked device of an active employee.
bool device_enabled(const persistence::AttendanceDevice& device, const persistence::EmployeeRepository& employees)
{
    return device.status == kStatusActive && !device.revoked_at && device.employee_id &&
           employees.is_employee_active(*device.employee_id);
}

} // namespace

// Text that carries a zone is converted by it; text without one is taken as wall time in the
// configured zone. The suffix is added by hand because the value is already UTC. Text that yields
// no time throws ValueError.
std::string utc_offset_text_from_iso(std::string_view text)
{
    const std::string trimmed = domain::trim(text);
    std::optional<domain::LocalDateTime> utc;
    if (has_zone(trimmed)) {
        utc = domain::parse_date_time_utc(trimmed);
    } else if (auto local = domain::parse_date_time(trimmed)) {
        utc = local_zone_to_utc(*local);
    }
    if (!utc) {
        throw domain::ValueError(kProtocolTimeInvalidMessage);
    }
    return domain::format_iso(*utc) + "+00:00";
}

domain::Json CloudStateSync::to_json() const
{
    // A reason means that nothing was sent, so it is reported in place of the two answers.
    if (reason) {
        return domain::Json{{"updated", 0}, {"reason", *reason}};
    }
    return domain::Json{{"policy", policy}, {"states", states}};
}

CloudAttendanceStateService::CloudAttendanceStateService(MobileLinkStores stores)
    : m_stores(stores)
{}

domain::Json CloudAttendanceStateService::policy_body(const domain::ConfiguredMobileLists& lists)
{
    return domain::Json{{"cloud_queue_enabled", lists.cloud_queue_enabled},
                        {"allowed_event_types", text_list(lists.event_types)},
                        {"android_methods", text_list(lists.android_methods)},
                        {"pwa_methods", text_list(lists.pwa_methods)},
                        {"retention_hours", kCloudRetentionHours}};
}

// Runs as a plain sequence with no rollback: if a step throws, the earlier ones stand and the
// later ones are not reached. A policy may thus be sent without its states, and the next push
// sends both again.
CloudStateSync CloudAttendanceStateService::push(HttpPrivateRelayTransport& transport)
{
    CloudStateSync result;
    if (m_stores.settings == nullptr) {
        result.reason = kSettingsNotConfigured;
        return result;
    }
    result.policy = transport.sync_attendance_policy(policy_body(domain::configured_mobile_lists(read_stored_mobile_policy(*m_stores.settings))));
    const domain::Json bindings = transport.list_device_bindings();
    enroll_bound_devices(bindings);
    result.states = transport.sync_attendance_states(route_states(bindings));
    return result;
}

// Adds phones that the central service has bound but the local database lacks, and refreshes the
// relay route of known ones. Bindings that are incomplete, inactive or match no employee are
// passed over without an error, so one of them does not hold up the rest.
void CloudAttendanceStateService::enroll_bound_devices(const domain::Json& bindings)
{
    const auto record = m_stores.secret_store.load();
    const std::string company = record && record->mobile_client_code ? domain::trim(*record->mobile_client_code) : "";
    // Without employees or a company code no binding can be matched. Returning quietly lets push
    // go on with the states of devices enrolled earlier.
    if (m_stores.employees == nullptr || company.empty()) {
        return;
    }
    // Built once before the loop and then consulted for each binding's lookup hash.
    const MobileLookupTable table(*m_stores.employees, normalize_mobile_code(company, kCompanyCodeLabel));
    auto& devices = m_stores.marking.repositories().devices;
    for (const auto& binding : bindings) {
        const std::string device_id = member_text(binding, "device_id");
        const std::string route_id = member_text(binding, "route_id");
        const std::string key = member_text(binding, "public_key_base64");
        if (member_text(binding, "status") != kStatusActive || device_id.empty() || route_id.empty() || key.empty()) {
            continue;
        }
        const auto employee = table.find(member_text(binding, "lookup_hash"));
        if (!employee) {
            continue;
        }
        // The device record holds its key as PEM, so the binding's Base64 key is converted both
        // for enrolment and for the comparison below.
        const std::string pem = HybridAttendanceService::public_key_pem_from_base64(key);
        auto device = devices.get_device(device_id);
        // A known device is never enrolled again here; its employee, key and branch stay as
        // stored.
        if (!device) {
            const std::string platform = member_text(binding, "client_platform");
            const std::string branch = member_text(binding, "branch_id");
            (void)devices.enroll_device(device_id,
                                        employee->id,
                                        platform.empty() ? std::string(kPlatformAndroid) : platform,
                                        pem,
                                        branch.empty() ? std::string(kDefaultMobileBranch) : branch);
            // Read back so that the route step below treats a new device and a known one alike.
            device = devices.get_device(device_id);
        }
        // The route is changed only if the stored device is active and has the same employee and
        // key as the binding. A binding that repeats a known device id with another key therefore
        // leaves the route alone. The last test avoids writing an unchanged route.
        if (device && device->status == kStatusActive && device->employee_id == employee->id &&
            device->public_key_pem == pem && device->relay_route_id != route_id) {
            devices.set_device_relay_route(device_id, route_id);
        }
    }
}

// Builds the state list from the local devices, not from the bindings. A binding only supplies a
// route where the device has none stored.
domain::Json CloudAttendanceStateService::route_states(const domain::Json& bindings)
{
    std::map<std::string, std::string> bound_routes;
    for (const auto& binding : bindings) {
        const std::string device_id = member_text(binding, "device_id");
        const std::string route_id = member_text(binding, "route_id");
        if (member_text(binding, "status") == kStatusActive && !device_id.empty() && !route_id.empty()) {
            // If a device id occurs in several active bindings, the last one wins.
            bound_routes[device_id] = route_id;
        }
    }
    const auto& repositories = m_stores.marking.repositories();
    domain::Json states = domain::Json::array();
    for (const auto& device : repositories.devices.list_devices()) {
        std::string route = device.relay_route_id.value_or("");
        if (route.empty()) {
            const auto bound = bound_routes.find(device.device_id);
            // A device with no route in either place cannot be addressed through the relay and
            // gets no entry.
            if (bound == bound_routes.end()) {
                continue;
            }
            route = bound->second;
            // Stored so that later pushes find the route on the device itself.
            repositories.devices.set_device_relay_route(device.device_id, route);
        }
        // A device without an employee still gets an entry if it has a route, and device_enabled
        // makes it disabled.
        const domain::Json state =
            device.employee_id ? m_stores.marking.get_mobile_attendance_state(*device.employee_id) : domain::Json{};
        const std::string last_occurred_at = member_text(state, "last_occurred_at");
        const std::string last_event_type = member_text(state, "last_event_type");
        // Empty texts are sent as JSON null, so an employee without marks has no last event. A
        // stored time that cannot be parsed throws out of this loop, and no states are sent in
        // that push.
        states.push_back(domain::Json{
            {"route_id", route},
            {"branch_id", device.branch_id.value_or(kDefaultMobileBranch)},
            {"enabled", device_enabled(device, repositories.employees)},
            {"last_event_type", last_event_type.empty() ? domain::Json() : domain::Json(last_event_type)},
            {"last_occurred_at",
             last_occurred_at.empty() ? domain::Json() : domain::Json(utc_offset_text_from_iso(last_occurred_at))}});
    }
    return states;
}

} // namespace velmora::central_link
