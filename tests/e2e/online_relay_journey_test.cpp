// An online marking through the relay: a phone enrolled for an employee marks inside its branch's geofence, the
// stand-in holds the sealed marking, and the running desktop's periodic central work stores it and shows it on the
// dashboard without anyone touching the desktop.

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>

#include "e2e_harness.h"
#include "fake_phone.h"
#include "people_seed.h"
#include "velmora/domain/sealed_envelope.h"
#include "velmora/domain/signed_document.h"
#include "velmora/persistence/connection_pool.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/support/clock.h"

namespace velmora::e2e {
namespace {

using nlohmann::json;

constexpr double kLatitude = 4.60971;
constexpr double kLongitude = -74.08175;
constexpr const char* kEnvelopeId = "env-online-e2e";

class OnlineRelayJourneyTest : public E2eTest
{
protected:
    OnlineRelayJourneyTest()
        : E2eTest("online_relay")
    {
    }

    /// Hands the stand-in an envelope through its inbox and asks it to take it (SIGUSR1); true once it has.
    bool give_stand_in(const std::string& installation_id, const domain::Json& envelope) const
    {
        const fs::path inbox = stand_in_state() / "relay-inbox";
        fs::create_directories(inbox);
        const fs::path file = inbox / (std::string(kEnvelopeId) + ".json");
        {
            std::ofstream out(file.string() + ".part", std::ios::binary);
            out << domain::dump_compact_utf8(domain::Json{{"installation_id", installation_id}, {"envelope", envelope}});
        }
        fs::rename(file.string() + ".part", file);
        ::kill(m_stand_in->pid(), SIGUSR1);
        return test::wait_until([&] { return !fs::exists(file); }, 20s);
    }
};

TEST_F(OnlineRelayJourneyTest, AnOnlineMarkingHeldByTheStandInIsStoredAndShownOnTheDashboard)
{
    const auto main_window = open_signed_in();
    ASSERT_TRUE(main_window);
    std::string installation_id;
    std::int64_t employee = 0;
    {
        // Enrolling a phone goes through a claim on the phone itself, so the employee, the phone's device key and
        // the branch geofence are written with the program's own repositories into the database of the running
        // desktop (another writer on the same file, as a second desktop process would be).
        auto s = step("an employee with an enrolled phone and a branch geofence");
        persistence::SessionFactory factory(persistence::ConnectionPool::create(database_file()));
        persistence::EmployeeRepository employees(factory);
        persistence::DeviceRepository devices(factory);
        persistence::GeofenceRepository geofences(factory);
        employee = employees.create(test::employee_values("EMP-31", "Lucía Restrepo"), std::nullopt).id;
        test::FakePhoneIdentity identity{"phone-e2e", employee};
        test::FakePhone phone(identity);
        (void)devices.enroll_device("phone-e2e", employee, "ANDROID", phone.public_key_pem(), std::string("B1"));
        (void)geofences.save_geofence("B1", kLatitude, kLongitude, 100.0, 50.0, true, std::nullopt,
                                      support::utc_date_time(std::chrono::system_clock::now()), "Sede centro");
        const auto id = query_text("SELECT installation_id FROM installation_identity");
        ASSERT_TRUE(id) << "the desktop has no installation identity";
        installation_id = *id;
    }
    {
        auto s = step("the stand-in holds the phone's sealed online marking");
        const auto recipient = query_text("SELECT encryption_public_key_pem FROM installation_identity");
        ASSERT_TRUE(recipient && !recipient->empty()) << "the installation has no encryption key";
        test::FakePhoneIdentity identity{"phone-e2e", employee};
        identity.installation_id = installation_id;
        test::FakePhone phone(identity);
        const auto now = support::utc_date_time(std::chrono::system_clock::now());
        const auto fix = [&](double distance, double bearing, int age) {
            return test::FakePhone::sample_at(kLatitude, kLongitude, distance, bearing, 10, domain::add_seconds(now, -age));
        };
        const domain::Json marking = phone.sign(phone.online_payload("CLOCK_IN", now, {fix(20, 0, 10), fix(25, 90, 4)}));
        domain::Json envelope = domain::seal_json(marking, *recipient, kEnvelopeId, installation_id, "ONLINE_ATTENDANCE");
        // The central service vouches for the phone's integrity check with its vendor key.
        envelope["integrity_receipt"] = domain::sign_document(
            domain::Json{{"purpose", "MOBILE_INTEGRITY_RECEIPT"},
                         {"envelope_id", kEnvelopeId},
                         {"installation_id", installation_id},
                         {"ciphertext_sha256", envelope["ciphertext_sha256"]},
                         {"integrity_status", "PASSED"}},
            read_text(stand_in_state() / "vendor-private-key.pem"));
        ASSERT_TRUE(give_stand_in(installation_id, envelope)) << "the stand-in did not take the envelope";
    }
    {
        auto s = step("the periodic central work stores the marking");
        const std::string stored = "SELECT COUNT(*) FROM raw_events WHERE employee_id = " + std::to_string(employee);
        EXPECT_TRUE(test::wait_until([&] { return query_int(stored) == 1; }, 60s)) << "no raw event was stored";
        const std::string where = " FROM raw_events WHERE employee_id = " + std::to_string(employee);
        EXPECT_EQ(query_text("SELECT event_type" + where), "CHECK_IN");
        EXPECT_EQ(query_text("SELECT source_device_id" + where), "phone-e2e");
        // The desktop acknowledges the envelope once it has stored it.
        json acks;
        EXPECT_TRUE(test::wait_until(
            [&] {
                const json state = json::parse(read_text(stand_in_state() / "central-state.json"), nullptr, false);
                acks = state.is_object() ? state.value("installations", json::object())
                                               .value(installation_id, json::object())
                                               .value("relay_acks", json::object())
                                         : json();
                return acks.is_object() && acks.contains(kEnvelopeId);
            },
            30s))
            << "the envelope was not acknowledged: " << acks.dump();
        EXPECT_EQ(acks.value(kEnvelopeId, json::object()).value("outcome", ""), "ACCEPTED") << acks.dump();
    }
    {
        auto s = step("the dashboard shows the marking");
        ui({{"op", "set"}, {"name", "mainTabs"}, {"value", "Dashboard"}});
        // The day's employees, the phone's employee among them with an open record.
        EXPECT_TRUE(wait_ui({{"op", "rows"}, {"name", "dashboardDetailTable"}}, [](const json& rows) {
            return rows.is_array() && rows.dump().find("Lucía Restrepo") != std::string::npos;
        }));
        screenshot("01-dashboard-online-marking");
    }
    {
        auto s = step("a clean close");
        close_and_expect_clean_exit(*main_window, client());
    }
}

} // namespace
} // namespace velmora::e2e
