/*
 * Sets up a Google Test environment in which an attendance service runs over real repositories on
 * a test database, with time and the phone under the test's control. Construction order carries
 * the setup: the environment overrides come first, then the database and repositories, then the
 * employee row whose id goes into the phone's identity. SetUp then stores the installation, device
 * and geofence rows and builds the service. Tests send it documents signed by m_phone and read the
 * effects back through counts() and column(). Times derive from m_now, which is also what the
 * manual clock is set to.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "fake_phone.h"
#include "manual_clock.h"
#include "people_seed.h"
#include "temp_dir.h"
#include "test_database.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/central_link/mobile_attendance_state.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/station_challenge_repository.h"

namespace velmora::central_link {

/// What one accepted phone marking writes; a refusal leaves every count as it was.
struct IntakeCounts
{
    std::int64_t tokens = 0;
    std::int64_t events = 0;
    std::int64_t raw = 0;
    std::int64_t queue = 0;
    std::int64_t audit = 0;
    // Compares the five counts member by member, so one assertion shows that a refusal touched
    // none of the tables.
    bool operator==(const IntakeCounts&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of IntakeCounts for failed comparisons to print readable numbers.
inline void PrintTo(const IntakeCounts& c, std::ostream* os)
{
    *os << "{tokens " << c.tokens << ", events " << c.events << ", raw " << c.raw << ", queue " << c.queue << ", audit "
        << c.audit << "}";
}

/// A migrated database with an installation row, one active employee with an enrolled phone (FakePhone) and the
/// geofence of branch "B1", and the service over the real repositories with a manual UTC clock at 13:00Z.
class HybridAttendanceTest : public ::testing::Test
{
protected:
    static constexpr double kCentreLatitude = 4.60971;
    static constexpr double kCentreLongitude = -74.08175;
    // Radius and accuracy are in metres. The edge rows of the location tests are worked out from
    // these two values, so changing either one moves their limits.
    static constexpr double kRadius = 100.0;
    static constexpr double kMaxAccuracy = 50.0;

    // Declared ahead of the other members, the two overrides are in force while the rest is
    // constructed and are undone last, since members are destroyed in reverse order.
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
    // Projects through m_projection, which therefore has to be declared earlier.
    persistence::PhoneMarkingIntakeRepository m_intake{
        m_factory, {}, persistence::project_affected_dates_of(m_projection)};
    persistence::AuditRepository m_audit{m_factory};
    persistence::RawEventRepository m_raw_events{m_factory};
    domain::LocalDateTime m_now = domain::make_date_time(2026, 3, 4, 13, 0, 0);
    // This initialiser already writes the employee row, before SetUp runs. It needs m_employees
    // above it, and m_phone below it reads the id through phone_identity().
    std::int64_t m_employee = m_employees.create(test::employee_values("EMP-7", " José Pérez "), std::nullopt).id;
    test::FakePhone m_phone{phone_identity()};
    std::vector<std::string> m_permission_checks;
    // Declared last and so destroyed first, because its callbacks use the repositories and the
    // permission list above.
    std::unique_ptr<HybridAttendanceService> m_service;

    void SetUp() override
    {
        m_clock->set_wall_utc(m_now);
        m_installation.create_installation("inst-1", "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n");
        // Enrols the public key of the same phone that signs the test documents, which is what
        // lets their signatures verify.
        m_devices.enroll_device("phone-1", m_employee, "ANDROID", m_phone.public_key_pem(), std::string("B1"));
        m_geofences.save_geofence(
            "B1", kCentreLatitude, kCentreLongitude, kRadius, kMaxAccuracy, true, std::nullopt, m_now, "Sede 1");
        m_service = make_service();
    }

    test::FakePhoneIdentity phone_identity() const
    {
        test::FakePhoneIdentity identity;
        identity.employee_id = m_employee;
        return identity;
    }

    // Builds a service over the fixture's shared repositories, so several services can work on one
    // database at once. A null clock means the manual clock. The callbacks capture this, so a
    // service must not outlive the fixture.
    std::unique_ptr<HybridAttendanceService> make_service(std::optional<std::string> integrity_mode = std::nullopt,
                                                          std::shared_ptr<const support::Clock> clock = nullptr)
    {
        HybridAttendanceOptions options;
        options.clock = clock ? std::move(clock) : m_clock;
        options.location_integrity_mode = std::move(integrity_mode);
        options.require_permission = [this](std::optional<std::int64_t> user_id, std::string_view key) {
            // The key is recorded before the user is looked at, so refused checks appear in the
            // list too. A present user id passes, whatever it is.
            m_permission_checks.push_back(std::string(key));
            if (!user_id) {
                throw domain::PermissionError(std::string(key));
            }
        };
        auto service = std::make_unique<HybridAttendanceService>(
            HybridAttendanceRepositories{
                m_devices, m_employees, m_geofences, m_installation, m_challenges, m_intake, m_audit},
            std::move(options));
        // The state is computed from the raw events on each call, so a marking stored a moment ago
        // already counts for the next one.
        service->set_mobile_state_resolver([this](std::int64_t employee_id, const domain::MobileEventTypes& enabled) {
            return mobile_attendance_state(m_raw_events, employee_id, enabled);
        });
        return service;
    }

    IntakeCounts counts() const
    {
        // The values are matched to the IntakeCounts members by position, so both orders must
        // change together.
        return {test::count_rows(m_factory, "used_qr_tokens"),
                test::count_rows(m_factory, "attendance_events"),
                test::count_rows(m_factory, "raw_events"),
                test::count_rows(m_factory, "sync_queue"),
                test::count_rows(m_factory, "audit_log")};
    }

    std::string column(const std::string& sql) const
    {
        auto session = m_factory.open();
        auto row = session.query(sql);
        EXPECT_TRUE(row.step()) << sql;
        return row.column_text(0);
    }

    domain::LocalDateTime now_plus(double seconds) const
    {
        // Works in whole microseconds: now_plus(-600) adds -600000000 and gives 12:50:00.
        return domain::add_micros(m_now, static_cast<std::int64_t>(seconds * 1e6));
    }

    /// A location fix `distance` metres from the geofence centre, `age` seconds old.
    test::LocationSample sample(double distance, double bearing, double accuracy, double age) const
    {
        // The age is negated to reach back from m_now: a sample aged 45 was captured at 12:59:15.
        return test::FakePhone::sample_at(
            kCentreLatitude, kCentreLongitude, distance, bearing, accuracy, now_plus(-age));
    }
};

} // namespace velmora::central_link
