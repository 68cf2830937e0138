/*
 * Builds a complete activation facade for tests, with real repositories and services over a
 * temporary database and a fake central service reached through a real HTTP client. The members
 * form a dependency chain: the database gives the session factory, the factory feeds the
 * repositories, these feed the services, and the constructor body finally builds the facade from
 * them. Tests act through the facade, then check the outcome through the same stores, the requests
 * the fake recorded and the captured log. A test that needs the channel calls `link` and then
 * refreshes.
 */
#pragma once

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_central.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "platform_doubles.h"
#include "test_database.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/control_state_service.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/central_link/installation_activation_service.h"
#include "velmora/central_link/installation_identity_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/password_hash.h"
#include "velmora/infrastructure/http_client.h"
#include "velmora/infrastructure/remembered_session_store.h"
#include "velmora/infrastructure/tpm_key_provider.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/control_state_repository.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/repositories/installation_identity_writer.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/recovery_grant_repository.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/persistence/repositories/station_challenge_repository.h"
#include "velmora/persistence/repositories/update_offer_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::central_link::test_fixture {

/// Settings kept in memory, as the settings service would read and write them.
class MapSettings final : public LinkSettings
{
public:
    std::string get_str(std::string_view key, std::string_view fallback) const override
    {
        const auto found = values.find(std::string(key));
        return found != values.end() ? found->second : std::string(fallback);
    }
    bool get_bool(std::string_view key, bool fallback) const override
    {
        const auto found = values.find(std::string(key));
        // The fallback applies to a missing key alone. A stored text other than "1" reads as
        // false, even when the fallback is true.
        return found != values.end() ? found->second == "1" : fallback;
    }
    void set_str(std::string_view key, std::string_view value) override
    {
        values[std::string(key)] = std::string(value);
    }

    std::map<std::string, std::string> values;
};

/// The facade over a migrated database, real repositories and identity, and the fake central service on 127.0.0.1.
/// The facade's monotonic time is a manual clock; validity windows of central documents follow real UTC, as the
/// fake signs them. No central link record until `link`.
class FacadeFixture : public ::testing::Test
{
protected:
    // The facade is built in the body because every member it borrows has been initialised by
    // then.
    FacadeFixture()
    {
        diagnostics::add_root_handler(m_log);
        m_facade = make_facade();
    }

    // May be called again within a test to stand for a new process: the new facade shares the
    // database, stores, settings and clock with the first, but starts with none of its in-memory
    // state, such as the time of the last push.
    std::unique_ptr<InstallationActivationService> make_facade()
    {
        InstallationActivationOptions options;
        options.http_client = m_client;
        options.clock = m_clock;
        options.database_path = m_database.database_path();
        options.settings = &m_settings;
        // Reads the member at call time, so a test can change `m_usernames` after the facade
        // exists.
        options.active_usernames = [this] {
            return m_usernames;
        };
        options.active_employee_count = [] {
            return std::int64_t{3};
        };
        options.require_permission = m_permission;
        options.remembered_sessions = &m_remembered;
        auto facade = std::make_unique<InstallationActivationService>(
            InstallationActivationParts{m_hybrid, m_control_state, m_store, m_identity}, std::move(options));
        facade->set_report_exporter(
            [this](const domain::LocalDate& from, const domain::LocalDate& to, const std::filesystem::path& output) {
                // Recorded before the export runs, so a path is kept even when `m_export` throws.
                m_exports.push_back(output);
                // Goes through the member on each call, which lets a test replace the export after
                // construction.
                m_export(from, to, output);
            });
        return facade;
    }

    // Saves the channel record and nothing more. No identity exists until the first refresh
    // prepares one, so `installation_id` stays empty right after this call.
    void link(std::optional<std::string> legacy_password = std::nullopt)
    {
        ChannelRecord record;
        record.endpoint = m_central.url();
        record.token = m_central.token();
        record.installation_key_password = std::move(legacy_password);
        m_store.save(record);
    }

    // Returns an empty string, not an error, while the database holds no installation row.
    std::string installation_id() const
    {
        const auto row = m_installation.get_installation();
        return row ? row->installation_id : std::string();
    }

    /// Requests of `method` whose path ends with `suffix`.
    std::vector<test::RecordedRequest> requests(const std::string& method, const std::string& suffix) const
    {
        std::vector<test::RecordedRequest> found;
        for (auto& request : m_central.requests()) {
            // A suffix match keeps longer paths apart: "/control-state" does not count
            // "/control-state/wait".
            if (request.method == method && request.raw_path.ends_with(suffix)) {
                found.push_back(std::move(request));
            }
        }
        return found;
    }

    /// The codes of the technical events sent, in order, whatever the answer.
    std::vector<domain::Json> telemetry_codes() const
    {
        std::vector<domain::Json> codes;
        for (const auto& request : requests("POST", "/api/v1/telemetry")) {
            // Kept as Json, so an event without a code shows up as null in the list instead of
            // failing here.
            codes.push_back(request.json()["payload"]["code"]);
        }
        return codes;
    }

    /// The next `times` matching requests get this status.
    static test::ScriptedAnswer failing(int status, int times = 1)
    {
        test::ScriptedAnswer answer;
        answer.status = status;
        answer.times = times;
        return answer;
    }
    /// The next matching request gets this body.
    static test::ScriptedAnswer answering(std::string body)
    {
        test::ScriptedAnswer answer;
        // The status is left at the default of `ScriptedAnswer`; only the body changes.
        answer.body = std::move(body);
        return answer;
    }

    bool logged(const std::string& code) const
    {
        // Works on the records captured so far, so call it after the step under test.
        const auto records = m_log->records();
        return std::any_of(
            records.begin(), records.end(), [&](const auto& record) { return record.technical_code == code; });
    }

    // Declared first and therefore destroyed last, after every member that might still log while
    // shutting down.
    test::RootLoggerGuard m_log_guard;
    std::shared_ptr<test::CapturingHandler> m_log = std::make_shared<test::CapturingHandler>();
    test::RunningFakeCentral m_central;
    test::TestDatabase m_database;
    // From here the declaration order matters. Members are initialised top to bottom, and each
    // repository below takes this factory, so moving one above it would hand over an unconstructed
    // object.
    persistence::SessionFactory m_factory = m_database.session_factory();
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<infrastructure::HttpClient> m_client = infrastructure::make_http_client();
    test::FakeUserScopeProtector m_protector;

    persistence::AttendanceProjectionWriter m_projection{m_clock};
    persistence::DeviceRepository m_devices{m_factory};
    persistence::EmployeeRepository m_employees{m_factory};
    persistence::GeofenceRepository m_geofences{m_factory};
    persistence::InstallationIdentityRepository m_installation{m_factory};
    persistence::InstallationIdentityWriter m_identity_writer{m_factory};
    persistence::StationChallengeRepository m_challenges{m_factory};
    // Takes a callback built on `m_projection`, which must therefore stay declared above.
    persistence::PhoneMarkingIntakeRepository m_intake{
        m_factory, {}, persistence::project_affected_dates_of(m_projection)};
    persistence::AuditRepository m_audit{m_factory};
    persistence::ControlStateRepository m_control{m_factory};
    persistence::UpdateOfferRepository m_updates{m_factory};
    persistence::RecoveryGrantRepository m_grants{m_factory};
    persistence::UserRepository m_users{m_factory, m_database.folder()};
    persistence::SecurityRepository m_security{m_factory};

    // Shares the database folder and the protector with the remembered sessions and the identity,
    // so a second facade finds what the first one saved.
    ChannelSecretStore m_store{m_database.folder() / kChannelFileName, m_protector};
    infrastructure::RememberedSessionStore m_remembered{
        m_database.folder() / infrastructure::RememberedSessionStore::kFileName, m_protector};
    std::unique_ptr<infrastructure::TpmKeyProvider> m_tpm = infrastructure::make_tpm_key_provider();
    // The lambda is called at once, during member initialisation, and may use just the members
    // declared above it. The key path lies in the test's own folder, where the legacy tests write
    // their PEM files.
    InstallationIdentityService m_identity{m_installation, m_identity_writer, *m_tpm, m_protector, [this] {
                                               InstallationIdentityOptions options;
                                               options.signing_key_path =
                                                   m_database.folder() / "secrets" / "installation-private.pem";
                                               return options;
                                           }()};
    /// Grants "manage_attendance_devices" to user 1 only.
    PermissionCheck m_permission = [](std::optional<std::int64_t> user_id, std::string_view key) {
        // An empty optional also compares unequal to 1, so a call without a user is refused as
        // well.
        if (user_id != 1) {
            throw domain::PermissionError(std::string(key));
        }
    };
    HybridAttendanceService m_hybrid{
        HybridAttendanceRepositories{
            m_devices, m_employees, m_geofences, m_installation, m_challenges, m_intake, m_audit},
        [this] {
            HybridAttendanceOptions options;
            // Copies the check while `m_hybrid` is being built. Assigning `m_permission` later in
            // a test changes neither this service nor a facade that already exists.
            options.require_permission = m_permission;
            return options;
        }()};
    // Gets the fake's own vendor key, because the fake is what signs the control states and grants
    // used in these tests. A different key here would not match those signatures.
    ControlStateService m_control_state{
        ControlStateStores{m_installation, m_control, m_updates, m_grants, m_audit, m_users, &m_security},
        [](std::string_view password) {
            return domain::hash_password(password, {1024, 8, 1});
        },
        m_central.vendor_public_key_pem()};
    MapSettings m_settings;
    // Deliberately untidy: padding, mixed case, a duplicate and a blank. Cleaned up, the four
    // entries give two names, ana and luis.
    std::vector<std::string> m_usernames{" Ana ", "luis", "ANA", ""};
    std::vector<std::filesystem::path> m_exports;
    /// What the report export writes; a small workbook-like file unless a test says otherwise.
    std::function<void(const domain::LocalDate&, const domain::LocalDate&, const std::filesystem::path&)> m_export =
        [](const domain::LocalDate& from, const domain::LocalDate&, const std::filesystem::path& output) {
            // The start date goes into the content, so a test can tell from the file which period
            // was exported. The temporary stream closes at the end of the statement, leaving the
            // file complete on return.
            std::ofstream(output, std::ios::binary) << "PK-informe-" << domain::format_date(from);
        };
    // Must stay last. The facade holds raw pointers to `m_settings` and `m_remembered` and
    // callbacks that capture the fixture, so it has to be destroyed before them.
    std::unique_ptr<InstallationActivationService> m_facade;
};

} // namespace velmora::central_link::test_fixture
