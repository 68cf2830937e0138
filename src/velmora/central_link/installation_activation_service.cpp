/*
 * Runs the installation's side of its link with the Central: saved channel, local identity,
 * control state, geofences, reports and diagnostic events. Most operations load the channel record
 * and the installation id afresh, then pass both to a helper object that shares one HTTP client.
 * The refresh cycle ties them together: it prepares the identity, reconciles geofences until that
 * has succeeded once, fetches the control state, and then acts on what came back. The success flag
 * for geofences is the state that carries over from one cycle to the next.
 */
#include "velmora/central_link/installation_activation_service.h"

#include <algorithm>
#include <exception>

#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/link_transport.h"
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
// In code points. A shorter saved password is not offered to the identity step as the password of
// the older key files.
constexpr std::size_t kMinLegacyPasswordLength = 12;
// Six hours, passed along with the success event; the failure event goes with 15 minutes.
constexpr std::chrono::seconds kRefreshOkInterval{21600};
constexpr std::chrono::seconds kRefreshFailedInterval{900};

// Used when the options bring no client. The service then owns the result and closes it in
// close().
std::shared_ptr<infrastructure::HttpClient> own_client()
{
    infrastructure::HttpClientOptions options;
    options.timeouts = {std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(15)};
    return infrastructure::make_http_client(std::move(options));
}

// A missing or empty title falls back to the branch id and a missing address becomes "", so
// neither is sent as null.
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

// Counts as 0 whatever is not a JSON integer: an answer that is no object, an absent key, the text
// "3" or the number 3.0.
std::int64_t integer_member(const Json& answer, const char* key)
{
    if (!answer.is_object() || !answer.contains(key) || !answer[key].is_number_integer()) {
        return 0;
    }
    return answer[key].get<std::int64_t>();
}

} // namespace

// Members are initialized in the order the class declares them, not in the order of this list.
// m_owns_client has to come before m_client, which moves the pointer it tests, and m_support_index
// before m_reports, which moves the database path the former copies. The geofence count is passed
// as a callback, so it is read when asked for rather than fixed here. Reports take the folder of
// the older signing key as their base.
InstallationActivationService::InstallationActivationService(InstallationActivationParts parts,
                                                             InstallationActivationOptions options)
    : m_hybrid(parts.hybrid)
    , m_control_state(parts.control_state)
    , m_store(parts.secret_store)
    , m_identity(parts.identity)
    , m_owns_client(options.http_client == nullptr)
    , m_client(m_owns_client ? own_client() : std::move(options.http_client))
    , m_settings(options.settings)
    , m_require_permission(std::move(options.require_permission))
    , m_remembered_sessions(options.remembered_sessions)
    , m_events(m_client, options.clock ? options.clock : support::system_clock())
    , m_support_index(m_client,
                      options.clock ? options.clock : support::system_clock(),
                      {std::move(options.active_usernames),
                       std::move(options.active_employee_count),
                       [&hybrid = m_hybrid] { return hybrid.repositories().geofences.list_geofences().size(); },
                       options.database_path,
                       m_settings})
    , m_recovery_identities(m_settings)
    , m_reports({m_client,
                 m_settings,
                 m_events,
                 std::move(options.database_path),
                 m_identity.key_paths().legacy_signing.parent_path()})
{}

InstallationActivationService::~InstallationActivationService() = default;

void InstallationActivationService::set_report_exporter(ResultsWorkbookExporter exporter)
{
    m_reports.set_exporter(std::move(exporter));
}

// Until a step is set, process_private_relay_once answers with zero counts on a linked
// installation.
void InstallationActivationService::set_private_relay_step(PrivateRelayStep step)
{
    m_relay_step = std::move(step);
}

void InstallationActivationService::close()
{
    // The identity is closed before the HTTP client. A client that came in through the options
    // stays open, since its owner may still be using it.
    m_identity.close();
    if (m_owns_client) {
        m_client->close();
    }
}

std::unique_ptr<HttpControlStateTransport>
InstallationActivationService::transport_for(const ChannelRecord& record) const
{
    return link_transport(record, m_client);
}

// Read from the repository at each call, so a renewed identity is seen without restarting the
// service.
std::optional<std::string> InstallationActivationService::installation_id() const
{
    const auto row = m_hybrid.repositories().installation.get_installation();
    return row ? std::optional<std::string>(row->installation_id) : std::nullopt;
}

// For callers that cannot go on without a link. The channel is checked first, so when both parts
// are missing the message speaks of the channel.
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
    return m_reports.temporary_folder();
}

Json InstallationActivationService::process_report_requests(const ChannelRecord& record,
                                                            const std::string& installation_id,
                                                            const Json& requests)
{
    return m_reports.process_requests(record, installation_id, requests);
}

Json InstallationActivationService::share_report_with_central(const std::filesystem::path& report_path,
                                                              const domain::LocalDate& from_date,
                                                              const domain::LocalDate& to_date)
{
    // The file is checked before the link, so a bad path is reported even on an installation that
    // has no channel.
    check_shared_report_file(report_path);
    const auto record = m_store.load();
    // The identity is not looked up without a channel; the check below gives one message for both
    // gaps.
    const auto id = record ? installation_id() : std::nullopt;
    if (!record || !id) {
        throw domain::ValueError(kReportSharingNeedsLinkMessage);
    }
    return m_reports.share(*record, *id, report_path, from_date, to_date);
}

// Readies the identity from the saved channel and then clears the saved key password. Throws when
// no channel is saved.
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
    // Has to finish before the password is cleared: if it throws, the password stays stored and
    // the next attempt can use it again.
    IdentityPreparation prepared = m_identity.prepare_identity(legacy, false);
    if (!password.empty()) {
        // Once the older key files are sealed their password protects nothing, so it should not linger.
        ChannelRecordChanges changes;
        // Assigning an empty value is what requests the removal; a member of the changes left
        // alone asks for nothing.
        changes.installation_key_password = std::optional<std::string>();
        (void)m_store.update(changes);
    }
    return prepared;
}

// One full synchronization cycle. A missing channel or failed geofence reconciliation ends it
// early with a reason in the result, while trouble with the identity or the support index is
// logged and the cycle goes on.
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
        // Preparing the identity may have rewritten the record, so the copy from the start is out
        // of date. If preparing throws, this line is skipped and the earlier copy serves the rest
        // of the cycle.
        record = m_store.load();
    } catch (const std::exception& error) {
        diagnostics::log_with_details(diagnostics::LogLevel::WARNING,
                                      kLogger,
                                      "automatic installation identity is not currently readable",
                                      error.what(),
                                      {.technical_code = "INSTALLATION_IDENTITY_READ_DEFERRED",
                                       .technical_summary = "La identidad del PC no se pudo leer en este ciclo."});
    }
    // The second load can come back empty when the channel was removed in the meantime, and the
    // steps below dereference the record.
    if (!record) {
        ControlStateRefresh result;
        result.reason = kChannelNotConfiguredReason;
        return result;
    }
    // Local geofences go out before the first control state is fetched. A failure ends the cycle
    // with the flag still false, so the next cycle tries again; after one success this block is
    // skipped for the life of the object.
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
        // Saves on a real change alone, so an unchanged code causes no write in each cycle. The
        // record is replaced by the updated one, which the later steps then use.
        if (!code.empty() && record->mobile_client_code != code) {
            ChannelRecordChanges changes;
            changes.mobile_client_code = std::optional<std::string>(code);
            record = m_store.update(changes);
        }
    }

    const auto id = installation_id();
    // The index, the reports and the events all need the id. Without it the refresh result still
    // stands and is returned as it is.
    if (!id) {
        return result;
    }
    // Has its own handler so that a failed index push neither changes the refresh result nor holds
    // back the report requests.
    try {
        m_support_index.push_if_due(*record, *id);
    } catch (const std::exception& error) {
        diagnostics::log_with_details(diagnostics::LogLevel::WARNING,
                                      kLogger,
                                      "privacy-limited support index refresh failed",
                                      error.what(),
                                      {.technical_code = "SUPPORT_INDEX_REFRESH_FAILED",
                                       .technical_summary = "No se pudo actualizar el indice de soporte."});
    }
    // The type is tested before emptiness, so that a value other than an array is not passed on as
    // requests.
    if (result.refreshed && result.report_requests.is_array() && !result.report_requests.empty()) {
        (void)process_report_requests(*record, *id, result.report_requests);
    }
    // The outcome is reported to the Central in either case, but the result returned to the caller
    // does not depend on whether the event was sent.
    if (result.refreshed) {
        (void)m_events.send(*record,
                            *id,
                            "INFO",
                            "CONTROL_STATE_REFRESH_OK",
                            "Sincronización con la Central completada.",
                            kRefreshOkInterval);
    } else {
        (void)m_events.send(*record,
                            *id,
                            "WARNING",
                            "CONTROL_STATE_REFRESH_FAILED",
                            "No se pudo completar la sincronización con la Central.",
                            kRefreshFailedInterval);
    }
    return result;
}

// Entry point for callers without a record at hand. A missing channel is an ordinary answer here,
// whereas a missing identity or a transport failure reaches the caller as an exception.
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
    // Ordering by branch id makes the list sent independent of the order in which the repository
    // returns its rows.
    std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.branch_id < b.branch_id; });
    Json geofences = Json::array();
    for (const auto& geofence : stored) {
        geofences.push_back(geofence_object(geofence));
    }
    const Json answer = transport_for(record)->reconcile_geofences(*id, geofences);
    // Set after the call has returned, so an exception leaves it false and the refresh cycle will
    // try again.
    m_geofences_reconciled.store(true);
    // The answer's geofences are not stored here: the next control state carries them.
    return Json{{"reconciled", true},
                {"imported", integer_member(answer, "imported")},
                {"central_geofences", answer["geofences"].size()}};
}

// Never lets a standard exception out, so code already handling a failure can call it. False
// covers a missing channel, a missing identity, an exception or a send that reports false.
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
        // The zero interval contrasts with the hours or minutes given for the events of the
        // refresh cycle.
        return m_events.send(*record, *id, severity, code, message, std::chrono::seconds::zero());
    } catch (const std::exception&) {
        return false;
    }
}

// Tells two idle cases apart: an unlinked installation gets a reason, while a linked one without a
// relay step gets zero counts and no reason.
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
    // The step receives the service itself along with the record and id, so it can call back into
    // these methods while it runs.
    return m_relay_step(PrivateRelayRun{*record, *id, *this}, limit);
}

} // namespace velmora::central_link
