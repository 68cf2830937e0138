/*
 * Runs one relay step from a channel record to a result that can be reported as JSON. It first
 * makes sure a sealed key file exists, then builds one transport that serves both the state push
 * and the envelope run. The push goes first, and its communication and validation failures become
 * part of the result instead of stopping the envelopes. The private key is loaded after it and
 * passed to a relay service built for this step alone.
 */
#include "velmora/central_link/private_relay_runner.h"

#include <filesystem>
#include <utility>

#include "velmora/central_link/central_transport_relay.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/installation_identity_service.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/bytes.h"
#include "velmora/domain/errors.h"

namespace velmora::central_link {

namespace {

constexpr const char* kLogger = "velmora.relay";

void log_push_unavailable(std::string_view kind)
{
    diagnostics::log_warning(kLogger, "mobile cloud attendance state sync unavailable: " + std::string(kind));
}

} // namespace

domain::Json RelayStepResult::to_json() const
{
    // A reason means that nothing ran, so the other counts and the push are left out.
    if (reason) {
        return domain::Json{{"processed", 0}, {"reason", *reason}};
    }
    domain::Json map{{"processed", counts.processed},
                     {"accepted", counts.accepted},
                     {"rejected", counts.rejected},
                     {"failed", counts.failed}};
    if (cloud_state_sync) {
        map["cloud_state_sync"] = cloud_state_sync->to_json();
    }
    return map;
}

// Keeps references to the three services, so they must outlive the runner; the HTTP client is held
// by shared ownership.
PrivateRelayRunner::PrivateRelayRunner(HybridAttendanceService& marking,
                                       InstallationIdentityService& identity,
                                       CloudAttendanceStateService& cloud_state,
                                       std::shared_ptr<infrastructure::HttpClient> client,
                                       std::optional<std::string> vendor_public_key_pem)
    : m_marking(marking)
    , m_identity(identity)
    , m_cloud_state(cloud_state)
    , m_client(std::move(client))
    , m_vendor_public_key_pem(std::move(vendor_public_key_pem))
{}

RelayStepResult PrivateRelayRunner::run(const ChannelRecord& record, const std::string& installation_id, int limit)
{
    RelayStepResult result;
    const auto& paths = m_identity.key_paths();
    // With an error_code std::filesystem::exists does not throw: a path that cannot be examined
    // counts as absent. Either of the two files is enough to go on.
    std::error_code ignored;
    if (!std::filesystem::exists(paths.encryption_tpm, ignored) &&
        !std::filesystem::exists(paths.encryption_dpapi, ignored)) {
        result.reason = kEncryptionKeyNotConfigured;
        return result;
    }
    HttpPrivateRelayTransport transport(
        record.endpoint, record.token, installation_id, m_client, record.allow_private_http_testing);
    result.cloud_state_sync = push_cloud_state(transport);
    // Comes after the push was tried and before any envelope is listed, so a failure here leaves
    // the envelopes untouched at the relay.
    const domain::Bytes key = m_identity.load_encryption_private_key();
    PrivateRelayService relay(m_marking, domain::to_string(key), m_vendor_public_key_pem);
    result.counts = relay.run_once(transport, limit);
    return result;
}

CloudStateSync PrivateRelayRunner::push_cloud_state(HttpPrivateRelayTransport& transport)
{
    // Phones fall back to their own state when the relay cannot take ours; the envelopes still matter more.
    try {
        return m_cloud_state.push(transport);
    } catch (const domain::OsError&) {
        log_push_unavailable("communication error");
    } catch (const domain::ValueError&) {
        log_push_unavailable("validation error");
    }
    CloudStateSync unavailable;
    unavailable.reason = kCloudQueueUnavailable;
    return unavailable;
}

} // namespace velmora::central_link
