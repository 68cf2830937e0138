/*
 * Issues one-time activation codes and redeems them to enrol a phone. Issuing draws random bytes,
 * encodes them as text and hands the repository the SHA-256 digest of that text; redeeming hashes
 * the trimmed text the phone sends, so the two calls meet on the digest of the same string. Expiry
 * and redemption are measured on the same UTC clock. The object keeps no code itself, so the
 * stored row is all that links the two calls.
 */
#include "velmora/central_link/device_activation_service.h"

#include <algorithm>
#include <utility>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/device_repository.h"

namespace velmora::central_link {

namespace {

constexpr int kMinActivationMinutes = 5;
constexpr int kMaxActivationMinutes = 30;
constexpr std::size_t kCodeBytes = 24;
// 24 random bytes encode to 32 Base64 characters, so an issued code clears this floor; anything
// shorter is refused before the repository is asked.
constexpr std::size_t kMinCodeLength = 24;
constexpr std::size_t kMinDeviceIdLength = 8;

} // namespace

DeviceActivationService::DeviceActivationService(persistence::DeviceRepository& devices,
                                                 std::shared_ptr<const support::Clock> clock)
    : m_devices(devices)
    , m_clock(clock ? std::move(clock) : support::system_clock())
{}

domain::LocalDateTime DeviceActivationService::now_utc() const
{
    return support::utc_date_time(m_clock->wall_now());
}

IssuedDeviceActivation DeviceActivationService::issue_device_activation_code(std::int64_t employee_id,
                                                                             const std::string& branch_id,
                                                                             std::int64_t created_by,
                                                                             std::optional<int> lifetime_minutes)
{
    // A request for 3 minutes becomes 5, one for 45 becomes 30, and an absent value becomes 10.
    const int minutes =
        std::clamp(lifetime_minutes.value_or(kDefaultActivationMinutes), kMinActivationMinutes, kMaxActivationMinutes);
    std::string code = domain::base64url_encode(domain::random_bytes(kCodeBytes));
    const domain::LocalDateTime expires_at = domain::add_minutes(now_utc(), minutes);
    const auto stored = m_devices.create_device_activation(
        domain::uuid4(), domain::sha256_hex(code), employee_id, branch_id, expires_at, created_by);
    // The code is moved out here, so its digest has to be taken before this line.
    return {stored.activation_id, std::move(code), stored.employee_id, stored.branch_id, stored.expires_at};
}

persistence::AttendanceDevice DeviceActivationService::activate_mobile_device(std::string_view activation_code,
                                                                              std::string_view device_id,
                                                                              const std::string& public_key_pem)
{
    const std::string code = domain::trim(activation_code);
    if (code.size() < kMinCodeLength) {
        throw domain::ValueError(persistence::kActivationCodeInvalidMessage);
    }
    const std::string device = domain::trim(device_id);
    if (device.size() < kMinDeviceIdLength) {
        throw domain::ValueError(kActivationDeviceIdInvalidMessage);
    }
    return m_devices.consume_device_activation(domain::sha256_hex(code), device, public_key_pem, now_utc()).device;
}

} // namespace velmora::central_link
