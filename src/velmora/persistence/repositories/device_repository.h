#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

inline constexpr const char* kLocalDeviceMissingMessage = "El dispositivo local no existe";
inline constexpr const char* kActivationCodeInvalidMessage = "El codigo de activacion no es valido";
inline constexpr const char* kActivationCodeUsedMessage = "El codigo de activacion ya fue utilizado";
inline constexpr const char* kActivationCodeExpiredMessage = "El codigo de activacion vencio";
inline constexpr const char* kActivationHashRequiredMessage =
    "El codigo de activacion solo se guarda como resumen SHA-256";
inline constexpr const char* kDeviceAlreadyEnrolledMessage = "El dispositivo ya esta registrado";
inline constexpr const char* kActivationRaceMessage = "El codigo o dispositivo ya fue utilizado";

struct ConsumedDeviceActivation
{
    AttendanceDevice device;
    DeviceActivationCode activation;
};

/// Phones and kiosk stations (`attendance_devices`) with the activation codes that enrol phones
/// (`device_activation_codes`). Every time is naive UTC. Each call is one short transaction of its own; validation
/// refusals throw domain::ValueError with the texts above, other database errors reach the caller unchanged.
class DeviceRepository
{
public:
    explicit DeviceRepository(SessionFactory session_factory);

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

private:
    SessionFactory m_session_factory;
};

// Development reset, inside the caller's transaction.
/// Removes every activation code.
void delete_all_activation_codes(Session& session);
/// Removes the phones (devices of an employee); kiosk stations belong to none and stay enrolled.
void delete_employee_devices(Session& session);

} // namespace velmora::persistence
