#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/application/services.h"
#include "velmora/persistence/unit_of_work.h"

namespace velmora::central_link {
class HybridAttendanceService;
} // namespace velmora::central_link

namespace velmora::central_link {
class ChannelSecretStore;
class InstallationIdentityService;
} // namespace velmora::central_link

namespace velmora::central_link {
class ControlStateService;
} // namespace velmora::central_link

namespace velmora::central_link {
class InstallationActivationService;
} // namespace velmora::central_link

namespace velmora::central_link {
class CloudAttendanceStateService;
class DeviceActivationService;
class MobileAccountActivationService;
class MobileEnrollmentService;
class PrivateRelayRunner;
} // namespace velmora::central_link

namespace velmora::central_link {
class SyncService;
class UpdateDownloadService;
class UpdateManifestService;
} // namespace velmora::central_link

namespace velmora::infrastructure {
class HttpClient;
} // namespace velmora::infrastructure

namespace velmora::infrastructure {
class RememberedSessionStore;
} // namespace velmora::infrastructure

namespace velmora::persistence {
class AdjustmentRepository;
class AdjustmentWorkflowStore;
class AssignmentRepository;
class AttendanceEventWriter;
class AttendanceProjectionWriter;
class AttendanceResultRepository;
class DashboardReadRepository;
class AuditRepository;
class ControlStateRepository;
class DatabaseRuntime;
class MarkingSearchRebuilder;
class DeviceRepository;
class EmployeeLeaveRepository;
class EmployeeRepository;
class GeofenceRepository;
class InstallationIdentityRepository;
class OutboxRepository;
class PhoneMarkingIntakeRepository;
class RawEventRepository;
class RecoveryGrantRepository;
class ScheduleRepository;
class SecurityRepository;
class SettingsRepository;
class StationChallengeRepository;
class UpdateOfferRepository;
class UserRepository;
} // namespace velmora::persistence

namespace velmora::bootstrap {

inline constexpr const char* kContainerClosedMessage = "El contenedor de la aplicación ya fue cerrado";

/// The persistence pieces the services share. Non-owning: the container keeps each one alive (`keep`) until every
/// service is gone. Null until built.
struct ContainerRepositories
{
    persistence::SettingsRepository* settings = nullptr;
    persistence::AuditRepository* audit_log = nullptr;
    persistence::UserRepository* users = nullptr;
    persistence::EmployeeRepository* employees = nullptr;
    persistence::EmployeeLeaveRepository* employee_leaves = nullptr;
    persistence::ScheduleRepository* schedules = nullptr;
    persistence::AssignmentRepository* assignments = nullptr;
    persistence::RawEventRepository* raw_events = nullptr;
    persistence::AdjustmentRepository* adjustments = nullptr;
    persistence::AttendanceResultRepository* results = nullptr;
    persistence::DashboardReadRepository* dashboard_reads = nullptr;
    /// The one writer that projects day results for every path that writes markings.
    persistence::AttendanceProjectionWriter* projection_writer = nullptr;
    persistence::InstallationIdentityRepository* installation = nullptr;
    persistence::DeviceRepository* devices = nullptr;
    persistence::ControlStateRepository* control_state = nullptr;
    persistence::GeofenceRepository* geofences = nullptr;
    persistence::UpdateOfferRepository* update_offers = nullptr;
    persistence::RecoveryGrantRepository* recovery_grants = nullptr;
    persistence::StationChallengeRepository* station_challenges = nullptr;
    persistence::PhoneMarkingIntakeRepository* phone_markings = nullptr;
    persistence::OutboxRepository* outbox = nullptr;
    persistence::SecurityRepository* security = nullptr;
    persistence::AdjustmentWorkflowStore* adjustment_workflow = nullptr;
    persistence::AttendanceEventWriter* event_writer = nullptr;
};

/// The persistence the container keeps to itself. Only bootstrap's own wiring and probes (and their tests) reach
/// it, through `AppContainer::internals()`; windows get `AppContainer::services()` and never a database, session or
/// repository.
struct ContainerInternals
{
    std::unique_ptr<persistence::DatabaseRuntime>& database;
    persistence::UnitOfWorkFactory& unit_of_work_factory;
    ContainerRepositories& repositories;
};

/// One service's part in the container's lifecycle. An empty step is skipped, as for a service without that
/// operation.
struct LifecycleService
{
    std::string name;
    std::function<void()> start;
    std::function<void()> stop;
    std::function<void()> close;
};

/// Everything one process of the program needs, built once by `create_container` and owned until `dispose`.
/// Windows and tabs receive its `services()` (or single services) and never own them. Built and disposed on the
/// main thread.
class AppContainer
{
public:
    AppContainer();
    /// Disposes quietly unless a dispose was already attempted; callers that care about errors call `dispose` first.
    ~AppContainer();
    AppContainer(const AppContainer&) = delete;
    AppContainer& operator=(const AppContainer&) = delete;

    /// What the windows are handed. Throws std::logic_error until `wire_services` has built every service.
    application::Services services() const;

    /// For bootstrap's wiring and probes and their tests only; see ContainerInternals.
    ContainerInternals internals()
    {
        return {m_database, m_unit_of_work_factory, m_repositories};
    }

    /// Keeps an object that only the services use (a repository, a store, a writer) alive as long as the
    /// container; such objects go after every service field, newest first.
    template <class T>
    T& keep(std::unique_ptr<T> part)
    {
        T& kept = *part;
        m_parts.items.push_back(std::shared_ptr<T>(std::move(part)));
        return kept;
    }

private:
    /// Releases its items newest first.
    struct Parts
    {
        Parts() = default;
        Parts(const Parts&) = delete;
        Parts& operator=(const Parts&) = delete;
        ~Parts()
        {
            while (!items.empty()) {
                items.pop_back();
            }
        }
        std::vector<std::shared_ptr<void>> items;
    };
    // Declared first so it is destroyed last: every service holds sessions of it.
    std::unique_ptr<persistence::DatabaseRuntime> m_database;
    // Declared before the services so they are destroyed after them.
    Parts m_parts;
    persistence::UnitOfWorkFactory m_unit_of_work_factory;
    ContainerRepositories m_repositories;

public:
    /// No handlers yet: the windows call the services for their commands.
    std::unique_ptr<application::MessageBus> command_bus;
    /// The dashboard queries, registered by `wire_services`.
    std::unique_ptr<application::MessageBus> query_bus;
    std::unique_ptr<application::ApplicationSessionState> session_state;
    std::shared_ptr<application::AppClock> app_clock;
    // Kept like the wired services, so they outlive every service built on them.
    application::AuditService* audit_service = nullptr;
    application::SettingsService* settings_service = nullptr;

    // The wired services. Non-owning: each is kept by `keep` and released newest first, after which the
    // repositories they hold go. Null until `wire_services` builds them.
    application::AuthService* auth_service = nullptr;
    application::ProgramSettingsService* program_settings = nullptr;
    application::EmployeeService* employee_service = nullptr;
    application::EmployeeLeaveService* employee_leave_service = nullptr;
    application::ScheduleService* schedule_service = nullptr;
    application::AssignmentService* assignment_service = nullptr;
    application::EventService* event_service = nullptr;
    application::AttendanceProcessingService* processing_service = nullptr;
    application::ReportService* report_service = nullptr;
    application::AdjustmentService* adjustment_service = nullptr;
    application::DevSeedService* dev_seed_service = nullptr;
    application::OvertimeNegotiationRecords* overtime_negotiation_records = nullptr;
    application::DashboardService* dashboard_service = nullptr;
    application::BackupService* backup_service = nullptr;
    /// Builds the markings search index again in the background while a rebuild is pending (after a restore, at a
    /// start that finds one); stopped with the container.
    persistence::MarkingSearchRebuilder* marking_search_rebuilder = nullptr;
    /// The local authority for phone markings (policy, challenges, state requests, acceptance).
    central_link::HybridAttendanceService* hybrid_attendance_service = nullptr;
    infrastructure::RememberedSessionStore* remembered_session_store = nullptr;
    /// The central link record ("control-channel.dpapi" beside the database).
    central_link::ChannelSecretStore* channel_secret_store = nullptr;
    /// The installation identity and its sealed keys; closed with the container.
    central_link::InstallationIdentityService* installation_identity_service = nullptr;
    /// The vendor-signed control state: refresh, messages, update offers, local password recovery.
    central_link::ControlStateService* control_state_service = nullptr;
    /// Phones joining through the central service, their activation codes, the cloud attendance state and the
    /// private relay runner (wired by `wire_mobile_link`).
    central_link::CloudAttendanceStateService* cloud_attendance_state_service = nullptr;
    central_link::MobileEnrollmentService* mobile_enrollment_service = nullptr;
    central_link::MobileAccountActivationService* mobile_account_activation_service = nullptr;
    /// The same service as the windows see it, with typed answers.
    application::MobileAccountActivation* mobile_account_activation = nullptr;
    central_link::DeviceActivationService* device_activation_service = nullptr;
    central_link::PrivateRelayRunner* private_relay_runner = nullptr;
    /// The one HTTP client every central request shares (safe for concurrent use); closed with the container.
    std::shared_ptr<infrastructure::HttpClient> central_http_client;
    /// The outbox sender; the first lifecycle service (started first, stopped and closed last).
    central_link::SyncService* sync_service = nullptr;
    /// Installer downloads into "updates" in the configured data folder; null without a vendor key.
    central_link::UpdateDownloadService* update_download_service = nullptr;
    /// Signed update manifests and the in-process update path over ZIP packages; null without a vendor key.
    central_link::UpdateManifestService* update_manifest_service = nullptr;
    /// The central link facade: the periodic central step, desktop-user recovery, report sharing and shared
    /// geofences; closed with the container.
    central_link::InstallationActivationService* installation_activation_service = nullptr;
    /// What the windows call for desktop-user recovery and technical diagnostics, over the facade.
    application::CentralRecoveryService* central_recovery = nullptr;
    application::ReportSharingService* report_sharing = nullptr;
    /// The kiosk tab's geofences, phone policy and company id, over the marking authority and the facade.
    application::KioskSetupService* kiosk_setup = nullptr;
    /// Address search and reverse lookup of the geofence editor.
    application::GeocodingService* geocoding = nullptr;

    /// The database file (absolute) and its folder, where the settings snapshot and the sealed files live.
    std::filesystem::path database_file;
    std::filesystem::path database_dir;

    /// Lifecycle services in start order; stop and close run in reverse order.
    std::vector<LifecycleService> lifecycle_services;

    /// Starts every lifecycle service in order. Throws std::runtime_error(kContainerClosedMessage) after close.
    AppContainer& start();
    /// Stops the lifecycle services in reverse order; nothing after close.
    void stop();
    /// Stops, then closes the lifecycle services in reverse order, then closes the database runtime. Final and
    /// idempotent. An error leaves the later steps undone and propagates.
    void close();
    void dispose()
    {
        close();
    }
    bool is_closed() const
    {
        return m_closed;
    }

private:
    bool m_closed = false;
    bool m_close_attempted = false;
};

/// Builds and starts the container: logging, the database runtime with schema and migrations, the settings and
/// audit services with the seeded settings, the buses, the session state, then the wired services.
/// `db_url` defaults to the configured URL, `app_clock` to the process-wide active clock. Any failure propagates;
/// logging stays configured.
std::unique_ptr<AppContainer> create_container(std::optional<std::string> db_url = std::nullopt,
                                               std::shared_ptr<application::AppClock> app_clock = nullptr);

/// The database file a URL names: the path after "sqlite:///" made absolute, or the configured database file.
std::filesystem::path database_file_for_url(const std::string& db_url);

} // namespace velmora::bootstrap
