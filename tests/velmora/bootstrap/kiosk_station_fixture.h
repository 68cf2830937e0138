/*
 * Builds the shared setting for the kiosk tests: a temporary folder with a database, an
 * application container over it, and a fake phone that belongs to a seeded employee. Tests enrol
 * the phone, pass a challenge to `signed_answer` and check the outcome with `count`;
 * `newest_challenge` reads the challenge from the database when another process issued it.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "fake_phone.h"
#include "people_seed.h"
#include "temp_dir.h"
#include "velmora/application/app_clock.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/session.h"
#include "velmora/support/clock.h"

namespace velmora::bootstrap {

/// A data folder whose database holds an installation row and one employee with an enrolled phone (FakePhone), over
/// a real container; the kiosk worker started on the same folder shares the database.
class KioskStationFixture : public ::testing::Test
{
protected:
    // The member order matters, as the initializers build on one another: the folder holds the
    // database, the container opens that file, the employee is created through the container, and
    // the phone's identity needs the employee's id.
    test::TempDir m_home;
    std::filesystem::path m_database = prepare_database_file();
    std::unique_ptr<AppContainer> m_container = create_container(
        "sqlite:///" + m_database.string(), std::make_shared<application::AppClock>(false));
    std::int64_t m_employee = seed();
    test::FakePhone m_phone{phone_identity()};

    // Disposes the container while the folder with its database still exists; the members are
    // destroyed only after this.
    void TearDown() override
    {
        m_container->dispose();
    }

    std::filesystem::path prepare_database_file()
    {
        std::filesystem::create_directories(m_home.path() / "data");
        return m_home.path() / "data" / "attendance.db";
    }

    std::int64_t seed()
    {
        auto& repositories = m_container->internals().repositories;
        if (!repositories.installation->get_installation()) {
            repositories.installation->create_installation(
                "inst-1", "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n");
        }
        return repositories.employees->create(test::employee_values("EMP-7", " José Pérez "), std::nullopt).id;
    }

    // The fixture does not call this itself; a test that wants answers accepted must. The key
    // registered is that of `m_phone`, so the answers it signs can be verified.
    void enroll_phone()
    {
        m_container->internals().repositories.devices->enroll_device(
            "phone-1", m_employee, "ANDROID", m_phone.public_key_pem(), std::string("B1"));
    }

    test::FakePhoneIdentity phone_identity() const
    {
        test::FakePhoneIdentity identity;
        identity.employee_id = m_employee;
        // Read back from the database because `seed` keeps an installation that is already there,
        // whose id need not be inst-1.
        identity.installation_id =
            m_container->internals().repositories.installation->get_installation()->installation_id;
        return identity;
    }

    /// The phone's signed answer to a challenge, made now.
    domain::Json signed_answer(const domain::Json& challenge, const std::string& event_type = "CLOCK_IN")
    {
        const auto now = support::utc_date_time(std::chrono::system_clock::now());
        return m_phone.sign(m_phone.qr_payload(challenge, event_type, now));
    }

    std::int64_t count(const std::string& table) const
    {
        return test::count_rows(m_container->internals().database->session_factory(), table);
    }

    /// The newest challenge of a station as the phone reads it off the screen, or null.
    domain::Json newest_challenge(const std::string& station_id) const
    {
        // A new session for each call, so a repeated call can see what the worker process has
        // committed since. The result holds four members, not the full text of the displayed code.
        auto session = m_container->internals().database->session_factory().open();
        auto row = session.query(
            "SELECT challenge_id, nonce, branch_id FROM device_challenges WHERE station_id = ? ORDER BY id DESC LIMIT 1",
            station_id);
        if (!row.step()) {
            return nullptr;
        }
        return domain::Json{{"challenge_id", row.column_text(0)},
                            {"nonce", row.column_text(1)},
                            {"station_id", station_id},
                            {"branch_id", row.column_text(2)}};
    }
};

} // namespace velmora::bootstrap
