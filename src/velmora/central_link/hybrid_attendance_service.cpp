/*
 * Decides what a phone may mark next, which devices may mark, and keeps the geofences, the
 * installation identity and the challenges a station issues. State questions run through
 * phone_marking_state, which joins the resolver's answer with the employee's last stored phone
 * marking; the reply map and the sequence refusal are both built from that one result. A resolver
 * must be set before any state is asked for, otherwise the call throws. Rows go through the
 * repositories handed in at construction, while the policy store, the resolver and the challenge
 * limit are the shared state that callers can change later.
 */
#include "velmora/central_link/hybrid_attendance_service.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/central_link/payload_fields.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/signed_document.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/station_challenge_repository.h"

namespace velmora::central_link {

namespace {

// Bounds in seconds for a challenge's lifetime. The maximum is only the starting limit:
// raise_station_challenge_limit can lift it, but never set it below this value, so the range used
// for clamping always stays valid.
constexpr int kMinChallengeSeconds = 10;
constexpr int kMaxChallengeSeconds = 30;
constexpr int kDefaultChallengeSeconds = 20;

// The explicit option wins over the environment variable, and "AUDIT" applies only when neither is
// set. A value that is set but blank is not treated as absent: it matches neither mode and throws.
// Since case and outer spaces are ignored, " enforce " selects ENFORCE.
LocationIntegrityMode read_integrity_mode(const std::optional<std::string>& configured)
{
    std::string text;
    if (configured) {
        text = *configured;
    } else if (const char* value = std::getenv("ATTENDANCE_LOCATION_INTEGRITY_MODE")) {
        text = value;
    } else {
        text = "AUDIT";
    }
    const std::string mode = domain::to_upper_ascii(domain::trim(text));
    if (mode == "AUDIT") {
        return LocationIntegrityMode::AUDIT;
    }
    if (mode == "ENFORCE") {
        return LocationIntegrityMode::ENFORCE;
    }
    throw domain::ValueError(kIntegrityModeInvalidMessage);
}

// Turns typed codes into their texts as an ordered set, so the policy getters and setters answer
// in the same form whatever order the codes came in.
template <typename Codes>
std::set<std::string> code_set(const Codes& codes)
{
    const std::vector<std::string> texts = domain::mobile_codes(codes);
    return {texts.begin(), texts.end()};
}

using domain::MobileEventType;

// Wording for the sequence refusal. One marking type needs two phrases, because it reads
// differently as the marking being refused and as the one that came before it.
struct SequenceLabels
{
    MobileEventType type;
    const char* attempted;
    const char* previous;
};

// clang-format off
constexpr SequenceLabels kSequenceLabels[] = {
    {MobileEventType::CLOCK_IN, "un nuevo ingreso", "Ingreso"},
    {MobileEventType::CLOCK_OUT, "una salida sin ingreso abierto", "Salida"},
    {MobileEventType::LUNCH_START, "un inicio de almuerzo sin ingreso abierto", "Comienzo de almuerzo"},
    {MobileEventType::LUNCH_END, "un regreso de almuerzo sin salida a almuerzo", "Fin de almuerzo"},
    {MobileEventType::BREAK_START, "un inicio de descanso sin ingreso abierto", "Inicio de descanso"},
    {MobileEventType::BREAK_END, "un fin de descanso sin inicio de descanso", "Fin de descanso"},
    {MobileEventType::REMOTE_START, "un nuevo inicio remoto", "Inicio remoto"},
    {MobileEventType::REMOTE_END, "un fin remoto sin inicio remoto", "Fin remoto"},
    {MobileEventType::CUSTOM, "CUSTOM", "Evento personalizado"},
};
// clang-format on

std::string sequence_error_text(MobileEventType attempted, std::optional<MobileEventType> previous)
{
    // Starting values that survive when the table has no match: the type's own code for the
    // attempted marking, and "Ninguna" when there is no previous one, since an empty optional
    // equals no label's type. A CLOCK_OUT with nothing before it gives "Orden de marcacion no
    // permitido: una salida sin ingreso abierto. La marcacion anterior fue: Ninguna."
    std::string attempted_label(domain::to_text(attempted));
    std::string previous_label = "Ninguna";
    for (const auto& labels : kSequenceLabels) {
        if (attempted == labels.type) {
            attempted_label = labels.attempted;
        }
        if (previous == labels.type) {
            previous_label = labels.previous;
        }
    }
    return "Orden de marcacion no permitido: " + attempted_label + ". La marcacion anterior fue: " + previous_label +
           ".";
}

// The phone's word for a raw marking type; the open state tells a lunch from a break.
std::optional<MobileEventType> mobile_type_of_raw(std::optional<domain::EventType> raw,
                                                  const std::vector<MobileEventType>& next_types)
{
    if (!raw) {
        return std::nullopt;
    }
    // Tells whether the resolver lists the type among the next markings; this is the only evidence
    // available here for telling a lunch from a break.
    const auto offers = [&](MobileEventType type) {
        return std::find(next_types.begin(), next_types.end(), type) != next_types.end();
    };
    switch (*raw) {
    case domain::EventType::CHECK_IN:
        return MobileEventType::CLOCK_IN;
    case domain::EventType::CHECK_OUT:
        return MobileEventType::CLOCK_OUT;
    case domain::EventType::BREAK_START:
        // A raw break start covers both lunch and break. If the state now waits for LUNCH_END and
        // not for BREAK_END, the open pause is a lunch; when both or neither are offered, the
        // answer falls back to BREAK_START.
        return offers(MobileEventType::LUNCH_END) && !offers(MobileEventType::BREAK_END) ? MobileEventType::LUNCH_START
                                                                                         : MobileEventType::BREAK_START;
    case domain::EventType::BREAK_END:
        // The mirror case after a pause has closed: LUNCH_START on offer without BREAK_START means
        // a lunch ended. With both on offer the two cannot be told apart, and BREAK_END is
        // answered.
        return offers(MobileEventType::LUNCH_START) && !offers(MobileEventType::BREAK_START)
                   ? MobileEventType::LUNCH_END
                   : MobileEventType::BREAK_END;
    }
    // Reached only by a raw value outside the four cases. The switch has no default, so a compiler
    // can warn when a new enumerator is left out.
    return std::nullopt;
}

// After a phone's own start of a lunch, a break or remote work, only its end may come.
std::optional<MobileEventType> end_of(MobileEventType start)
{
    switch (start) {
    case MobileEventType::LUNCH_START:
        return MobileEventType::LUNCH_END;
    case MobileEventType::BREAK_START:
        return MobileEventType::BREAK_END;
    case MobileEventType::REMOTE_START:
        return MobileEventType::REMOTE_END;
    // Other types open nothing that must be closed first, so the caller keeps the next types the
    // resolver gave.
    default:
        return std::nullopt;
    }
}

// An absent value becomes a null Json rather than a missing member, so the maps built with it keep
// the same members in every state.
template <typename Enum>
domain::Json code_or_null(const std::optional<Enum>& value)
{
    return value ? domain::Json(std::string(domain::to_text(*value))) : domain::Json();
}

domain::Json code_array(const std::vector<MobileEventType>& types)
{
    // Starts as an explicit array so that an empty list is written as [] and not as null.
    domain::Json array = domain::Json::array();
    for (const auto type : types) {
        array.push_back(std::string(domain::to_text(type)));
    }
    return array;
}

domain::Json optional_text(const std::optional<std::string>& text)
{
    return text ? domain::Json(*text) : domain::Json();
}

// The full form of a geofence, used for listing and lookup; configure_branch_geofence picks a few
// members out of it for its reply.
domain::Json geofence_map(const persistence::BranchGeofence& geofence)
{
    // A missing title and an empty one both show the branch id, so a reader gets the same fallback
    // whichever way the row was stored. A missing address becomes an empty text, not null.
    const std::string title = geofence.title && !geofence.title->empty() ? *geofence.title : geofence.branch_id;
    return domain::Json{{"branch_id", geofence.branch_id},
                        {"title", title},
                        {"address", geofence.address.value_or("")},
                        {"latitude", geofence.latitude},
                        {"longitude", geofence.longitude},
                        {"radius_meters", geofence.radius_meters},
                        {"max_accuracy_meters", geofence.max_accuracy_meters},
                        {"enabled", geofence.enabled},
                        {"updated_at", write_protocol_time(geofence.updated_at)}};
}

// Carries the public keys as well as the id; get_installation_summary builds its own shorter map
// without them.
domain::Json installation_map(const persistence::InstallationIdentity& row)
{
    return domain::Json{{"installation_id", row.installation_id},
                        {"public_key_pem", row.public_key_pem},
                        {"encryption_public_key_pem", optional_text(row.encryption_public_key_pem)},
                        {"created_at", write_protocol_time(row.created_at)}};
}

} // namespace

// The options arrive by value, so their parts can be moved into the members. An invalid integrity
// mode throws from the initialiser list, which means no half-built service exists. The resolver
// starts empty: until set_mobile_state_resolver is called, every question about marking state
// throws. The repositories are kept as references, not copies.
HybridAttendanceService::HybridAttendanceService(HybridAttendanceRepositories repositories,
                                                 HybridAttendanceOptions options)
    : m_repositories(repositories)
    , m_clock(options.clock ? std::move(options.clock) : support::system_clock())
    , m_integrity_mode(read_integrity_mode(options.location_integrity_mode))
    , m_require_permission(std::move(options.require_permission))
    , m_longest_challenge_seconds(kMaxChallengeSeconds)
    , m_policy(options.mobile_policy ? std::move(options.mobile_policy) : std::make_shared<MobilePolicyStore>())
{}

// The one source of time in these methods, so a clock passed in the options governs geofence
// updates and challenge windows alike.
domain::LocalDateTime HybridAttendanceService::now_utc() const
{
    return support::utc_date_time(m_clock->wall_now());
}

std::set<std::string> HybridAttendanceService::set_mobile_allowed_event_types(const std::vector<std::string>& types)
{
    // Converted before the store is touched, so a failure here leaves the policy as it was. The
    // answer is built from this value and not read back, so it shows what this call set even if
    // another thread replaces the policy right after.
    const domain::MobileEventTypes enabled = domain::mobile_event_types_from_codes(types);
    (void)m_policy->apply([&](domain::MobilePolicy& policy) { policy.event_types = enabled; });
    return code_set(enabled);
}

std::set<std::string> HybridAttendanceService::get_mobile_allowed_event_types() const
{
    return code_set(m_policy->current().event_types);
}

std::set<std::string> HybridAttendanceService::set_mobile_allowed_methods(std::string_view platform,
                                                                          const std::vector<std::string>& methods)
{
    // Both texts are read before apply runs; if either conversion throws, no platform's methods
    // have changed. The update then replaces the set of the named platform alone.
    const domain::MobileMethods enabled = domain::mobile_methods_from_codes(methods);
    const domain::MobilePlatform which = domain::mobile_platform_from_text(platform);
    (void)m_policy->apply([&](domain::MobilePolicy& policy) { policy.methods.of(which) = enabled; });
    return code_set(enabled);
}

std::set<std::string> HybridAttendanceService::get_mobile_allowed_methods(std::string_view platform) const
{
    return code_set(m_policy->current().methods.of(domain::mobile_platform_from_text(platform)));
}

void HybridAttendanceService::set_mobile_state_resolver(MobileStateResolver resolver)
{
    // The same mutex guards the copy taken in phone_marking_state. A state calculation already
    // under way finishes with the resolver it copied; later ones use the new one.
    std::lock_guard lock(m_resolver_mutex);
    m_resolver = std::move(resolver);
}

bool HybridAttendanceService::method_enabled(const persistence::AttendanceDevice& device, std::string_view method) const
{
    // A method text that is not recognised leaves this empty and ends as "not enabled", so callers
    // need no separate check for unknown methods.
    const auto known = domain::try_mobile_method_from_text(method);
    const domain::MobilePlatform platform = domain::mobile_platform_from_text(device.device_kind);
    return known && m_policy->current().methods.of(platform).contains(*known);
}

// Asks the resolver for the state drawn from raw markings, then refines it with the phone's own
// last marking if that is the one the state ends with. The refinement matters because raw types do
// not separate lunch from break, while the phone's word does.
HybridAttendanceService::PhoneMarkingState HybridAttendanceService::phone_marking_state(std::int64_t employee_id) const
{
    // The resolver is copied under the lock and called after it is released. Calling it while
    // holding the mutex would make other state requests wait for it, and would deadlock if it ever
    // set a new resolver.
    MobileStateResolver resolver;
    {
        std::lock_guard lock(m_resolver_mutex);
        resolver = m_resolver;
    }
    const domain::MobileEventTypes enabled = m_policy->current().event_types;
    // Calling an empty std::function would throw std::bad_function_call; this gives the caller the
    // refusal text instead.
    if (!resolver) {
        throw domain::ValueError(kMobileStateUnconfiguredMessage);
    }
    PhoneMarkingState result;
    result.resolved = resolver(employee_id, enabled);
    const MobileAttendanceState& state = result.resolved;
    // Taken over as the default; the phone's own last marking may replace it below.
    result.next_event_types = state.next_event_types;

    // Only a last raw marking with a reference can be a phone marking's projection.
    const auto latest = state.last_external_ref ? m_repositories.intake.list_employee_events(employee_id, 1)
                                                : std::vector<persistence::ImmutableAttendanceEvent>{};
    // The ids must match, not merely exist. If a phone marking was followed by a raw marking from
    // elsewhere, the reference no longer names the newest phone event, and its word would describe
    // an older step.
    if (!latest.empty() && state.last_external_ref && latest.front().event_id == *state.last_external_ref) {
        // The last raw marking is this phone marking's projection: the phone's own word is the exact one.
        const auto& marking = latest.front();
        // The stored word is kept even if it cannot be read as a known type. In that case
        // last_event_type stays empty, the next types remain the resolver's, and the reply still
        // shows the word as stored.
        result.last_phone_word = marking.event_type;
        result.last_phone_time = marking.occurred_at;
        result.last_event_type = domain::try_mobile_event_type_from_text(marking.event_type);
        // Narrows the list to one entry whatever the resolver offered. After a phone's
        // LUNCH_START, for example, a list holding both LUNCH_END and BREAK_END becomes just
        // LUNCH_END, so a lunch cannot be closed as a break.
        if (const auto end = result.last_event_type ? end_of(*result.last_event_type) : std::nullopt) {
            result.next_event_types = {*end};
        }
    } else {
        // With no matching phone marking, the type is inferred from the raw one and the resolver's
        // next types, and those next types stay unchanged.
        result.last_event_type = mobile_type_of_raw(state.last_raw_event_type, state.next_event_types);
    }
    return result;
}

// The phone's own time and word take precedence over the raw ones when present. The resolver's
// time is already text and passes through as it is, while the phone's time still has to be written
// in protocol form.
domain::Json HybridAttendanceService::phone_marking_state_map(const PhoneMarkingState& state)
{
    const MobileAttendanceState& resolved = state.resolved;
    return {{"shift_open", resolved.shift_open},
            {"break_open", resolved.break_open},
            {"last_raw_event_type", code_or_null(resolved.last_raw_event_type)},
            {"last_occurred_at",
             state.last_phone_time ? domain::Json(write_protocol_time(*state.last_phone_time))
                                   : optional_text(resolved.last_occurred_at)},
            {"next_event_types", code_array(state.next_event_types)},
            {"last_event_type",
             state.last_phone_word ? domain::Json(*state.last_phone_word) : code_or_null(state.last_event_type)}};
}

domain::Json HybridAttendanceService::get_mobile_attendance_state(std::int64_t employee_id) const
{
    return phone_marking_state_map(phone_marking_state(employee_id));
}

namespace {

// An empty list of next types refuses every marking. The last type serves only for the wording and
// plays no part in the decision.
void refuse_unless_next(const std::vector<MobileEventType>& next,
                        std::optional<MobileEventType> last,
                        MobileEventType attempted)
{
    if (std::find(next.begin(), next.end(), attempted) == next.end()) {
        throw domain::ValueError(sequence_error_text(attempted, last));
    }
}

} // namespace

domain::Json HybridAttendanceService::validate_mobile_event_sequence(std::int64_t employee_id,
                                                                     MobileEventType event_type) const
{
    // One state serves both the check and the answer, so the map returned is the very state that
    // allowed the marking.
    const PhoneMarkingState state = phone_marking_state(employee_id);
    refuse_unless_next(state.next_event_types, state.last_event_type, event_type);
    return phone_marking_state_map(state);
}

void HybridAttendanceService::check_mobile_event_sequence(std::int64_t employee_id, MobileEventType event_type) const
{
    const PhoneMarkingState state = phone_marking_state(employee_id);
    refuse_unless_next(state.next_event_types, state.last_event_type, event_type);
}

// Finds the device the payload names and returns a copy, so the caller does not depend on the
// batch's cache. With a batch, each lookup result is remembered, including the lack of a row;
// without one, the row is read on every call.
persistence::AttendanceDevice HybridAttendanceService::authorized_device(const domain::Json& payload,
                                                                         BatchReads* batch) const
{
    // An empty id skips both lookup paths and ends in the same refusal as a device that was not
    // found.
    const std::string device_id = member_text(payload, "device_id");
    std::shared_ptr<const persistence::AttendanceDevice> device;
    if (!device_id.empty() && batch != nullptr) {
        // A separate flag is needed because a null pointer in the cache is a real answer: the
        // device was looked up and has no row. Testing the pointer alone would read the table
        // again for each marking from such a device.
        bool known = false;
        {
            const std::lock_guard lock(batch->devices_mutex);
            if (const auto found = batch->devices.find(device_id); found != batch->devices.end()) {
                known = true;
                device = found->second;
            }
        }
        if (!known) {
            // Read outside the lock: the other checking threads go on with other phones meanwhile.
            auto row = m_repositories.devices.get_device(device_id);
            device = row ? std::make_shared<const persistence::AttendanceDevice>(std::move(*row)) : nullptr;
            const std::lock_guard lock(batch->devices_mutex);
            // Two threads may both miss and read the same device. emplace keeps whichever entry
            // came first, and the slower thread carries on with the row it read itself.
            batch->devices.emplace(device_id, device);
        }
    } else if (!device_id.empty()) {
        auto row = m_repositories.devices.get_device(device_id);
        if (row) {
            device = std::make_shared<const persistence::AttendanceDevice>(std::move(*row));
        }
    }
    // Not found, not active and revoked all get the same message, so the refusal does not tell
    // which it was. A revocation time refuses the device even while its status still says ACTIVE.
    if (!device || device->status != "ACTIVE" || device->revoked_at) {
        throw domain::ValueError(kDeviceUnauthorizedMessage);
    }
    return *device;
}

// The order matters: the permission is checked first, then the circle, then the row is saved, and
// the audit entry comes last. A refusal by either check therefore leaves neither a row nor an
// audit entry.
domain::Json HybridAttendanceService::configure_branch_geofence(const std::string& branch_id,
                                                                double latitude,
                                                                double longitude,
                                                                double radius_meters,
                                                                double max_accuracy_meters,
                                                                bool enabled,
                                                                std::optional<std::int64_t> acting_user_id,
                                                                const std::optional<std::string>& title,
                                                                const std::optional<std::string>& address)
{
    if (!m_require_permission) {
        throw domain::PermissionError(kManageDevicesPermission);
    }
    m_require_permission(acting_user_id, kManageDevicesPermission);
    // From here on the circle's values are used, not the arguments. What is stored, audited and
    // answered is the checked radius, which can differ from the one requested.
    const GeofenceCircle circle = checked_geofence_circle(latitude, longitude, radius_meters, max_accuracy_meters);
    // Only an absent title is replaced by the branch id here. An empty title is handed over as
    // given, and geofence_map covers it when the row is shown.
    const auto stored = m_repositories.geofences.save_geofence(branch_id,
                                                               circle.latitude,
                                                               circle.longitude,
                                                               circle.radius_meters,
                                                               circle.max_accuracy_meters,
                                                               enabled,
                                                               acting_user_id,
                                                               now_utc(),
                                                               title ? *title : branch_id,
                                                               address);
    m_repositories.audit.log(acting_user_id,
                             "BRANCH_GEOFENCE_CONFIGURED",
                             "work_locations",
                             branch_id,
                             domain::Json{{"radius_meters", circle.radius_meters}, {"enabled", enabled}});
    const domain::Json full = geofence_map(stored);
    // A shorter answer than the listing gives: coordinates, accuracy and update time are left out.
    return domain::Json{{"branch_id", full["branch_id"]},
                        {"title", full["title"]},
                        {"address", full["address"]},
                        {"radius_meters", circle.radius_meters},
                        {"enabled", enabled}};
}

std::vector<domain::Json> HybridAttendanceService::list_geofences() const
{
    std::vector<domain::Json> maps;
    auto stored = m_repositories.geofences.list_geofences();
    // Sorted here so the listing's order does not depend on how the repository returns its rows.
    std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.branch_id < b.branch_id; });
    for (const auto& geofence : stored) {
        maps.push_back(geofence_map(geofence));
    }
    return maps;
}

// An unknown branch gives an empty optional, not an error.
std::optional<domain::Json> HybridAttendanceService::get_geofence(const std::string& branch_id) const
{
    const auto stored = m_repositories.geofences.get_geofence(branch_id);
    return stored ? std::optional<domain::Json>(geofence_map(*stored)) : std::nullopt;
}

std::optional<domain::Json> HybridAttendanceService::get_installation_summary() const
{
    const auto row = m_repositories.installation.get_installation();
    if (!row) {
        return std::nullopt;
    }
    return domain::Json{{"installation_id", row->installation_id},
                        {"created_at", write_protocol_time(row->created_at)}};
}

// Creates the identity once. With a row already present, a call naming the same id, or none,
// returns the stored row and ignores the keys passed in; a different id is refused. Repeating the
// call is therefore harmless, but it cannot replace a key.
domain::Json
HybridAttendanceService::initialize_installation(const std::string& public_key_pem,
                                                 const std::optional<std::string>& installation_id,
                                                 const std::optional<std::string>& encryption_public_key_pem)
{
    // A blank id is trimmed to an empty text and still counts as given. It never leads to a
    // generated id: it differs from a non-empty stored id, and with no row yet the empty check
    // below refuses it.
    const std::optional<std::string> given =
        installation_id ? std::optional(domain::trim(*installation_id)) : std::nullopt;
    if (const auto existing = m_repositories.installation.get_installation()) {
        if (given && *given != existing->installation_id) {
            throw domain::ValueError("La instalacion ya tiene una identidad diferente");
        }
        return installation_map(*existing);
    }
    const std::string id = given ? *given : domain::uuid4();
    // The marker is searched for anywhere in the text, so a private key PEM passed by mistake is
    // refused before anything is written.
    if (id.empty() || public_key_pem.find("PRIVATE KEY") != std::string::npos) {
        throw domain::ValueError("La identidad requiere una clave publica valida");
    }
    const auto created = m_repositories.installation.create_installation(id, public_key_pem, encryption_public_key_pem);
    // Logged without an acting user, and only when a row was really created; the early return
    // above leaves no entry.
    m_repositories.audit.log(std::nullopt, "INSTALLATION_IDENTITY_CREATED", "installation_identity", id);
    return installation_map(created);
}

std::string HybridAttendanceService::public_key_pem_from_base64(std::string_view raw_key_base64url)
{
    try {
        std::string text = domain::trim(raw_key_base64url);
        // Restores the optional padding up to a multiple of four. The 32 bytes of a key take 43
        // characters, so (4 - 43 % 4) % 4 adds one '='. For 44 characters the outer modulo turns 4
        // into 0, so an already padded text is left alone.
        text.append((4 - text.size() % 4) % 4, '=');
        const domain::Bytes raw = domain::base64url_decode(text);
        // A raw Ed25519 public key is exactly 32 bytes; decoding alone would accept other lengths.
        if (raw.size() != 32) {
            throw domain::ValueError("length");
        }
        return domain::ed25519_public_key_pem_from_raw(raw);
    } catch (const domain::ValueError&) {
        // Replaces any domain::ValueError raised above, including the internal "length", with one
        // message meant for the caller. Other exception types pass through unchanged.
        throw domain::ValueError("La clave publica del dispositivo no es valida");
    }
}

domain::Json HybridAttendanceService::create_station_challenge(const std::string& station_id,
                                                               const std::string& branch_id,
                                                               std::optional<int> lifetime_seconds)
{
    // Out-of-range requests are adjusted, not refused: with the starting limit, 5 becomes 10, 45
    // becomes 30, and an absent value gives 20. std::clamp needs its lower bound not above its
    // upper one, which holds because the limit never drops below 30.
    const int lifetime = std::clamp(
        lifetime_seconds.value_or(kDefaultChallengeSeconds), kMinChallengeSeconds, m_longest_challenge_seconds.load());
    const domain::LocalDateTime issued_at = now_utc();
    // Derived from the same instant as issued_at, so the window is exactly the lifetime; a second
    // clock reading could stretch it.
    const domain::LocalDateTime expires_at = domain::add_seconds(issued_at, lifetime);
    const std::string challenge_id = domain::uuid4();
    const std::string nonce = domain::base64url_encode(domain::random_bytes(32));
    // Stored before the answer is built, so if storing throws, the caller never receives a
    // challenge that has no row behind it.
    m_repositories.challenges.create_challenge(challenge_id, nonce, station_id, branch_id, issued_at, expires_at);
    return domain::Json{{"protocol_version", 1},
                        {"response_transport", "Q2"},
                        {"challenge_id", challenge_id},
                        {"nonce", nonce},
                        {"station_id", station_id},
                        {"branch_id", branch_id},
                        {"issued_at", write_protocol_time(issued_at)},
                        {"expires_at", write_protocol_time(expires_at)}};
}

void HybridAttendanceService::raise_station_challenge_limit(int seconds)
{
    // Sets the limit instead of adding to it: 60 followed by 40 leaves 40, and anything under 30
    // restores 30. The member is atomic, so this may run while challenges are being created; those
    // already issued keep their expiry.
    m_longest_challenge_seconds = std::max(seconds, kMaxChallengeSeconds);
}

} // namespace velmora::central_link
