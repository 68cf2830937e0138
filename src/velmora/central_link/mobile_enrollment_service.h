#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/central_link/mobile_directory.h"
#include "velmora/domain/json.h"

namespace velmora::infrastructure {
class HttpClient;
} // namespace velmora::infrastructure

namespace velmora::central_link {

class HttpControlStateTransport;

inline constexpr const char* kMobileChannelNotConfigured = "CHANNEL_NOT_CONFIGURED";
inline constexpr const char* kEmployeeCatalogNotConfigured = "EMPLOYEE_CATALOG_NOT_CONFIGURED";
inline constexpr const char* kMobileCompanyNotConfigured = "MOBILE_COMPANY_NOT_CONFIGURED";
inline constexpr const char* kClaimEmployeeDisabled = "EMPLOYEE_DISABLED";
inline constexpr const char* kClaimDeviceConflict = "DEVICE_CONFLICT";
inline constexpr const char* kEnrollmentBatchCode = "MOBILE_ENROLLMENT_BATCH";
inline constexpr const char* kRelayChannelMissingMessage = "La instalacion aun no tiene canal central";
inline constexpr const char* kRelayIdentityIncompleteMessage =
    "La identidad privada de la instalacion no esta completa";

/// The counts of one pass over the pending claims, or the reason none was looked at.
struct EnrollmentBatchResult
{
    int processed = 0;
    int accepted = 0;
    int rejected = 0;
    std::optional<std::string> reason;

    domain::Json to_json() const;
};

/// What a phone needs to reach this installation through the relay.
struct RelayProvisioning
{
    std::string relay_endpoint;
    std::string relay_route_id;
    std::string relay_token;
    std::string encryption_public_key_pem;
};

/// Shares a technical event with the central service (severity, code, message); the facade passes its own sender.
using TechnicalEventSender =
    std::function<void(std::string_view severity, std::string_view code, std::string_view message)>;

/// Enrols the phones whose claims the central service holds: each claim is matched to an active employee by its
/// lookup hash, the device is enrolled locally, a relay route is registered for it and the claim is accepted with a
/// provisioning bundle (the employee's profile sealed to the phone) or rejected with the failure's text. Keeps no
/// state between calls; runs on the control-sync worker.
class MobileEnrollmentService
{
public:
    MobileEnrollmentService(MobileLinkStores stores,
                            std::shared_ptr<infrastructure::HttpClient> client,
                            TechnicalEventSender share_event = {});

    /// Missing preconditions answer with a reason. A company code that does not normalise, a failed listing and a
    /// refused rejection of a claim propagate; claims handled before keep their outcome at the central service.
    EnrollmentBatchResult process_mobile_enrollment_claims();

    /// Registers the relay route and returns the provisioning. Throws domain::ValueError
    /// kRelayChannelMissingMessage or kRelayIdentityIncompleteMessage, and the relay's errors.
    RelayProvisioning provision_mobile_relay(const std::string& route_id);

private:
    domain::Json
    accept_claim(const domain::Json& claim, const persistence::Employee& employee, const InstallationLink& linked);
    domain::Json provisioning_bundle(const domain::Json& claim,
                                     const persistence::Employee& employee,
                                     const InstallationLink& linked,
                                     const std::string& platform,
                                     const RelayProvisioning& relay);

    MobileLinkStores m_stores;
    std::shared_ptr<infrastructure::HttpClient> m_client;
    TechnicalEventSender m_share_event;
};

} // namespace velmora::central_link
