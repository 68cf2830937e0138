#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_central.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class DeviceRepository;
} // namespace velmora::persistence

namespace velmora::central_link {

inline constexpr const char* kActivationDeviceIdInvalidMessage = "El identificador del dispositivo no es valido";
inline constexpr int kDefaultActivationMinutes = 10;

/// A code as handed to the phone once; only its digest is stored.
struct IssuedDeviceActivation
{
    std::string activation_id;
    std::string activation_code;
    std::int64_t employee_id = 0;
    std::string branch_id;
    /// Naive UTC.
    domain::LocalDateTime expires_at;
};

/// One-time codes that enrol a phone for an employee without the central service: the code is 24 random bytes in
/// URL-safe Base64 and only its SHA-256 digest reaches the database, so a copy of the database cannot enrol a phone.
/// Redeeming a code spends it in the same transaction that enrols the device. Times are the real UTC clock.
class DeviceActivationService
{
public:
    /// A null clock is the system clock.
    explicit DeviceActivationService(persistence::DeviceRepository& devices,
                                     std::shared_ptr<const support::Clock> clock = nullptr);

    /// Lifetime clamped to 5..30 minutes (10 when absent).
    IssuedDeviceActivation issue_device_activation_code(std::int64_t employee_id,
                                                        const std::string& branch_id,
                                                        std::int64_t created_by,
                                                        std::optional<int> lifetime_minutes = std::nullopt);

    /// Trims the code (at least 24 characters, else persistence::kActivationCodeInvalidMessage) and the device id (at
    /// least 8, else kActivationDeviceIdInvalidMessage), then spends the code; the repository's refusals (unknown,
    /// used, expired code, device already enrolled) pass through.
    persistence::AttendanceDevice activate_mobile_device(std::string_view activation_code,
                                                         std::string_view device_id,
                                                         const std::string& public_key_pem);

private:
    domain::LocalDateTime now_utc() const;

    persistence::DeviceRepository& m_devices;
    std::shared_ptr<const support::Clock> m_clock;
};

} // namespace velmora::central_link
