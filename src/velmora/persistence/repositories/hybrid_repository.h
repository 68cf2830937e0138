#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/session.h"
#include "velmora/persistence/unit_of_work.h"

namespace velmora::persistence {

class AttendanceProjectionWriter;

inline constexpr const char* kLocalDeviceMissingMessage = "El dispositivo local no existe";
inline constexpr const char* kInstallationIdentityMissingMessage = "La identidad de instalacion no existe";
inline constexpr const char* kActivationCodeInvalidMessage = "El codigo de activacion no es valido";
inline constexpr const char* kActivationCodeUsedMessage = "El codigo de activacion ya fue utilizado";
inline constexpr const char* kActivationCodeExpiredMessage = "El codigo de activacion vencio";
inline constexpr const char* kActivationHashRequiredMessage =
    "El codigo de activacion solo se guarda como resumen SHA-256";
inline constexpr const char* kDeviceAlreadyEnrolledMessage = "El dispositivo ya esta registrado";
inline constexpr const char* kActivationRaceMessage = "El codigo o dispositivo ya fue utilizado";
inline constexpr const char* kEventIdConflictMessage = "El identificador del evento ya existe con otro contenido";
inline constexpr const char* kQrTokenUsedMessage = "El token QR ya fue utilizado";
inline constexpr const char* kOnlineTokenUsedMessage = "El token de marcacion ya fue utilizado";
inline constexpr const char* kChallengeMissingMessage = "El desafio no existe";
inline constexpr const char* kChallengeUsedMessage = "El desafio ya fue utilizado";
inline constexpr const char* kQrIntakeDuplicateMessage = "Token, evento o desafio duplicado";
inline constexpr const char* kOnlineIntakeDuplicateMessage = "Token o evento online duplicado";
inline constexpr const char* kRecoveryGrantUsedMessage = "El permiso de recuperacion ya fue utilizado";

inline constexpr std::string_view kMobileQrSource = "MOBILE_QR";
inline constexpr std::string_view kMobileOnlineSource = "MOBILE_ONLINE_PRIVATE_RELAY";
inline constexpr std::string_view kAcceptedEventAuditAction = "IMMUTABLE_ATTENDANCE_EVENT_ACCEPTED";

/// Re-projects the day results of an employee for the dates of the given marking times (each with the day before)
/// inside the caller's session, without committing; returns the result rows that exist afterwards, by date.
/// The container passes the shared projection writer's `project_affected_dates`.
using ProjectAffectedDates = std::function<std::vector<AttendanceResult>(
    Session& session, std::int64_t employee_id, const std::vector<domain::LocalDateTime>& event_times)>;

/// The shared writer's `project_affected_dates`; the writer must outlive the repository.
ProjectAffectedDates project_affected_dates_of(const AttendanceProjectionWriter& writer);

/// Reads a protocol time ("Z", an offset, or none meaning UTC already; a date alone is its midnight) as naive UTC.
/// Throws domain::ValueError on anything else.
domain::LocalDateTime parse_protocol_datetime(const domain::Json& value);

struct EmployeeConfirmationIdentity
{
    std::string employee_name;
    std::string employee_code;
};

struct ConsumedDeviceActivation
{
    AttendanceDevice device;
    DeviceActivationCode activation;
};

/// How an accepted phone marking becomes a raw marking. Type and method are member names of `EventType` and
/// `EventMethod` (`to_text`); a name that is no member fails the whole intake. An empty observation counts as none.
struct MarkingProjection
{
    domain::LocalDateTime event_time; // local
    std::string event_type;
    std::string method;
    std::optional<std::string> observation;
};

/// A stored phone marking and the raw marking that represents it (none when it was stored without projection).
struct AcceptedAttendanceEvent
{
    ImmutableAttendanceEvent event;
    std::optional<std::int64_t> projected_raw_event_id;
};

/// The newest marking confirmed at a kiosk station.
struct StationConfirmation
{
    std::int64_t sequence = 0;
    std::string event_id;
    std::string event_type;
    std::int64_t employee_id = 0;
    std::string employee_name;
    std::string employee_code;
    std::string received_at; // ISO text of the stored UTC time, without zone
    std::string source;
};

/// Storage of everything that links the installation to phones, kiosk stations and the central service: the
/// installation identity, devices and activation codes, the central control-state cache, station challenges,
/// geofences, recovery grants, the intake of phone markings and the outbox. Every time is naive UTC except the
/// projected local marking time. Each call is one short transaction of its own; the unique constraints are what
/// keep the desktop client and the kiosk worker from storing a value twice. Validation refusals throw
/// domain::ValueError with the Spanish texts above; other database errors reach the caller unchanged.
class HybridRepository
{
public:
    /// Without `unit_of_work_factory`, units run over `session_factory`. Without `project_affected_dates`, phone
    /// markings are stored without raw marking.
    explicit HybridRepository(SessionFactory session_factory,
                              UnitOfWorkFactory unit_of_work_factory = {},
                              ProjectAffectedDates project_affected_dates = {});

    // Installation identity.
    std::optional<InstallationIdentity> get_installation() const;
    /// A second call fails with the database's integrity error.
    InstallationIdentity create_installation(const std::string& installation_id,
                                             const std::string& public_key_pem,
                                             const std::optional<std::string>& encryption_public_key_pem = {});
    InstallationIdentity replace_installation_identity(const std::string& installation_id,
                                                       const std::string& public_key_pem,
                                                       const std::optional<std::string>& encryption_public_key_pem);
    void set_installation_encryption_public_key(const std::string& installation_id,
                                                const std::string& encryption_public_key_pem);

    // Devices.
    std::optional<AttendanceDevice> get_device(const std::string& device_id) const;
    std::vector<AttendanceDevice> list_active_devices() const;
    std::vector<AttendanceDevice> list_devices() const;
    void set_device_relay_route(const std::string& device_id, const std::string& route_id);
    AttendanceDevice enroll_device(const std::string& device_id,
                                   std::optional<std::int64_t> employee_id,
                                   const std::string& device_kind,
                                   const std::string& public_key_pem,
                                   const std::optional<std::string>& branch_id);
    [[nodiscard]] bool revoke_device(const std::string& device_id, const domain::LocalDateTime& revoked_at);

    // Employee lookups.
    bool is_employee_active(std::int64_t employee_id) const;
    std::optional<std::string> get_employee_display_name(std::int64_t employee_id) const;
    EmployeeConfirmationIdentity get_employee_confirmation_identity(std::int64_t employee_id) const;

    // Activation codes; only the caller's SHA-256 hex digest of a code is ever stored.
    /// Throws domain::ValueError(kActivationHashRequiredMessage) unless `code_hash` is 64 lower-case hex digits.
    DeviceActivationCode create_device_activation(const std::string& activation_id,
                                                  const std::string& code_hash,
                                                  std::int64_t employee_id,
                                                  const std::string& branch_id,
                                                  const domain::LocalDateTime& expires_at,
                                                  std::int64_t created_by);
    /// A code used exactly at its expiry time is still valid.
    ConsumedDeviceActivation consume_device_activation(const std::string& code_hash,
                                                       const std::string& device_id,
                                                       const std::string& public_key_pem,
                                                       const domain::LocalDateTime& used_at);

    // Central control-state cache.
    /// Stores the messages, geofences and update offers of a verified control state, all or nothing.
    void save_control_state(const domain::Json& payload, const domain::LocalDateTime& received_at);
    std::vector<CentralControlMessage> list_control_messages(const domain::LocalDateTime& now) const;
    [[nodiscard]] bool acknowledge_control_message(const std::string& message_id,
                                                   const domain::LocalDateTime& acknowledged_at);
    std::vector<AvailableUpdate> list_available_updates() const;

    // Recovery grants, geofences and station challenges.
    void consume_recovery_grant(const std::string& grant_id,
                                const std::string& username,
                                const domain::LocalDateTime& used_at);
    BranchGeofence save_geofence(const std::string& branch_id,
                                 double latitude,
                                 double longitude,
                                 double radius_meters,
                                 double max_accuracy_meters,
                                 bool enabled,
                                 std::optional<std::int64_t> updated_by,
                                 const domain::LocalDateTime& updated_at,
                                 const std::optional<std::string>& title = {},
                                 const std::optional<std::string>& address = {});
    std::optional<BranchGeofence> get_geofence(const std::string& branch_id) const;
    std::vector<BranchGeofence> list_geofences() const;
    DeviceChallenge create_challenge(const std::string& challenge_id,
                                     const std::string& nonce,
                                     const std::string& station_id,
                                     const std::string& branch_id,
                                     const domain::LocalDateTime& issued_at,
                                     const domain::LocalDateTime& expires_at);
    std::optional<DeviceChallenge> get_challenge(const std::string& challenge_id) const;

    // Phone markings.
    std::vector<ImmutableAttendanceEvent> list_employee_events(std::int64_t employee_id, int limit = 20) const;
    std::optional<StationConfirmation> get_latest_station_confirmation(const std::string& station_id) const;
    /// The stored marking with this event id, with its raw marking id; lets a relay retry of a stored marking be
    /// recognised before the checks that only a fresh marking can pass.
    std::optional<AcceptedAttendanceEvent> get_attendance_event(const std::string& event_id) const;
    /// In one unit of work: burns the token and the challenge, stores the marking, projects it, queues the outbox
    /// item and writes the audit row. An exact repeat returns the stored marking and writes nothing.
    AcceptedAttendanceEvent consume_qr_event(const domain::Json& payload,
                                             const domain::LocalDateTime& received_at,
                                             const std::string& anomaly_status,
                                             const std::optional<MarkingProjection>& projection);
    /// The same for a marking relayed online: no challenge, never offline.
    AcceptedAttendanceEvent consume_online_event(const domain::Json& payload,
                                                 const domain::LocalDateTime& received_at,
                                                 const std::string& anomaly_status,
                                                 const std::optional<MarkingProjection>& projection);

    // Outbox.
    /// Due "PENDING" and "FAILED" items, oldest first; the limit is clamped to 1..200.
    std::vector<SyncQueueItem> list_pending_sync(const domain::LocalDateTime& now, int limit = 50) const;
    std::int64_t count_pending_sync() const;
    void mark_sync_confirmed(const std::string& queue_id, const domain::LocalDateTime& confirmed_at);
    /// The delay is clamped to 1..3600 seconds.
    void mark_sync_failed(const std::string& queue_id,
                          const domain::LocalDateTime& now,
                          const std::string& error,
                          const std::string& error_code,
                          double delay_seconds);
    void quarantine_sync(const std::string& queue_id,
                         const domain::LocalDateTime& now,
                         const std::string& error,
                         const std::string& error_code);

private:
    enum class IntakeKind
    {
        QR,
        ONLINE,
    };
    AcceptedAttendanceEvent consume_event(IntakeKind kind,
                                          const domain::Json& payload,
                                          const domain::LocalDateTime& received_at,
                                          const std::string& anomaly_status,
                                          const std::optional<MarkingProjection>& projection);

    SessionFactory m_session_factory;
    UnitOfWorkFactory m_unit_of_work_factory;
    ProjectAffectedDates m_project_affected_dates;
};

} // namespace velmora::persistence
