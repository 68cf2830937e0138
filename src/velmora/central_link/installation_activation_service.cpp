#include "velmora/central_link/installation_activation_service.h"

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>

#include "velmora/central_link/central_transport.h"
#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/central_transport_uploads.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/infrastructure/http_client.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/support/clock.h"

namespace velmora::central_link {
namespace {

using domain::Json;

constexpr const char* kLogger = "velmora.central";
constexpr std::size_t kMinLegacyPasswordLength = 12;
constexpr std::size_t kEventCodeLength = 80;
constexpr std::size_t kEventMessageLength = 500;
constexpr std::chrono::seconds kRefreshOkInterval{21600};
constexpr std::chrono::seconds kRefreshFailedInterval{900};

std::shared_ptr<infrastructure::HttpClient> own_client()
{
    infrastructure::HttpClientOptions options;
    options.timeouts = {std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(15)};
    return infrastructure::make_http_client(std::move(options));
}

infrastructure::HttpTimeouts channel_timeouts()
{
    return {std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(10)};
}

Json geofence_object(const persistence::BranchGeofence& geofence)
{
    return Json{{"branch_id", geofence.branch_id},
                {"title", geofence.title && !geofence.title->empty() ? *geofence.title : geofence.branch_id},
                {"address", geofence.address.value_or("")},
                {"latitude", geofence.latitude},
                {"longitude", geofence.longitude},
                {"radius_meters", geofence.radius_meters},
                {"max_accuracy_meters", geofence.max_accuracy_meters},
                {"enabled", geofence.enabled}};
}

std::int64_t integer_member(const Json& answer, const char* key)
{
    if (!answer.is_object() || !answer.contains(key) || !answer[key].is_number_integer()) {
        return 0;
    }
    return answer[key].get<std::int64_t>();
}

std::int64_t file_size_or_zero(const std::filesystem::path& file)
{
    if (file.empty()) {
        return 0;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

} // namespace

InstallationActivationService::InstallationActivationService(InstallationActivationParts parts,
                                                             InstallationActivationOptions options)
    : m_hybrid(parts.hybrid)
    , m_control_state(parts.control_state)
    , m_store(parts.secret_store)
    , m_identity(parts.identity)
    , m_client(std::move(options.http_client))
    , m_clock(options.clock ? std::move(options.clock) : support::system_clock())
    , m_database_path(std::move(options.database_path))
    , m_settings(options.settings)
    , m_active_usernames(std::move(options.active_usernames))
    , m_active_employee_count(std::move(options.active_employee_count))
    , m_require_permission(std::move(options.require_permission))
    , m_remembered_sessions(options.remembered_sessions)
{
    if (!m_client) {
        m_client = own_client();
        m_owns_client = true;
    }
}

InstallationActivationService::~InstallationActivationService() = default;

void InstallationActivationService::set_report_exporter(ResultsWorkbookExporter exporter)
{
    m_export_workbook = std::move(exporter);
}

void InstallationActivationService::set_private_relay_step(PrivateRelayStep step)
{
    m_relay_step = std::move(step);
}

void InstallationActivationService::close()
{
    m_identity.close();
    if (m_owns_client) {
        m_client->close();
    }
}

std::unique_ptr<HttpControlStateTransport>
InstallationActivationService::transport_for(const ChannelRecord& record) const
{
    return std::make_unique<HttpControlStateTransport>(
        record.endpoint, record.token, m_client, record.allow_private_http_testing);
}

std::optional<std::string> InstallationActivationService::installation_id() const
{
    const auto row = m_hybrid.repositories().installation.get_installation();
    return row ? std::optional<std::string>(row->installation_id) : std::nullopt;
}

InstallationActivationService::LinkedInstallation InstallationActivationService::require_link() const
{
    auto record = m_store.load();
    if (!record) {
        throw domain::ValueError(kNoActiveChannelMessage);
    }
    auto id = installation_id();
    if (!id) {
        throw domain::ValueError(kNoActiveIdentityMessage);
    }
    return {std::move(*record), std::move(*id)};
}

std::filesystem::path InstallationActivationService::temporary_reports_folder() const
{
    const auto beside = m_database_path.empty() ? m_identity.key_paths().legacy_signing.parent_path()
                                                : std::filesystem::absolute(m_database_path).parent_path();
    return beside / kTemporaryReportsFolder;
}

IdentityPreparation InstallationActivationService::prepare_saved_identity()
{
    const auto record = m_store.load();
    if (!record) {
        throw domain::ValueError(kChannelNotConfiguredMessage);
    }
    const std::string password = record->installation_key_password.value_or("");
    std::optional<std::string> legacy;
    if (domain::code_point_length(password) >= kMinLegacyPasswordLength) {
        legacy = password;
    }
    IdentityPreparation prepared = m_identity.prepare_identity(legacy, false);
    if (!password.empty()) {
        // Once the older key files are sealed their password protects nothing, so it should not linger.
        ChannelRecordChanges changes;
        changes.installation_key_password = std::optional<std::string>();
        (void)m_store.update(changes);
    }
    return prepared;
}

ControlStateRefresh
InstallationActivationService::refresh_saved_channel(const std::optional<std::string>& after_revision, int wait_seconds)
{
    auto record = m_store.load();
    if (!record) {
        ControlStateRefresh result;
        result.reason = kChannelNotConfiguredReason;
        return result;
    }
    try {
        (void)prepare_saved_identity();
        record = m_store.load();
    } catch (const std::exception& error) {
        diagnostics::log_with_details(diagnostics::LogLevel::WARNING,
                                      kLogger,
                                      "automatic installation identity is not currently readable",
                                      error.what(),
                                      {.technical_code = "INSTALLATION_IDENTITY_READ_DEFERRED",
                                       .technical_summary = "La identidad del PC no se pudo leer en este ciclo."});
    }
    if (!record) {
        ControlStateRefresh result;
        result.reason = kChannelNotConfiguredReason;
        return result;
    }
    if (!m_geofences_reconciled.load()) {
        try {
            (void)reconcile_geofences_with(*record);
        } catch (const std::exception& error) {
            ControlStateRefresh result;
            result.reason = kGeofenceReconciliationFailedReason;
            result.error = error.what();
            return result;
        }
    }

    ControlStateRefresh result = m_control_state.refresh(*transport_for(*record), after_revision, wait_seconds);
    if (result.refreshed && result.mobile_client_code) {
        const std::string code = domain::trim(*result.mobile_client_code);
        if (!code.empty() && record->mobile_client_code != code) {
            ChannelRecordChanges changes;
            changes.mobile_client_code = std::optional<std::string>(code);
            record = m_store.update(changes);
        }
    }

    const auto id = installation_id();
    if (!id) {
        return result;
    }
    try {
        push_support_index(*record, *id);
    } catch (const std::exception& error) {
        diagnostics::log_with_details(diagnostics::LogLevel::WARNING,
                                      kLogger,
                                      "privacy-limited support index refresh failed",
                                      error.what(),
                                      {.technical_code = "SUPPORT_INDEX_REFRESH_FAILED",
                                       .technical_summary = "No se pudo actualizar el indice de soporte."});
    }
    if (result.refreshed && result.report_requests.is_array() && !result.report_requests.empty()) {
        (void)process_report_requests(*record, *id, result.report_requests);
    }
    if (result.refreshed) {
        (void)share_technical_event(*record,
                                    *id,
                                    "INFO",
                                    "CONTROL_STATE_REFRESH_OK",
                                    "Sincronización con la Central completada.",
                                    kRefreshOkInterval);
    } else {
        (void)share_technical_event(*record,
                                    *id,
                                    "WARNING",
                                    "CONTROL_STATE_REFRESH_FAILED",
                                    "No se pudo completar la sincronización con la Central.",
                                    kRefreshFailedInterval);
    }
    return result;
}

void InstallationActivationService::push_support_index(const ChannelRecord& record, const std::string& installation_id)
{
    {
        std::lock_guard lock(m_support_index_mutex);
        const auto now = m_clock->monotonic_now();
        if (m_last_support_index && now - *m_last_support_index < kSupportIndexInterval) {
            return;
        }
        // Noted before sending, so a failed push also waits a full interval.
        m_last_support_index = now;
    }
    CentralChannel channel(
        record.endpoint, record.token, m_client, record.allow_private_http_testing, channel_timeouts());
    (void)sync_local_usernames(channel, installation_id);
    (void)push_installation_usage(channel, installation_id, usage_payload());
}

Json InstallationActivationService::sync_local_usernames(CentralChannel& channel, const std::string& installation_id)
{
    if (!m_active_usernames) {
        return Json{{"synced", false}, {"reason", kAuthServiceUnavailableReason}};
    }
    std::set<std::string> unique;
    for (const auto& name : m_active_usernames()) {
        std::string normalised = domain::to_lower_ascii(domain::trim(name));
        if (!normalised.empty()) {
            unique.insert(std::move(normalised));
        }
    }
    const std::vector<std::string> sorted(unique.begin(), unique.end());
    const std::int64_t count = central_link::push_local_usernames(channel, installation_id, sorted);
    return Json{{"synced", true}, {"count", count}};
}

Json InstallationActivationService::usage_payload() const
{
    return Json{
        {"active_employee_count", m_active_employee_count ? m_active_employee_count() : 0},
        {"local_user_count",
         m_active_usernames ? static_cast<std::int64_t>(m_active_usernames().size()) : std::int64_t{0}},
        {"branch_count", m_hybrid.repositories().geofences.list_geofences().size()},
        {"local_database_bytes", file_size_or_zero(m_database_path)},
        {"app_version", config::APP_VERSION},
        {"automatic_report_sharing_enabled",
         m_settings != nullptr && m_settings->get_bool(kAutomaticReportSharingSetting,
                                                       domain::kSettings.automatic_report_sharing_enabled.fallback)}};
}

Json InstallationActivationService::reconcile_geofences()
{
    const auto record = m_store.load();
    if (!record) {
        return Json{{"reconciled", false}, {"reason", kChannelNotConfiguredReason}};
    }
    return reconcile_geofences_with(*record);
}

Json InstallationActivationService::reconcile_geofences_with(const ChannelRecord& record)
{
    const auto id = installation_id();
    if (!id) {
        throw domain::ValueError(kLocalIdentityMissingMessage);
    }
    auto stored = m_hybrid.repositories().geofences.list_geofences();
    std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.branch_id < b.branch_id; });
    Json geofences = Json::array();
    for (const auto& geofence : stored) {
        geofences.push_back(geofence_object(geofence));
    }
    const Json answer = transport_for(record)->reconcile_geofences(*id, geofences);
    m_geofences_reconciled.store(true);
    // The answer's geofences are not stored here: the next control state carries them.
    return Json{{"reconciled", true},
                {"imported", integer_member(answer, "imported")},
                {"central_geofences", answer["geofences"].size()}};
}

bool InstallationActivationService::share_technical_event(const ChannelRecord& record,
                                                          const std::string& installation_id,
                                                          const std::string& severity,
                                                          const std::string& code,
                                                          const std::string& message,
                                                          std::chrono::seconds min_interval)
{
    const auto interval = std::max(min_interval, std::chrono::seconds::zero());
    {
        std::lock_guard lock(m_event_mutex);
        const auto last = m_event_deliveries.find(code);
        if (last != m_event_deliveries.end() && m_clock->monotonic_now() - last->second < interval) {
            return false;
        }
    }
    try {
        const Json payload{{"technical_only", true},
                           {"source", "windows"},
                           {"severity", domain::to_upper_ascii(severity)},
                           {"code", domain::cut_code_points(code, kEventCodeLength)},
                           {"message", domain::cut_code_points(message, kEventMessageLength)},
                           {"app_version", config::APP_VERSION},
                           {"occurred_at", domain::format_iso(support::utc_date_time(m_clock->wall_now())) + "+00:00"}};
        (void)transport_for(record)->send_technical_telemetry(installation_id, payload);
    } catch (const std::exception& error) {
        diagnostics::log_debug(kLogger, std::string("technical event not delivered: ") + error.what());
        return false;
    }
    std::lock_guard lock(m_event_mutex);
    m_event_deliveries[code] = m_clock->monotonic_now();
    return true;
}

bool InstallationActivationService::share_technical_diagnostic(const std::string& severity,
                                                               const std::string& code,
                                                               const std::string& message)
{
    try {
        const auto record = m_store.load();
        const auto id = installation_id();
        if (!record || !id) {
            return false;
        }
        return share_technical_event(*record, *id, severity, code, message, std::chrono::seconds::zero());
    } catch (const std::exception&) {
        return false;
    }
}

Json InstallationActivationService::process_private_relay_once(int limit)
{
    const auto record = m_store.load();
    const auto id = record ? installation_id() : std::nullopt;
    if (!record || !id) {
        return Json{{"processed", 0}, {"reason", kChannelNotConfiguredReason}};
    }
    if (!m_relay_step) {
        return Json{{"processed", 0}, {"accepted", 0}, {"rejected", 0}, {"failed", 0}};
    }
    return m_relay_step(PrivateRelayRun{*record, *id, *this}, limit);
}

} // namespace velmora::central_link
