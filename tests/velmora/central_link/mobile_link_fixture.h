/*
 * Gives tests of the mobile link a complete installation: a temporary database with its
 * repositories, a manual clock, a fake central service and a HybridAttendanceService wired to
 * them. Members are built in declaration order, then SetUp() sets the clock, stores the
 * installation, geofence and link record, and creates the marking service, whose state resolver
 * reads the same raw events. Phone markings are stored through QuickLockUnitOfWork, so a locked
 * database is reported quickly. The remaining helpers build link stores, transports and lookup
 * hashes, or inspect what reached the fake central.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "fake_central.h"
#include "fake_phone.h"
#include "manual_clock.h"
#include "people_seed.h"
#include "platform_doubles.h"
#include "temp_dir.h"
#include "test_database.h"
#include "velmora/central_link/central_transport_relay.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/central_link/mobile_attendance_state.h"
#include "velmora/central_link/mobile_directory.h"
#include "velmora/domain/sealed_envelope.h"
#include "velmora/infrastructure/http_client.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"
#include "velmora/persistence/repositories/station_challenge_repository.h"
#include "velmora/persistence/unit_of_work.h"

namespace velmora::central_link {

/// A unit of work that gives up on another writer's lock after 50 ms instead of the production budget, so a test
/// can hold the database locked without waiting seconds.
class QuickLockUnitOfWork final : public persistence::UnitOfWork
{
public:
    explicit QuickLockUnitOfWork(persistence::SessionFactory factory)
        : m_factory(std::move(factory))
    {}

    UnitOfWork& enter() override
    {
        persistence::Session session = m_factory.open();
        // IMMEDIATE asks for the write lock now rather than at the first write, so a lock held
        // elsewhere shows up here. The session is stored only after this succeeds; if it throws,
        // m_session stays empty and exit() has nothing to do.
        session.begin(persistence::TransactionMode::IMMEDIATE, std::chrono::milliseconds(50));
        m_session.emplace(std::move(session));
        return *this;
    }
    void exit(bool failing) override
    {
        if (!m_session) {
            return;
        }
        // Moving out of an optional leaves it holding a moved-from session, so the reset is needed
        // for a second exit() to return early. It comes before the commit, so m_session is empty
        // even if the commit throws.
        std::optional<persistence::Session> session = std::move(m_session);
        m_session.reset();
        // Commits only if the work succeeded and neither commit() nor rollback() was called;
        // otherwise the session is just closed.
        if (!failing && !m_completed) {
            session->commit();
        }
        session->close();
    }
    persistence::Session& session() override
    {
        // Valid only between enter() and exit(), as are commit() and rollback(): outside them the
        // optional is empty.
        return *m_session;
    }
    void commit() override
    {
        m_session->commit();
        m_completed = true;
        // Opens a new transaction so the session stays usable; DEFERRED takes no lock until the
        // database is first used.
        m_session->begin(persistence::TransactionMode::DEFERRED);
    }
    void rollback() override
    {
        m_session->rollback();
        m_completed = true;
        m_session->begin(persistence::TransactionMode::DEFERRED);
    }

private:
    persistence::SessionFactory m_factory;
    std::optional<persistence::Session> m_session;
    // Set once and never reset, so one object serves one unit of work; the factory given to
    // m_intake makes a new object per call.
    bool m_completed = false;
};

/// A migrated database with the installation "inst-1" (an X25519 key pair of the test), one active employee
/// "EMP-7" with the geofence of branch "B1", the marking authority over the real repositories with a manual UTC
/// clock at 13:00Z, and a central link record for company "acme norte" (default branch "B1") pointing at a fake
/// central service.
class MobileLinkTest : public ::testing::Test
{
protected:
    static constexpr const char* kInstallationId = "inst-1";
    static constexpr const char* kCompanyCode = "ACME-NORTE";

    // Declared first, so these two are constructed before the database, repositories and service
    // and destroyed after them.
    test::ScopedEnv m_zone{"ATTENDANCE_TIMEZONE", nullptr};
    test::ScopedEnv m_mode{"ATTENDANCE_LOCATION_INTEGRITY_MODE", nullptr};
    test::TestDatabase m_database;
    persistence::SessionFactory m_factory = m_database.session_factory();
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
    persistence::AttendanceProjectionWriter m_projection{m_clock};
    persistence::DeviceRepository m_devices{m_factory};
    persistence::EmployeeRepository m_employees{m_factory};
    persistence::GeofenceRepository m_geofences{m_factory};
    persistence::InstallationIdentityRepository m_installation{m_factory};
    persistence::StationChallengeRepository m_challenges{m_factory};
    // The lambda copies the factory instead of capturing the fixture. m_projection is used here,
    // so it must be declared earlier.
    persistence::PhoneMarkingIntakeRepository m_intake{
        m_factory,
        [factory = m_factory] { return std::make_unique<QuickLockUnitOfWork>(factory); },
        persistence::project_affected_dates_of(m_projection)};
    persistence::AuditRepository m_audit{m_factory};
    persistence::RawEventRepository m_raw_events{m_factory};
    persistence::SettingsRepository m_settings{m_factory, m_database.folder(), m_clock};
    domain::LocalDateTime m_now = domain::make_date_time(2026, 3, 4, 13, 0, 0);
    std::int64_t m_employee = m_employees.create(test::employee_values("EMP-7", " José Pérez "), std::nullopt).id;
    // A new pair for each test. SetUp() registers the public half, and the private half stays here
    // for the test to use.
    domain::PemKeyPair m_encryption = domain::generate_x25519_keypair();
    test::RunningFakeCentral m_central;
    test::FakeUserScopeProtector m_protector;
    ChannelSecretStore m_store{m_database.folder() / kChannelFileName, m_protector};
    std::shared_ptr<infrastructure::HttpClient> m_client = infrastructure::make_http_client();
    std::unique_ptr<HybridAttendanceService> m_marking;

    void SetUp() override
    {
        m_clock->set_wall_utc(m_now);
        m_installation.create_installation(
            kInstallationId, "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n", m_encryption.public_key_pem);
        // The branch must match the default branch that save_record() writes.
        m_geofences.save_geofence("B1", 4.60971, -74.08175, 100.0, 50.0, true, std::nullopt, m_now, "Sede 1");
        save_record("acme norte");
        HybridAttendanceOptions options;
        options.clock = m_clock;
        m_marking = std::make_unique<HybridAttendanceService>(
            HybridAttendanceRepositories{
                m_devices, m_employees, m_geofences, m_installation, m_challenges, m_intake, m_audit},
            std::move(options));
        // The resolver captures the fixture and reads m_raw_events on each call, so it sees
        // markings added later. m_marking is declared last and is therefore destroyed before the
        // repositories it works with.
        m_marking->set_mobile_state_resolver([this](std::int64_t employee_id, const domain::MobileEventTypes& enabled) {
            return mobile_attendance_state(m_raw_events, employee_id, enabled);
        });
    }

    // The company code is stored as given. SetUp() passes "acme norte" while lookup_hash_of() uses
    // "ACME-NORTE", so the two meet only if the stored code is normalized on the way.
    void save_record(const std::optional<std::string>& company_code, const std::string& default_branch = "B1")
    {
        ChannelRecord record;
        record.endpoint = m_central.url();
        record.token = m_central.token();
        record.mobile_client_code = company_code;
        record.mobile_default_branch = default_branch;
        m_store.save(record);
    }

    // Passing false puts a null pointer in place of that repository. Needs SetUp() to have run,
    // because m_marking is dereferenced.
    MobileLinkStores stores(bool with_employees = true, bool with_settings = true)
    {
        return {m_store, *m_marking, with_employees ? &m_employees : nullptr, with_settings ? &m_settings : nullptr};
    }

    // Another id lets a test speak as a different installation with the same address and token.
    HttpPrivateRelayTransport relay_transport(const std::string& installation_id = kInstallationId)
    {
        return HttpPrivateRelayTransport(m_central.url(), m_central.token(), installation_id, m_client);
    }

    /// The hash a phone sends for an employee code of company "ACME-NORTE".
    static std::string lookup_hash_of(const std::string& employee_code)
    {
        return mobile_lookup_hash(kCompanyCode, normalize_mobile_code(employee_code, kEmployeeCodeLabel));
    }

    /// The fake central's stored state of this installation.
    domain::Json central_installation() const
    {
        const domain::Json state = m_central.state();
        // An installation the fake central does not know gives an empty object instead of an
        // error.
        return state["installations"].value(kInstallationId, domain::Json::object());
    }

    std::vector<test::RecordedRequest> requests_to(const std::string& method, const std::string& tail) const
    {
        std::vector<test::RecordedRequest> found;
        for (const auto& request : m_central.requests()) {
            // The path is matched by its ending, so a short tail can also pick up longer paths.
            if (request.method == method && request.raw_path.ends_with(tail)) {
                found.push_back(request);
            }
        }
        return found;
    }
};

} // namespace velmora::central_link
