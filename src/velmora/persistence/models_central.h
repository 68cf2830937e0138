#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/domain/date_time.h"

namespace velmora::persistence {

// Every time in these tables is naive UTC.

/// Table `installation_identity`: the installation's own identity, a single row with id 1.
struct InstallationIdentity
{
    std::int64_t id = 1;
    std::string installation_id;
    std::string public_key_pem;
    std::optional<std::string> encryption_public_key_pem;
    domain::LocalDateTime created_at;
};

/// Table `attendance_devices`: an enrolled phone.
struct AttendanceDevice
{
    std::int64_t id = 0;
    std::string device_id;
    std::optional<std::int64_t> employee_id;
    std::string device_kind; // "MOBILE", "ANDROID" or "PWA"
    std::string public_key_pem;
    std::optional<std::string> branch_id;
    std::optional<std::string> relay_route_id;
    std::string status = "ACTIVE"; // "ACTIVE" or "REVOKED"
    domain::LocalDateTime enrolled_at;
    std::optional<domain::LocalDateTime> revoked_at;
};

/// Table `device_activation_codes`: a single-use enrolment code, stored only by its SHA-256 digest.
struct DeviceActivationCode
{
    std::int64_t id = 0;
    std::string activation_id;
    std::string code_hash;
    std::int64_t employee_id = 0;
    std::string branch_id;
    domain::LocalDateTime expires_at;
    std::int64_t created_by = 0;
    domain::LocalDateTime created_at;
    std::optional<domain::LocalDateTime> used_at;
    std::optional<std::string> used_by_device_id;
};

/// Table `central_control_messages`: a message cached from the last control state.
struct CentralControlMessage
{
    std::string message_id;
    std::string severity;
    std::string title;
    std::string body;
    bool requires_ack = false;
    domain::LocalDateTime created_at; // as sent
    std::optional<domain::LocalDateTime> expires_at;
    domain::LocalDateTime received_at;
    std::optional<domain::LocalDateTime> acknowledged_at;
    bool active = true;
};

/// Table `available_updates`: an update offer from the central service.
struct AvailableUpdate
{
    std::string update_id;
    std::string version;
    std::string channel;
    std::string signed_manifest_json;
    domain::LocalDateTime received_at;
    std::string status = "AVAILABLE";
};

/// Table `used_recovery_grants`: a consumed password-recovery grant.
struct UsedRecoveryGrant
{
    std::string grant_id;
    std::string username;
    domain::LocalDateTime used_at;
};

/// Table `device_challenges`: a challenge shown by a kiosk station for QR markings.
struct DeviceChallenge
{
    std::int64_t id = 0;
    std::string challenge_id;
    std::string nonce;
    std::string station_id;
    std::string branch_id;
    domain::LocalDateTime issued_at;
    domain::LocalDateTime expires_at;
    std::optional<domain::LocalDateTime> used_at;
};

/// Table `used_qr_tokens`: a burnt one-time marking token.
struct UsedQrToken
{
    std::int64_t id = 0;
    std::string token_id;
    std::string device_id;
    std::int64_t employee_id = 0;
    domain::LocalDateTime used_at;
};

/// Table `attendance_events`: a mobile marking exactly as received and verified.
struct ImmutableAttendanceEvent
{
    std::int64_t id = 0;
    std::string event_id;
    std::int64_t employee_id = 0;
    std::string event_type; // mobile event word
    domain::LocalDateTime occurred_at;
    domain::LocalDateTime received_at;
    std::string source; // "MOBILE_QR" or "MOBILE_ONLINE_PRIVATE_RELAY"
    std::string device_id;
    std::string branch_id;
    std::string token_id;
    std::optional<std::string> challenge_id;
    bool is_offline = false;
    std::string anomaly_status = "NONE";
    std::string metadata_json = "{}";

    bool operator==(const ImmutableAttendanceEvent&) const = default;
};

/// Table `sync_queue`: the durable outbox towards the central service.
struct SyncQueueItem
{
    std::int64_t id = 0;
    std::string queue_id;
    std::optional<std::string> idempotency_key;
    std::string aggregate_type;
    std::string aggregate_id;
    std::string payload_json;
    std::string status = "PENDING"; // "PENDING", "FAILED", "CONFIRMED" or "QUARANTINED"
    int attempt_count = 0;
    domain::LocalDateTime next_attempt_at;
    domain::LocalDateTime created_at;
    std::optional<std::string> last_error;
    std::optional<std::string> last_error_code;
    std::optional<domain::LocalDateTime> confirmed_at;
    std::optional<domain::LocalDateTime> quarantined_at;
};

/// Table `work_locations`: the geofence of one branch for online markings.
struct BranchGeofence
{
    std::string branch_id;
    std::optional<std::string> title;
    std::optional<std::string> address;
    double latitude = 0.0;
    double longitude = 0.0;
    double radius_meters = 0.0;
    double max_accuracy_meters = 0.0;
    bool enabled = true;
    std::optional<std::int64_t> updated_by;
    domain::LocalDateTime updated_at;
};

} // namespace velmora::persistence
