#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/central_link/hybrid_attendance_location.h"
#include "velmora/central_link/mobile_attendance_state.h"
#include "velmora/central_link/mobile_policy_store.h"
#include "velmora/domain/bytes.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class AuditRepository;
class DeviceRepository;
class EmployeeRepository;
class GeofenceRepository;
class InstallationIdentityRepository;
class PhoneMarkingIntakeRepository;
class StationChallengeRepository;
struct AttendanceDevice;
struct BranchGeofence;
struct MarkingProjection;
struct PhoneMarking;
struct AcceptedAttendanceEvent;
} // namespace velmora::persistence

namespace velmora::central_link {

inline constexpr const char* kIntegrityModeInvalidMessage =
    "ATTENDANCE_LOCATION_INTEGRITY_MODE debe ser AUDIT o ENFORCE";
inline constexpr const char* kMobileStateUnconfiguredMessage = "El estado movil local no esta configurado";
inline constexpr const char* kDeviceUnauthorizedMessage = "El dispositivo no esta autorizado";
inline constexpr const char* kEmployeeInactiveMessage = "El empleado esta inactivo";
inline constexpr const char* kMethodDisabledMessage = "Esta empresa no habilito ese metodo de marcacion";
inline constexpr const char* kManageDevicesPermission = "manage_attendance_devices";

/// The tables the mobile marking authority reads and writes; each must outlive the service.
struct HybridAttendanceRepositories
{
    persistence::DeviceRepository& devices;
    persistence::EmployeeRepository& employees;
    persistence::GeofenceRepository& geofences;
    persistence::InstallationIdentityRepository& installation;
    persistence::StationChallengeRepository& challenges;
    persistence::PhoneMarkingIntakeRepository& intake;
    persistence::AuditRepository& audit;
};

/// Refuses (throws domain::PermissionError) unless the user holds the permission; the container passes the account
/// service's check.
using PermissionCheck = std::function<void(std::optional<std::int64_t> user_id, std::string_view permission_key)>;

/// The employee's local marking state for the enabled event types; the container passes the one built from the
/// stored raw markings.
using MobileStateResolver =
    std::function<MobileAttendanceState(std::int64_t employee_id, const domain::MobileEventTypes& enabled_types)>;

struct HybridAttendanceOptions
{
    /// Real UTC time for every validity window (never the development time); the system clock when null.
    std::shared_ptr<const support::Clock> clock;
    /// The raw integrity mode; absent reads ATTENDANCE_LOCATION_INTEGRITY_MODE (default "AUDIT").
    std::optional<std::string> location_integrity_mode;
    /// Without it, operations that need a permission are refused.
    PermissionCheck require_permission;
    /// The phone policy the markings are checked against; without it the service keeps one of its own in memory,
    /// unrestricted until a setter narrows it.
    std::shared_ptr<MobilePolicyStore> mobile_policy;
};

/// The answer to a phone's state request: `content` holds the reply's members in order; the phone's reply key is
/// kept apart so that nothing sealed for the phone can carry it.
struct MobileStateReply
{
    domain::Json content;
    domain::Bytes reply_public_key_raw;
};

/// A phone's online marking whose signature verified against the key of the device it names, active and allowed the
/// method: what the checks and the write that follow read.
struct VerifiedOnlineMarking
{
    domain::Json payload;
    std::shared_ptr<const persistence::AttendanceDevice> device;
};

/// One online marking handed over in a batch, with the central service's receipts the relay verified.
struct OnlineMarkingSubmission
{
    domain::Json signed_document;
    std::optional<domain::Json> trusted_integrity_receipt;
    std::optional<domain::Json> trusted_cloud_receipt;
};

/// What became of one marking of a batch: its result map, or the refusal (or failure) that undid it alone.
struct OnlineMarkingOutcome
{
    std::optional<domain::Json> result;
    std::exception_ptr error;
};

/// The local authority for markings made with phones: the mobile policy, the phone's marking state and state
/// requests, branch geofences, the installation row, station challenges, and the acceptance of QR answers and online
/// markings, each stored through the intake's one-transaction write. Every refusal is a domain::ValueError with its
/// Spanish text and stores nothing. The policy is guarded by one mutex (jobs read it while the UI replaces it);
/// everything else is stateless between calls. Every time is naive UTC unless said otherwise.
class HybridAttendanceService
{
public:
    /// Throws domain::ValueError(kIntegrityModeInvalidMessage) for an integrity mode other than AUDIT or ENFORCE.
    HybridAttendanceService(HybridAttendanceRepositories repositories, HybridAttendanceOptions options = {});

    const HybridAttendanceRepositories& repositories() const
    {
        return m_repositories;
    }
    LocationIntegrityMode location_integrity_mode() const
    {
        return m_integrity_mode;
    }

    /// The policy in force, read through its store at every check.
    MobilePolicyStore& mobile_policy_store() const
    {
        return *m_policy;
    }

    // Policy. Each setter replaces its set whole, in force but not stored, and returns a copy of it.
    /// Upper-cased; unknown types dropped; "CLOCK_IN" and "CLOCK_OUT" always added.
    std::set<std::string> set_mobile_allowed_event_types(const std::vector<std::string>& event_types);
    std::set<std::string> get_mobile_allowed_event_types() const;
    /// The platform is normalised; methods trimmed and upper-cased, unknown ones dropped; the set may end empty.
    std::set<std::string> set_mobile_allowed_methods(std::string_view platform,
                                                     const std::vector<std::string>& methods);
    std::set<std::string> get_mobile_allowed_methods(std::string_view platform) const;
    void set_mobile_state_resolver(MobileStateResolver resolver);

    /// The resolver's state without `last_external_ref`, plus `last_event_type` in the phone's words.
    domain::Json get_mobile_attendance_state(std::int64_t employee_id) const;
    /// The state when `event_type` may come next; else the sequence refusal.
    domain::Json validate_mobile_event_sequence(std::int64_t employee_id, domain::MobileEventType event_type) const;

    /// Answers a phone's signed state request.
    MobileStateReply resolve_mobile_state_request(const domain::Json& signed_document) const;
    /// The reply sealed to the phone's reply key as "MOBILE_ATTENDANCE_STATE", envelope id "state-" + the request
    /// envelope's id.
    static domain::Json seal_mobile_state_reply(const MobileStateReply& reply, std::string_view request_envelope_id);

    // Geofences and the installation row.
    /// Needs `manage_attendance_devices`. Radius clamped to 5..5000 m, accuracy to 5..500 m.
    domain::Json configure_branch_geofence(const std::string& branch_id,
                                           double latitude,
                                           double longitude,
                                           double radius_meters,
                                           double max_accuracy_meters,
                                           bool enabled,
                                           std::optional<std::int64_t> acting_user_id,
                                           const std::optional<std::string>& title = std::nullopt,
                                           const std::optional<std::string>& address = std::nullopt);
    std::vector<domain::Json> list_geofences() const;
    std::optional<domain::Json> get_geofence(const std::string& branch_id) const;
    std::optional<domain::Json> get_installation_summary() const;
    domain::Json initialize_installation(const std::string& public_key_pem,
                                         const std::optional<std::string>& installation_id = std::nullopt,
                                         const std::optional<std::string>& encryption_public_key_pem = std::nullopt);
    /// SubjectPublicKeyInfo PEM of a phone's raw Ed25519 key sent as base64url (padding optional).
    static std::string public_key_pem_from_base64(std::string_view raw_key_base64url);

    /// Issues and stores a one-time challenge; the lifetime is clamped to 10..30 s (20 when absent), or to 10..the
    /// raised limit below.
    domain::Json create_station_challenge(const std::string& station_id,
                                          const std::string& branch_id,
                                          std::optional<int> lifetime_seconds = std::nullopt);

    // Acceptance of phone markings; each returns the result map.
    domain::Json consume_qr_response(const domain::Json& signed_document,
                                     const std::string& station_id,
                                     std::string_view marking_method = "QR_OFFLINE");
    domain::Json consume_online_qr_response(const domain::Json& signed_document);
    domain::Json consume_online_response(const domain::Json& signed_document,
                                         const std::optional<domain::Json>& trusted_integrity_receipt = std::nullopt,
                                         const std::optional<domain::Json>& trusted_cloud_receipt = std::nullopt);
    /// The first steps of `consume_online_response`, which read nothing a marking writes: the device, its method and
    /// the signature. Safe to run on several threads at once.
    VerifiedOnlineMarking verify_online_response(const domain::Json& signed_document) const;
    /// The rest of `consume_online_response` for a verified marking: every check that reads stored markings, then
    /// the intake's write.
    domain::Json accept_verified_online_response(const VerifiedOnlineMarking& verified,
                                                 const std::optional<domain::Json>& trusted_integrity_receipt,
                                                 const std::optional<domain::Json>& trusted_cloud_receipt);
    /// Many online markings at once: the signatures are checked in parallel while the markings are accepted in
    /// order, each once its own check ended, in one write transaction, each in a savepoint of its own, with exactly
    /// the checks and rows of `consume_online_response` (a later marking of the batch sees the earlier ones). A
    /// refused marking is undone alone; its outcome holds the refusal. Returns once the batch is committed; throws,
    /// with nothing stored, when the commit fails.
    std::vector<OnlineMarkingOutcome> consume_online_batch(const std::vector<OnlineMarkingSubmission>& submissions);

    /// Lets challenges live up to `seconds` (never below 30). Only the kiosk test harness calls it, so a loaded
    /// machine reading a multi-part answer does not race the expiry of the challenge it answers.
    void raise_station_challenge_limit(int seconds);

private:
    /// Rows a batch reads once instead of once a marking. None of them changes while the batch runs: no marking
    /// writes them, and the batch's write transaction keeps every other writer out until it commits.
    struct BatchReads
    {
        std::mutex devices_mutex; // the checking threads share the devices
        std::map<std::string, std::shared_ptr<const persistence::AttendanceDevice>> devices; // null: not enrolled
        // The writer's alone.
        std::optional<std::optional<std::string>> installation_id;
        std::map<std::int64_t, std::pair<std::string, std::string>> identities; // name and code
        std::map<std::int64_t, bool> active_employees;
        std::map<std::string, std::shared_ptr<const persistence::BranchGeofence>> geofences; // null: none
    };

    /// The phone's view of the employee's state: the resolver's state, the phone marking it ends with (when its last
    /// raw marking is that marking's projection), and what the phone marked last and may mark next.
    struct PhoneMarkingState
    {
        MobileAttendanceState resolved;
        std::optional<std::string> last_phone_word; // that phone marking's own word, as stored
        std::optional<domain::LocalDateTime> last_phone_time;
        std::optional<domain::MobileEventType> last_event_type;
        std::vector<domain::MobileEventType> next_event_types;
    };

    domain::LocalDateTime now_utc() const;
    PhoneMarkingState phone_marking_state(std::int64_t employee_id) const;
    /// The map `get_mobile_attendance_state` answers for the state.
    static domain::Json phone_marking_state_map(const PhoneMarkingState& state);
    /// The sequence refusal when `event_type` may not come next; the intake's check, which answers no map.
    void check_mobile_event_sequence(std::int64_t employee_id, domain::MobileEventType event_type) const;
    /// The device named by the payload, active and not revoked; read through `batch` when given.
    persistence::AttendanceDevice authorized_device(const domain::Json& payload, BatchReads* batch = nullptr) const;
    bool method_enabled(const persistence::AttendanceDevice& device, std::string_view method) const;
    /// The phone's word as a marking type the policy lets in; else the refusal of an unknown or disabled type.
    domain::MobileEventType permitted_event_type(std::string_view event_type) const;
    domain::Json result_map(const persistence::AcceptedAttendanceEvent& accepted,
                            const std::string& anomaly,
                            BatchReads* batch = nullptr) const;
    std::optional<std::string> installation_id(BatchReads* batch) const;
    bool employee_active(std::int64_t employee_id, BatchReads* batch) const;
    std::optional<persistence::BranchGeofence> branch_geofence(const std::string& branch_id, BatchReads* batch) const;
    /// The checks and the intake of an online marking not stored yet (`marking` decoded from `payload`, of the type
    /// `event_type`); the payload's signature, protocol, device and policy were checked before.
    domain::Json accept_fresh_online_marking(const domain::Json& payload,
                                             const persistence::PhoneMarking& marking,
                                             domain::MobileEventType event_type,
                                             const persistence::AttendanceDevice& device,
                                             const std::optional<domain::Json>& trusted_integrity_receipt,
                                             const std::optional<domain::Json>& trusted_cloud_receipt,
                                             const std::function<void()>& before_commit,
                                             BatchReads* batch);
    /// The device an online marking names, enrolled, active and allowed to mark online; its signature unchecked.
    std::shared_ptr<const persistence::AttendanceDevice> online_device(const domain::Json& signed_document,
                                                                       BatchReads* batch = nullptr) const;
    /// `accept_verified_online_response` for a payload whose signature may still be under check: `before_commit`
    /// (when set) runs inside the intake's transaction before it commits, and a throw from it stores nothing.
    domain::Json accept_online_marking(const domain::Json& payload,
                                       const persistence::AttendanceDevice& device,
                                       const std::optional<domain::Json>& trusted_integrity_receipt,
                                       const std::optional<domain::Json>& trusted_cloud_receipt,
                                       const std::function<void()>& before_commit,
                                       BatchReads* batch = nullptr);

    HybridAttendanceRepositories m_repositories;
    std::shared_ptr<const support::Clock> m_clock;
    LocationIntegrityMode m_integrity_mode = LocationIntegrityMode::AUDIT;
    PermissionCheck m_require_permission;
    std::atomic<int> m_longest_challenge_seconds;

    std::shared_ptr<MobilePolicyStore> m_policy;
    mutable std::mutex m_resolver_mutex;
    MobileStateResolver m_resolver;
};

} // namespace velmora::central_link
