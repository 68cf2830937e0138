// The kiosk station from the desktop: the kiosk tab launches the worker over a folder of test pictures instead of a
// camera, an enrolled phone's signed answer shown as a QR is stored, and the desktop's markings tab picks the new
// marking up by itself through the worker's signal file.

#include <chrono>
#include <optional>
#include <string>

#include "e2e_harness.h"
#include "fake_phone.h"
#include "people_seed.h"
#include "qr_images.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/support/clock.h"

namespace velmora::e2e {
namespace {

using nlohmann::json;

constexpr const char* kStation = "kiosk-principal-01";
constexpr const char* kBranch = "principal";

class KioskJourneyTest : public E2eTest
{
protected:
    KioskJourneyTest()
        : E2eTest("kiosk")
    {
    }

    /// An employee with an enrolled phone, written next to the running desktop as an earlier enrolment left them.
    test::FakePhone enrolled_phone() const
    {
        persistence::DatabaseRuntime runtime("sqlite:///" + database_file().string());
        runtime.start();
        test::FakePhoneIdentity identity;
        identity.employee_id = persistence::EmployeeRepository(runtime.session_factory())
                                   .create(test::employee_values("EMP-7", "José Pérez"), std::nullopt)
                                   .id;
        identity.installation_id =
            persistence::InstallationIdentityRepository(runtime.session_factory()).get_installation()->installation_id;
        identity.branch_id = kBranch;
        test::FakePhone phone(identity);
        persistence::DeviceRepository(runtime.session_factory())
            .enroll_device(identity.device_id, identity.employee_id, identity.device_kind, phone.public_key_pem(),
                           std::string(kBranch));
        runtime.close();
        return phone;
    }

    /// The station's newest challenge as the phone reads it off the screen, once the worker has issued one.
    json wait_for_challenge() const
    {
        json challenge;
        test::wait_until(
            [&] {
                const auto id = query_text(std::string("SELECT challenge_id FROM device_challenges WHERE station_id = '") +
                                           kStation + "' ORDER BY id DESC LIMIT 1");
                if (!id) {
                    return false;
                }
                challenge = {{"challenge_id", *id},
                             {"nonce", *query_text("SELECT nonce FROM device_challenges WHERE challenge_id = '" + *id +
                                                   "'")},
                             {"station_id", kStation},
                             {"branch_id", kBranch}};
                return true;
            },
            60s);
        return challenge;
    }
};

TEST_F(KioskJourneyTest, APhoneAnswerShownToTheStationReachesTheDesktopsMarkings)
{
    const fs::path frames = m_temp.path() / "frames";
    fs::create_directories(frames);
    // Challenges outlive any wait of a loaded machine; the answer's own window then runs from its signing.
    const auto main_window = open_signed_in(
        {{"VELMORA_TEST_FRAMES_DIR", frames.string()}, {"VELMORA_TEST_CHALLENGE_LIFETIME_S", "3600"}});
    ASSERT_TRUE(main_window);

    std::optional<test::FakePhone> phone;
    {
        auto s = step("an employee with an enrolled phone");
        phone.emplace(enrolled_phone());
    }
    {
        auto s = step("the kiosk tab launches the station over the test pictures");
        ui({{"op", "set"}, {"name", "mainTabs"}, {"value", "Estacion QR"}});
        // The tab loads its settings when first shown; a click before then would be refused.
        ASSERT_TRUE(wait_ui(
            {{{{"op", "widgets"}, {"name", "kioskTab"}},
              [](const json& found) { return found.size() == 1 && !found[0].value("busy", true); }},
             {{{"op", "widgets"}, {"name", "primaryKioskButton"}},
              [](const json& found) { return found.size() == 1 && found[0].value("enabled", false); }},
             {{{"op", "widgets"}, {"name", "kioskCameraCombo"}, {"hidden", true}},
              [](const json& found) { return found.size() == 1 && found[0].value("text", "") == "Cuadros de prueba"; }}},
            60s));
        ASSERT_TRUE(click({{"name", "primaryKioskButton"}}));
    }
    json challenge;
    {
        auto s = step("the station issues a challenge");
        challenge = wait_for_challenge();
        ASSERT_FALSE(challenge.is_null()) << "no challenge for " << kStation;
        ASSERT_TRUE(wait_for_window("^Estación de asistencia$", 60s));
        screenshot("01-station");
    }
    {
        auto s = step("the phone's answer shown as a QR is stored once");
        ui({{"op", "set"}, {"name", "mainTabs"}, {"value", "Marcaciones"}});
        ASSERT_TRUE(wait_ui({{"op", "rows"}, {"name", "eventsTable"}}, [](const json& rows) { return rows.empty(); }));
        const auto now = support::utc_date_time(std::chrono::system_clock::now());
        const std::string answer =
            test::FakePhone::q2_text(phone->sign(phone->qr_payload(challenge, "CLOCK_IN", now)));
        test::write_frame_image(test::qr_frame(answer), frames / "001.png");
        ASSERT_TRUE(test::wait_until([&] { return query_int("SELECT COUNT(*) FROM attendance_events") == 1; }, 60s));
        EXPECT_EQ(query_text("SELECT challenge_id || ' ' || device_id || ' ' || event_type FROM attendance_events"),
                  challenge.at("challenge_id").get<std::string>() + " phone-1 CLOCK_IN");
    }
    {
        auto s = step("the markings tab shows the new marking without a refresh by hand");
        ASSERT_TRUE(wait_ui({{"op", "rows"}, {"name", "eventsTable"}}, [](const json& rows) { return rows.size() == 1; }));
        screenshot("02-markings");
    }
    {
        auto s = step("a clean close that also ends the station");
        close_and_expect_clean_exit(*main_window, client());
        EXPECT_TRUE(test::wait_until([] { return !window_shown("^Estación de asistencia$"); }, 20s))
            << "the station window outlived the desktop";
    }
}

} // namespace
} // namespace velmora::e2e
