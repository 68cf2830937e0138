#pragma once

#include <memory>
#include <optional>
#include <string>

#include "velmora/central_link/cloud_attendance_state.h"
#include "velmora/central_link/private_relay_service.h"
#include "velmora/domain/json.h"

namespace velmora::infrastructure {
class HttpClient;
} // namespace velmora::infrastructure

namespace velmora::central_link {

class InstallationIdentityService;
struct ChannelRecord;

inline constexpr const char* kEncryptionKeyNotConfigured = "ENCRYPTION_KEY_NOT_CONFIGURED";

/// The outcome of one relay step: the run's counts with the cloud state push, or the reason nothing ran.
struct RelayStepResult
{
    RelayRunResult counts;
    std::optional<std::string> reason;
    std::optional<CloudStateSync> cloud_state_sync;

    /// {"processed", "accepted", "rejected", "failed", "cloud_state_sync"}, or {"processed": 0, "reason"}.
    domain::Json to_json() const;
};

/// One private relay step for a linked installation: pushes the cloud attendance state, loads the installation's
/// encryption key and runs the relay over the record's endpoint. The caller has checked the record and identity
/// row. Runs on the control-sync worker, one at a time.
class PrivateRelayRunner
{
public:
    /// `vendor_public_key_pem` verifies the relay's receipts; none refuses envelopes that carry one.
    PrivateRelayRunner(HybridAttendanceService& marking,
                       InstallationIdentityService& identity,
                       CloudAttendanceStateService& cloud_state,
                       std::shared_ptr<infrastructure::HttpClient> client,
                       std::optional<std::string> vendor_public_key_pem);

    /// "ENCRYPTION_KEY_NOT_CONFIGURED" without a sealed encryption key file, before any request. A communication or
    /// validation failure of the push is logged and reported as "CENTRAL_CLOUD_QUEUE_UNAVAILABLE"; the envelopes are
    /// still handled. Other push failures, key loading, listing and a refused rejection propagate.
    RelayStepResult
    run(const ChannelRecord& record, const std::string& installation_id, int limit = kDefaultRelayLimit);

private:
    CloudStateSync push_cloud_state(HttpPrivateRelayTransport& transport);

    HybridAttendanceService& m_marking;
    InstallationIdentityService& m_identity;
    CloudAttendanceStateService& m_cloud_state;
    std::shared_ptr<infrastructure::HttpClient> m_client;
    std::optional<std::string> m_vendor_public_key_pem;
};

} // namespace velmora::central_link
