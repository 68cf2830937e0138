/*
 * Builds the object graph of the process by hand: each repository and service goes into
 * container.keep, and the reference that comes back is handed to later constructors and callbacks.
 * Control runs from the settings and audit services to the repositories, then authentication, the
 * services over them, reports, phone marking and the links. The steps share state through the
 * container's service fields and internals.repositories, whose pointers are dereferenced as soon
 * as a constructor needs them, so the order of the statements is the dependency order. Callbacks
 * capture kept objects by reference and rely on the container outliving them.
 */
#include "velmora/bootstrap/service_wiring.h"

#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/application/app_clock.h"
#include "velmora/application/message_bus.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/application/services/dashboard/dashboard_queries.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/markings/adjustment_service.h"
#include "velmora/application/services/markings/attendance_processing_service.h"
#include "velmora/application/services/markings/dev_seed_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/program_settings_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/central_wiring.h"
#include "velmora/bootstrap/installation_link_wiring.h"
#include "velmora/bootstrap/kiosk_setup_wiring.h"
#include "velmora/bootstrap/login_name_key.h"
#include "velmora/bootstrap/mobile_wiring.h"
#include "velmora/bootstrap/outbox_update_wiring.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/central_link/installation_identity_service.h"
#include "velmora/central_link/mobile_attendance_state.h"
#include "velmora/infrastructure/remembered_session_store.h"
#include "velmora/infrastructure/tpm_key_provider.h"
#include "velmora/infrastructure/user_scope_protector.h"
#include "velmora/persistence/adjustment_workflow_store.h"
#include "velmora/persistence/attendance_event_writer.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/control_state_repository.h"
#include "velmora/persistence/repositories/dashboard_read_repository.h"
#include "velmora/persistence/repositories/results_input_marks.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/employee_leave_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/repositories/installation_identity_writer.h"
#include "velmora/persistence/repositories/marking_search_rebuild.h"
#include "velmora/persistence/repositories/outbox_repository.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/recovery_grant_repository.h"
#include "velmora/persistence/repositories/schedule_repository.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"
#include "velmora/persistence/repositories/station_challenge_repository.h"
#include "velmora/persistence/repositories/update_offer_repository.h"
#include "velmora/persistence/repositories/user_repository.h"
#include "velmora/persistence/restore_watch.h"

namespace velmora::bootstrap {

// The order inside is fixed by references: the audit service wraps the audit repository, and the
// settings service takes both the settings repository and the finished audit service.
// wire_services dereferences both service fields on entry, so this has to run first on the same
// container.
void build_settings_and_audit(AppContainer& container)
{
    const auto internals = container.internals();
    const auto sessions = internals.database->session_factory();
    // The settings snapshot lives beside the database, so a database moved elsewhere takes it along.
    auto& settings_repository =
        container.keep(std::make_unique<persistence::SettingsRepository>(sessions, container.database_dir));
    auto& audit_repository = container.keep(std::make_unique<persistence::AuditRepository>(sessions));
    // Published for wire_hybrid_attendance, which reads the phone policy straight from the
    // settings repository and passes the audit repository to the phone marking service.
    internals.repositories.settings = &settings_repository;
    internals.repositories.audit_log = &audit_repository;
    container.audit_service = &container.keep(std::make_unique<application::AuditService>(audit_repository));
    container.settings_service =
        &container.keep(std::make_unique<application::SettingsService>(settings_repository, *container.audit_service));
    // Seeding waits until the service is complete, and it comes before wire_services, which
    // already reads stored settings while wiring, such as the phone policy.
    container.settings_service->bootstrap_defaults();
}

namespace {

/// The repositories over the pool's sessions, with the one projection writer the three paths that write markings
/// (by hand, from phones and kiosks, by correction) share, so they all project day results the same way.
void wire_repositories(AppContainer& container, infrastructure::UserScopeProtector& protector)
{
    // The local is a const view, yet assignments through its repositories member reach the
    // container: wire_services takes its own view before this call and finds the pointers set
    // afterwards.
    const auto internals = container.internals();
    const auto sessions = internals.database->session_factory();
    const auto unit_of_work_factory = internals.unit_of_work_factory;
    // Pointing at a const Clock lets the repositories read the application clock but not change
    // it, while the shared ownership keeps it alive with them.
    const std::shared_ptr<const support::Clock> clock = container.app_clock;
    auto& repos = internals.repositories;

    // The user snapshot lives beside the database, like the settings snapshot.
    repos.users = &container.keep(std::make_unique<persistence::UserRepository>(sessions, container.database_dir));
    repos.employees = &container.keep(std::make_unique<persistence::EmployeeRepository>(sessions));
    repos.employee_leaves = &container.keep(std::make_unique<persistence::EmployeeLeaveRepository>(sessions));
    repos.schedules = &container.keep(std::make_unique<persistence::ScheduleRepository>(sessions));
    repos.assignments = &container.keep(std::make_unique<persistence::AssignmentRepository>(sessions));
    repos.raw_events = &container.keep(std::make_unique<persistence::RawEventRepository>(sessions));
    repos.adjustments = &container.keep(std::make_unique<persistence::AdjustmentRepository>(sessions));
    repos.results = &container.keep(std::make_unique<persistence::AttendanceResultRepository>(sessions, clock));

    // Built ahead of the phone marking repository, which needs a callback made from it.
    // wire_services picks the same object up again through repos.projection_writer for attendance
    // processing, the adjustment workflow and the event writer, so a second instance here would
    // split the projection paths.
    auto& projection = container.keep(std::make_unique<persistence::AttendanceProjectionWriter>(clock));
    repos.projection_writer = &projection;
    repos.installation = &container.keep(std::make_unique<persistence::InstallationIdentityRepository>(sessions));
    repos.devices = &container.keep(std::make_unique<persistence::DeviceRepository>(sessions));
    repos.control_state = &container.keep(std::make_unique<persistence::ControlStateRepository>(sessions));
    repos.geofences = &container.keep(std::make_unique<persistence::GeofenceRepository>(sessions));
    repos.update_offers = &container.keep(std::make_unique<persistence::UpdateOfferRepository>(sessions));
    repos.recovery_grants = &container.keep(std::make_unique<persistence::RecoveryGrantRepository>(sessions));
    repos.station_challenges = &container.keep(std::make_unique<persistence::StationChallengeRepository>(sessions));
    // The intake gets the unit-of-work factory besides the sessions, and the projection as a
    // callback, so it can have the affected dates projected without knowing the writer's type.
    repos.phone_markings = &container.keep(std::make_unique<persistence::PhoneMarkingIntakeRepository>(
        sessions, unit_of_work_factory, persistence::project_affected_dates_of(projection)));
    repos.outbox = &container.keep(std::make_unique<persistence::OutboxRepository>(sessions));
    // The key is obtained during wiring, before the repository is constructed, so the protector
    // and the database folder must be usable at this point. The key file sits in the database
    // folder under its fixed name.
    repos.security = &container.keep(std::make_unique<persistence::SecurityRepository>(
        sessions, sealed_login_name_key(container.database_dir / kLoginNameKeyFileName, protector)));
}

/// What lives beside the database: the remembered session, the central link record and the installation identity.
void wire_installation_stores(AppContainer& container, infrastructure::UserScopeProtector& protector)
{
    const auto internals = container.internals();
    const auto sessions = internals.database->session_factory();
    auto& repos = internals.repositories;

    // The protector is shared with the login name key and the channel record; the caller has
    // already placed it in the container, so it is there for as long as these stores are.
    container.remembered_session_store = &container.keep(std::make_unique<infrastructure::RememberedSessionStore>(
        container.database_dir / infrastructure::RememberedSessionStore::kFileName, protector));

    // The central link record beside the database; the identity's keys in "secrets" beside the data folder.
    container.channel_secret_store = &container.keep(std::make_unique<central_link::ChannelSecretStore>(
        container.database_dir / central_link::kChannelFileName, protector));
    auto& tpm = container.keep(infrastructure::make_tpm_key_provider());
    auto& identity_writer = container.keep(std::make_unique<persistence::InstallationIdentityWriter>(sessions));
    central_link::InstallationIdentityOptions identity_options;
    // The parent of the database folder is used, so a folder /srv/app/data gives
    // /srv/app/secrets/installation-private.pem. The folder path must not end in a separator:
    // parent_path of /srv/app/data/ is /srv/app/data, and the secrets would land inside the data
    // folder.
    identity_options.signing_key_path = container.database_dir.parent_path() / "secrets" / "installation-private.pem";
    // Reads go through the installation repository and writes through the separate writer, so
    // wire_repositories must have set repos.installation before this dereference.
    auto& identity = container.keep(std::make_unique<central_link::InstallationIdentityService>(
        *repos.installation, identity_writer, tpm, protector, std::move(identity_options)));
    container.installation_identity_service = &identity;
    // The start and stop slots stay empty because the identity service has no running work to
    // control here; the last slot closes it. The lambda holds a reference, so the service must
    // still be kept when the lifecycle list is run down.
    container.lifecycle_services.push_back({"installation_identity", {}, {}, [&identity] {
                                                identity.close();
                                            }});
}

/// The mobile marking authority, its phone policy as stored.
void wire_hybrid_attendance(AppContainer& container, application::AuthService& auth)
{
    auto& repos = container.internals().repositories;
    auto& settings = *container.settings_service;
    // Validity windows of phone documents and challenges follow real UTC, never the development time.
    central_link::HybridAttendanceOptions hybrid_options;
    // The other services take container.app_clock; handing that one over here would let a shifted
    // development time stretch or expire the validity windows.
    hybrid_options.clock = support::system_clock();
    // The callback spares the central link code a dependency on AuthService. It returns nothing,
    // so a refusal can reach the caller only as an exception thrown by require_permission.
    hybrid_options.require_permission = [&auth](std::optional<std::int64_t> user_id, std::string_view key) {
        auth.require_permission(user_id, key);
    };
    // The phone policy is read from the settings as the container is built (a kiosk worker keeps the policy of its
    // start, or the one a restore put in place since) and saved through the settings service, so every change is
    // audited.
    auto restores = std::make_shared<persistence::RestoreWatch>(container.database_file);
    // The store gets three things: the repository it reads from, a function that saves, and a
    // function that tells whether the database was restored. The watch is captured by value as a
    // shared pointer, so it lives as long as the store's copy of that function.
    hybrid_options.mobile_policy = std::make_shared<central_link::MobilePolicyStore>(
        repos.settings,
        [&settings](const std::vector<central_link::MobilePolicySettingWrite>& writes,
                    std::optional<std::int64_t> actor) {
            // The writes are collected first and handed over in one write_all call under one
            // actor, rather than as a separate settings call for each key.
            application::SettingsBatch batch;
            for (const auto& write : writes) {
                // The variant decides the setter: a value held as the integer 15 goes to set_int,
                // one held as the text "15" goes to set_str. Whatever is not an integer must be a
                // string, because std::get throws std::bad_variant_access for another alternative.
                if (const auto* integer = std::get_if<std::int64_t>(&write.value)) {
                    batch.set_int(write.key, *integer);
                } else {
                    batch.set_str(write.key, std::get<std::string>(write.value));
                }
            }
            settings.write_all(batch, actor);
        },
        [restores] { return restores->changed(); });
    // The first read has to happen while hybrid_options still owns the pointer; the options are
    // moved into the service in the next statement and must not be used after that.
    hybrid_options.mobile_policy->read();
    // The repositories are bound by position, so their order must match the fields of
    // HybridAttendanceRepositories. Each pointer is dereferenced here, which is why this runs well
    // after wire_repositories.
    auto& hybrid = container.keep(std::make_unique<central_link::HybridAttendanceService>(
        central_link::HybridAttendanceRepositories{*repos.devices,
                                                   *repos.employees,
                                                   *repos.geofences,
                                                   *repos.installation,
                                                   *repos.station_challenges,
                                                   *repos.phone_markings,
                                                   *repos.audit_log},
        std::move(hybrid_options)));
    // The capture binds to the repository object itself and not to the local repos reference, so
    // it stays valid after this function returns. The state is worked out from the raw events on
    // each call, with the event types that the caller says are enabled.
    hybrid.set_mobile_state_resolver(
        [&raw_events = *repos.raw_events](std::int64_t employee_id, const domain::MobileEventTypes& enabled) {
            return central_link::mobile_attendance_state(raw_events, employee_id, enabled);
        });
    container.hybrid_attendance_service = &hybrid;
}

/// The valuation's reports and the dashboard over them.
void wire_reports(AppContainer& container,
                  application::EmployeeLeaveService& leaves,
                  const application::DashboardService::UserNameResolver& user_name)
{
    // Needs the settings and audit services and the repositories in place, and the leave service
    // passed in must be one the container keeps, since two callbacks below hold references to it.
    const auto internals = container.internals();
    const auto sessions = internals.database->session_factory();
    const std::shared_ptr<const support::Clock> clock = container.app_clock;
    auto& repos = internals.repositories;
    auto& audit = *container.audit_service;
    auto& settings = *container.settings_service;

    // Reduces leave periods to pairs of first and last effective day, which is all the valuation
    // asks for. Periods of 3 to 5 May and 10 to 12 May give two pairs in the order the service
    // listed them; nothing is merged or sorted here, and no leave gives an empty list.
    application::LeaveRangeLookup leave_ranges =
        [&leaves](std::int64_t employee_id, const domain::LocalDate& from_date, const domain::LocalDate& to_date) {
            std::vector<std::pair<domain::LocalDate, domain::LocalDate>> ranges;
            for (const auto& period : leaves.list_effective_periods(employee_id, from_date, to_date)) {
                ranges.emplace_back(period.effective_starts_on, period.effective_ends_on);
            }
            return ranges;
        };
    // Set before the dashboard service is built, because that constructor takes this pointer as it
    // stands at that moment. The lookup is moved in, so leave_ranges must not be used again below.
    container.report_service = &container.keep(std::make_unique<application::ReportService>(*repos.results,
                                                                                            *repos.raw_events,
                                                                                            *repos.adjustments,
                                                                                            *repos.assignments,
                                                                                            *repos.employees,
                                                                                            settings,
                                                                                            std::move(leave_ranges),
                                                                                            clock));
    // The calendar shows each leave's type and reason, so it reads whole periods rather than date ranges.
    container.report_service->attach_report_outputs(
        audit,
        [&leaves](std::int64_t employee_id, const domain::LocalDate& from_date, const domain::LocalDate& to_date) {
            // Queried anew on each call, so leave entered after wiring is seen without building
            // the report service again.
            return leaves.list_effective_periods(employee_id, from_date, to_date);
        },
        container.database_file);
    // The results page's reload values again only the employees whose inputs changed.
    container.report_service->attach_input_marks(
        container.keep(std::make_unique<persistence::ResultsInputMarksReader>(sessions)));
    container.overtime_negotiation_records =
        &container.keep(std::make_unique<application::OvertimeNegotiationRecords>(settings));
    // This repository is created here and not in wire_repositories, just ahead of the dashboard
    // service that dereferences it.
    repos.dashboard_reads = &container.keep(std::make_unique<persistence::DashboardReadRepository>(sessions));
    container.dashboard_service =
        &container.keep(std::make_unique<application::DashboardService>(*repos.employees,
                                                                        *repos.raw_events,
                                                                        *repos.results,
                                                                        settings,
                                                                        container.report_service,
                                                                        clock,
                                                                        user_name,
                                                                        *repos.adjustments,
                                                                        *repos.dashboard_reads));
}

} // namespace

// Later statements use what earlier ones stored, so moving one up can dereference a pointer that
// is not set yet. The reference taken to the repositories stays good throughout, but a pointer in
// it may be read only after the step that fills it.
void wire_services(AppContainer& container)
{
    const auto internals = container.internals();
    const auto sessions = internals.database->session_factory();
    const auto unit_of_work_factory = internals.unit_of_work_factory;
    // The container's clock is read at each call, so development time reaches every stored timestamp.
    const std::shared_ptr<const support::Clock> clock = container.app_clock;
    auto& repos = internals.repositories;
    // Both fields are dereferenced straight away, so build_settings_and_audit must already have
    // run on this container.
    auto& audit = *container.audit_service;
    auto& settings = *container.settings_service;

    // One protector for everything sealed beside the database.
    auto& protector = container.keep(infrastructure::make_user_scope_protector());
    wire_repositories(container, protector);
    // Can be taken only after wire_repositories has returned, as that call creates the writer.
    auto& projection = *repos.projection_writer;

    // The security repository carries the login name key obtained in wire_repositories. The master
    // key is read from the environment once, at this point of the wiring.
    application::AuthServiceOptions auth_options;
    auth_options.security_repository = repos.security;
    auth_options.mfa_master_key = application::mfa_master_key_from_environment();
    auth_options.clock = clock;
    auto& auth = container.keep(std::make_unique<application::AuthService>(*repos.users, audit, auth_options));
    container.auth_service = &auth;
    container.program_settings =
        &container.keep(std::make_unique<application::ProgramSettingsService>(settings, auth));
    // One resolver serves the audit service, the event service and the dashboard, so they show the
    // same name for a user. An absent user id is passed on as it is, and AuthService decides what
    // to call it.
    const auto user_name = [&auth](std::optional<std::int64_t> user_id) {
        return auth.get_user_display_name(user_id);
    };
    // This closes a cycle: AuthService needs the audit service in its constructor, while the audit
    // service needs AuthService to name users. The resolver is therefore set afterwards, once both
    // exist.
    audit.set_user_name_resolver(user_name);

    container.employee_service =
        &container.keep(std::make_unique<application::EmployeeService>(*repos.employees, audit, container.database_file));

    // Uses repos.installation and the protector, so it cannot move above wire_repositories.
    wire_installation_stores(container, protector);

    // Kept as a reference as well as a container field because wire_reports captures it in its
    // leave lookups.
    auto& leaves = container.keep(std::make_unique<application::EmployeeLeaveService>(
        *repos.employee_leaves, *repos.employees, *repos.raw_events, *repos.adjustments, audit, auth));
    container.employee_leave_service = &leaves;
    container.schedule_service =
        &container.keep(std::make_unique<application::ScheduleService>(*repos.schedules, audit, auth));
    container.assignment_service = &container.keep(std::make_unique<application::AssignmentService>(
        *repos.assignments, *repos.employees, *repos.schedules, audit));
    // Takes the unit-of-work factory and the shared projection writer in place of repositories, as
    // do the workflow store and the event writer below.
    container.processing_service = &container.keep(
        std::make_unique<application::AttendanceProcessingService>(unit_of_work_factory, projection, settings, audit));
    // The workflow store and the event writer are filed among the repositories, but they need the
    // projection writer and must exist before the event service, which takes both by reference.
    repos.adjustment_workflow = &container.keep(
        std::make_unique<persistence::AdjustmentWorkflowStore>(unit_of_work_factory, projection, clock));
    repos.event_writer =
        &container.keep(std::make_unique<persistence::AttendanceEventWriter>(unit_of_work_factory, projection, sessions));

    // Manual entries and corrections meet in this service: it reads through the repositories and
    // is given the event writer and the adjustment workflow store for its changes.
    container.event_service = &container.keep(std::make_unique<application::EventService>(*repos.raw_events,
                                                                                          *repos.employees,
                                                                                          audit,
                                                                                          user_name,
                                                                                          *repos.adjustment_workflow,
                                                                                          *repos.event_writer,
                                                                                          *repos.adjustments,
                                                                                          container.database_file));

    // Comes after the leave service and before the query registration at the end, which
    // dereferences the dashboard service built in this call.
    wire_reports(container, leaves, user_name);

    // A restore leaves the markings search index to be built again from the markings, and so may a start: a thread
    // of its own does it (the restore asks it through persistence::request_marking_search_rebuilds), nobody waits.
    auto& rebuilder = container.keep(std::make_unique<persistence::MarkingSearchRebuilder>(sessions));
    container.marking_search_rebuilder = &rebuilder;
    // Wiring only registers the thread; it begins when the lifecycle list is started. Stop is
    // listed too, so the thread can be ended while the sessions it uses still exist.
    container.lifecycle_services.push_back({"marking_search_rebuild",
                                            [&rebuilder] { rebuilder.start(); },
                                            [&rebuilder] { rebuilder.stop(); },
                                            {}});

    // The desktop's jobs drive the backups, so their lifecycle entry has no start or stop of its own.
    application::BackupServiceOptions backup_options;
    // The clock, the database file and the auth service travel in the options, and the options are
    // moved into the service, so they are spent after the next statement.
    backup_options.clock = clock;
    backup_options.database_path = container.database_file;
    backup_options.auth = &auth;
    container.backup_service = &container.keep(
        std::make_unique<application::BackupService>(settings, audit, *internals.database, std::move(backup_options)));

    // Takes the results repository next to the adjustments, so both must come from
    // wire_repositories first.
    container.adjustment_service =
        &container.keep(std::make_unique<application::AdjustmentService>(*repos.adjustments, *repos.results, audit));
    // Needs the seeded settings, the auth service and the repositories, and reads the phone policy
    // during the call.
    wire_hybrid_attendance(container, auth);

    // Receives the employee, schedule, assignment and event services and not their repositories,
    // so it must follow all four. Each field is dereferenced here.
    container.dev_seed_service =
        &container.keep(std::make_unique<application::DevSeedService>(sessions,
                                                                      auth,
                                                                      audit,
                                                                      *container.employee_service,
                                                                      *container.schedule_service,
                                                                      *container.assignment_service,
                                                                      *container.event_service,
                                                                      clock));

    // These five calls receive nothing but the container, so whatever they use must already be in
    // its fields. Keep them below the services above, and put a new service they depend on before
    // this line.
    wire_central_link(container);
    wire_mobile_link(container);
    wire_installation_link(container);
    wire_kiosk_setup(container);
    wire_outbox_and_updates(container);
    // The handlers are tied to the dashboard service by reference, so both it and the query bus
    // must be present in the container by now.
    application::register_dashboard_queries(*container.query_bus, *container.dashboard_service);
    // Last in the list, so it is the first to stop.
    container.lifecycle_services.push_back({"backup_service", {}, {}, {}});
}

} // namespace velmora::bootstrap
