#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/control_state_service.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/central_link/installation_identity_service.h"
#include "velmora/central_link/link_settings.h"
#include "velmora/central_link/recovery_identities.h"
#include "velmora/central_link/report_uploads.h"
#include "velmora/central_link/support_index.h"
#include "velmora/central_link/technical_events.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

namespace velmora::infrastructure {
class HttpClient;
class RememberedSessionStore;
} // namespace velmora::infrastructure

namespace velmora::support {
class Clock;
} // namespace velmora::support

namespace velmora::central_link {

class HttpControlStateTransport;

inline constexpr const char* kChannelNotConfiguredReason = "CHANNEL_NOT_CONFIGURED";
inline constexpr const char* kGeofenceReconciliationFailedReason = "GEOFENCE_RECONCILIATION_FAILED";

inline constexpr const char* kNoActiveChannelMessage =
    "Este computador no tiene un canal activo con la Central. Conecte internet e intente nuevamente.";
inline constexpr const char* kNoActiveIdentityMessage = "Este computador todavia no tiene una identidad activa";
inline constexpr const char* kLocalIdentityMissingMessage = "La instalacion local no tiene identidad";
inline constexpr const char* kInvalidRecoveryGrantAnswerMessage =
    "La Central no devolvio un permiso de recuperacion valido";

class InstallationActivationService;

/// What one private relay run is handed: the record and identity it runs for, and the facade for its transports,
/// keys and marking authority.
struct PrivateRelayRun
{
    const ChannelRecord& record;
    std::string installation_id;
    InstallationActivationService& facade;
};

/// One private relay run (policy and state push, then the envelopes); returns the run's result map.
using PrivateRelayStep = std::function<domain::Json(const PrivateRelayRun& run, int limit)>;

/// The collaborators every central feature needs. Non-owning; each must outlive the facade.
struct InstallationActivationParts
{
    HybridAttendanceService& hybrid;
    ControlStateService& control_state;
    ChannelSecretStore& secret_store;
    InstallationIdentityService& identity;
};

struct InstallationActivationOptions
{
    /// Shared by every request of the facade. When null the facade makes one (15 s to read and write, 5 s to connect)
    /// and closes it in `close`.
    std::shared_ptr<infrastructure::HttpClient> http_client;
    /// Monotonic time of the step timings and UTC time of the technical events; the system clock when null.
    std::shared_ptr<const support::Clock> clock;
    /// The database file: temporary reports go into "temporary-reports" beside it (beside the key files when empty).
    std::filesystem::path database_path;
    /// Null: no settings service (no recovery identities, no automatic reports).
    LinkSettings* settings = nullptr;
    /// Usernames of the active local accounts; empty: no account service.
    std::function<std::vector<std::string>()> active_usernames;
    /// Number of active employees; empty: no employee service.
    std::function<std::int64_t()> active_employee_count;
    /// Checks a permission of the acting user; without it shared geofences are refused.
    PermissionCheck require_permission;
    infrastructure::RememberedSessionStore* remembered_sessions = nullptr;
};

/// The desktop's single entry to the central service: the periodic central step, technical events, desktop-user
/// password recovery, report sharing, shared geofences and the private relay's seam. One per process. It holds the
/// link (record, identity, shared HTTP client) and hands the parts their share: `TechnicalEvents`, `SupportIndex`,
/// `RecoveryIdentities` and `ReportUploads`. Any thread may call it: the HTTP client is shared, the event times and
/// the support-index time are guarded by their own locks, the geofence flag is atomic and automatic report runs
/// exclude each other.
class InstallationActivationService
{
public:
    InstallationActivationService(InstallationActivationParts parts, InstallationActivationOptions options = {});
    ~InstallationActivationService();
    InstallationActivationService(const InstallationActivationService&) = delete;
    InstallationActivationService& operator=(const InstallationActivationService&) = delete;

    /// Set right after construction by the container: the report service's workbook export.
    void set_report_exporter(ResultsWorkbookExporter exporter);
    /// The private relay's run; without one `process_private_relay_once` handles nothing.
    void set_private_relay_step(PrivateRelayStep step);

    void start() {}
    void stop() {}
    /// Closes the identity coordinator (forgetting the cached keys), then the HTTP client when the facade made it.
    void close();

    // The periodic central step and events.
    /// Prepares the identity, reconciles the geofences once per process, refreshes and stores the control state,
    /// keeps the company code, pushes the support index at most every 60 seconds, answers report requests and
    /// reports the outcome as a technical event. Without a record: not refreshed, "CHANNEL_NOT_CONFIGURED", nothing
    /// sent. A record that cannot be opened or whose endpoint the network policy refuses, a failed record write and
    /// a report folder that cannot be made throw.
    [[nodiscard]] ControlStateRefresh refresh_saved_channel(const std::optional<std::string>& after_revision = {},
                                                            int wait_seconds = 0);
    /// Prepares the identity without renewal, with the record's legacy key password, and clears that password from
    /// the record once it served. Throws when there is no record, and the identity's errors.
    IdentityPreparation prepare_saved_identity();
    /// Sends every stored geofence: `reconciled`, `imported`, `central_geofences`; without a record `reconciled`
    /// false with "CHANNEL_NOT_CONFIGURED". Throws kLocalIdentityMissingMessage without an identity row and the
    /// transport's errors.
    domain::Json reconcile_geofences();
    /// True when the event reached the central service; never throws.
    bool share_technical_diagnostic(const std::string& severity, const std::string& code, const std::string& message);
    /// One private relay run through the step set by `set_private_relay_step`; `processed` 0 with
    /// "CHANNEL_NOT_CONFIGURED" without a record or an identity row.
    domain::Json process_private_relay_once(int limit = 50);

    // Desktop-user recovery. Each needs the record (else kNoActiveChannelMessage) and the identity row (else
    // kNoActiveIdentityMessage), and passes the central service's refusals through.
    domain::Json enroll_windows_user_recovery(const std::string& username,
                                              const std::string& full_name,
                                              const std::string& recovery_email,
                                              const std::string& password);
    domain::Json start_windows_user_recovery(const std::optional<std::string>& username,
                                             const std::optional<std::string>& recovery_email,
                                             bool recover_username,
                                             bool reset_password);
    /// The central answer merged with the local result (the local members win).
    domain::Json complete_windows_user_recovery(const std::string& recovery_session,
                                                const std::string& recovery_session_token,
                                                const std::string& new_password);
    /// Pushes the password of the trimmed, lower-cased username and forgets the remembered login.
    domain::Json update_windows_user_password(const std::string& username, const std::string& new_password);
    /// Applies a grant from the maker's support. Only a new e-mail needs the central service first; without one the
    /// password push afterwards may fail (logged, "WINDOWS_RECOVERY_IDENTITY_DEFERRED") without failing this call.
    domain::Json recover_windows_password_with_support(const domain::Json& signed_grant,
                                                       const std::string& new_password,
                                                       const std::optional<std::string>& new_recovery_email = {});
    void clear_remembered_login();
    /// The stored recovery identity of the trimmed, lower-cased username, or none.
    std::optional<domain::Json> windows_recovery_identity(const std::string& username) const;

    // Report sharing and shared geofences.
    /// Handles the first five requests: `processed` and `failed`, or `processed` 0 with "REPORT_WORKER_BUSY" or
    /// "REPORT_SHARING_DISABLED". Single requests never throw; the transport and the report folder may.
    domain::Json process_report_requests(const ChannelRecord& record,
                                         const std::string& installation_id,
                                         const domain::Json& requests);
    /// Uploads a workbook the caller made; returns the completion answer with the preparation's `expires_at`.
    domain::Json share_report_with_central(const std::filesystem::path& report_path,
                                           const domain::LocalDate& from_date,
                                           const domain::LocalDate& to_date);
    /// Shares the geofence (when a record exists) and then stores it; returns the stored values with
    /// `shared_with_central`. A central failure stores nothing.
    domain::Json save_shared_geofence(const std::string& branch_id,
                                      double latitude,
                                      double longitude,
                                      double radius_meters,
                                      double max_accuracy_meters,
                                      bool enabled,
                                      std::optional<std::int64_t> actor_user_id,
                                      const std::optional<std::string>& title = {},
                                      const std::optional<std::string>& address = {});

    /// The folder where automatic reports are written and removed.
    std::filesystem::path temporary_reports_folder() const;

    ChannelSecretStore& secret_store()
    {
        return m_store;
    }
    LinkSettings* settings() const
    {
        return m_settings;
    }
    HybridAttendanceService& hybrid()
    {
        return m_hybrid;
    }
    ControlStateService& control_state()
    {
        return m_control_state;
    }
    InstallationIdentityService& identity()
    {
        return m_identity;
    }
    const std::shared_ptr<infrastructure::HttpClient>& http_client() const
    {
        return m_client;
    }
    /// A transport to the record's endpoint over the shared client; the network policy's refusals pass through.
    std::unique_ptr<HttpControlStateTransport> transport_for(const ChannelRecord& record) const;

private:
    struct LinkedInstallation
    {
        ChannelRecord record;
        std::string installation_id;
    };

    std::optional<std::string> installation_id() const;
    /// The record and identity row a user operation needs, else its Spanish refusal.
    LinkedInstallation require_link() const;
    domain::Json reconcile_geofences_with(const ChannelRecord& record);

    HybridAttendanceService& m_hybrid;
    ControlStateService& m_control_state;
    ChannelSecretStore& m_store;
    InstallationIdentityService& m_identity;
    bool m_owns_client;
    std::shared_ptr<infrastructure::HttpClient> m_client;
    LinkSettings* m_settings;
    PermissionCheck m_require_permission;
    infrastructure::RememberedSessionStore* m_remembered_sessions;
    PrivateRelayStep m_relay_step;

    std::atomic<bool> m_geofences_reconciled{false};
    TechnicalEvents m_events;
    SupportIndex m_support_index;
    RecoveryIdentities m_recovery_identities;
    ReportUploads m_reports;
};

} // namespace velmora::central_link
