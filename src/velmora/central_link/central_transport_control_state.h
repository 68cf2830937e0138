#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/central_link/central_transport.h"

namespace velmora::central_link {

inline constexpr const char* kChannelTokenTooShortMessage = "El token del canal central es demasiado corto";
inline constexpr std::size_t kMinimumChannelTokenLength = 24;

/// The central service's installation API: control state, geofences, desktop-user recovery, mobile accounts and
/// enrolment claims, technical telemetry and report uploads. One request per call, no state between calls, no
/// retries. Communication errors are domain::OsError (CentralStatusError for an error status); refusals and
/// answers of the wrong shape are domain::ValueError with a Spanish text. Built for one step and dropped; not
/// shared between threads (the client it is handed may be).
class HttpControlStateTransport final : public ControlStateTransport
{
public:
    /// Normalises the endpoint; a token shorter than 24 characters is refused. Without a client it makes one
    /// (10 s for reading and writing, 5 s to connect) and closes it in `close`.
    HttpControlStateTransport(std::string_view endpoint,
                              std::string bearer_token,
                              std::shared_ptr<infrastructure::HttpClient> client = nullptr,
                              bool allow_private_http_testing = false);

    domain::Json fetch(const std::string& installation_id) override;
    bool offers_wait() const override
    {
        return true;
    }
    /// Sends the wait clamped to 1..30 seconds and reads for the requested wait plus 10 seconds.
    ControlStateWaitAnswer wait(const std::string& installation_id,
                                const std::optional<std::string>& after_revision,
                                int wait_seconds) override;

    domain::Json reconcile_geofences(const std::string& installation_id, const domain::Json& geofences);
    /// The branch is the object's trimmed `branch_id`; the answer must echo it.
    domain::Json save_geofence(const std::string& installation_id, const domain::Json& geofence);

    domain::Json enroll_windows_user(const std::string& installation_id,
                                     const std::string& username,
                                     const std::string& full_name,
                                     const std::string& recovery_email,
                                     const std::string& password);
    domain::Json start_windows_user_recovery(const std::string& installation_id,
                                             const std::optional<std::string>& username,
                                             const std::optional<std::string>& recovery_email,
                                             bool recover_username,
                                             bool reset_password);
    domain::Json complete_windows_user_recovery(const std::string& installation_id,
                                                const std::string& recovery_session,
                                                const std::string& recovery_session_token,
                                                const std::string& new_password);
    domain::Json update_windows_user_password(const std::string& installation_id,
                                              const std::string& username,
                                              const std::string& new_password);
    domain::Json support_reenroll_windows_user(const std::string& installation_id,
                                               const domain::Json& signed_grant,
                                               const std::string& new_recovery_email,
                                               const std::string& new_password);

    domain::Json create_mobile_account_activation(const std::string& installation_id,
                                                  const std::string& employee_code,
                                                  std::int64_t lifetime_hours,
                                                  const domain::Json& authorization_template);
    domain::Json list_mobile_account_activations(const std::string& installation_id, const std::string& employee_code);
    domain::Json revoke_mobile_account_activation(const std::string& installation_id, const std::string& activation_id);
    domain::Json list_mobile_enrollments(const std::string& installation_id);
    // The answers of the next three calls are never read: any success will do, whatever its body.
    void complete_mobile_enrollment(const std::string& installation_id,
                                    const std::string& claim_id,
                                    bool accepted,
                                    const std::optional<domain::Json>& provisioning,
                                    const std::optional<std::string>& reason);

    /// Carries a fresh random `Idempotency-Key` per call.
    void send_technical_telemetry(const std::string& installation_id, const domain::Json& payload);

    domain::Json prepare_report_upload(const std::string& installation_id,
                                       const std::string& request_id,
                                       const std::string& filename,
                                       const std::string& sha256);
    domain::Json prepare_voluntary_report_upload(const std::string& installation_id,
                                                 const std::string& filename,
                                                 const std::string& sha256,
                                                 const std::string& from_date,
                                                 const std::string& to_date);
    domain::Json complete_report_upload(const std::string& installation_id,
                                        const std::string& request_id,
                                        const std::string& object_name,
                                        const std::string& filename,
                                        const std::string& sha256,
                                        std::int64_t size_bytes);
    /// Sends the first 120 characters of the code.
    void fail_report_upload(const std::string& installation_id,
                            const std::string& request_id,
                            const std::string& error_code);

    /// The first call closes a client the transport made; later calls do nothing.
    void close();

private:
    std::string installation_path(const std::string& installation_id) const;

    CentralChannel m_channel;
};

} // namespace velmora::central_link
