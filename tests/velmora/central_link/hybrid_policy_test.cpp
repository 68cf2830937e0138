/*
 * Tests the settings and refusals of the attendance service that surround a marking: allowed event
 * types and methods, challenge lifetimes, geofence limits, integrity mode, marking order and
 * installation identity. The tests use the shared fixture directly, so each starts from a new
 * service with default settings. Most of them give a setter raw or out-of-range input and compare
 * what it returns with what the getter or repository holds afterwards. Refusals are matched by
 * exact text, and where storage is involved the tests also check that nothing was written.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "hybrid_attendance_fixture.h"
#include "velmora/central_link/hybrid_attendance_protocol.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Words = std::set<std::string>;

TEST_F(HybridAttendanceTest, EventTypesAreUpperCasedFilteredAndKeepClockInAndOut)
{
    EXPECT_EQ(m_service->get_mobile_allowed_event_types().size(), 9u);
    // Clock-in and clock-out are put back even when an empty set is asked for, so an employee can
    // always open and close a day.
    EXPECT_EQ(m_service->set_mobile_allowed_event_types({}), (Words{"CLOCK_IN", "CLOCK_OUT"}));
    // Lower case is accepted and the unknown "X" is dropped without an error.
    EXPECT_EQ(m_service->set_mobile_allowed_event_types({"lunch_start", "X"}),
              (Words{"CLOCK_IN", "CLOCK_OUT", "LUNCH_START"}));
    EXPECT_EQ(m_service->get_mobile_allowed_event_types(), (Words{"CLOCK_IN", "CLOCK_OUT", "LUNCH_START"}));
}

TEST_F(HybridAttendanceTest, MethodsBelongToTheNormalisedPlatform)
{
    const Words defaults = {"GEOFENCE_ONLINE", "QR_OFFLINE"};
    // The method is trimmed and upper-cased and the unknown one dropped. "web", "PWA" and
    // "mobile_pwa" reach the same setting, while ANDROID keeps its defaults.
    EXPECT_EQ(m_service->set_mobile_allowed_methods("web", {" qr_online ", "bogus"}), Words{"QR_ONLINE"});
    EXPECT_EQ(m_service->get_mobile_allowed_methods("PWA"), Words{"QR_ONLINE"});
    EXPECT_EQ(m_service->get_mobile_allowed_methods("mobile_pwa"), Words{"QR_ONLINE"});
    EXPECT_EQ(m_service->get_mobile_allowed_methods("ANDROID"), defaults);

    // Unlike the event types, the methods have no entries that are put back: an empty set is kept
    // and leaves the platform without a method.
    EXPECT_EQ(m_service->set_mobile_allowed_methods("ios", {}), Words{});
    EXPECT_EQ(m_service->get_mobile_allowed_methods(""), Words{});
    EXPECT_EQ(m_service->get_mobile_allowed_methods("pwa"), Words{"QR_ONLINE"});
}

TEST_F(HybridAttendanceTest, ChallengeLifetimeIsClampedAndTheChallengeStored)
{
    struct Case
    {
        std::optional<int> asked;
        int lives;
    };
    // The lifetime is held between 10 and 30 seconds, with 20 when none is asked for: 5 becomes
    // 10, 60 becomes 30 and 25 passes unchanged.
    const Case cases[] = {{5, 10}, {60, 30}, {std::nullopt, 20}, {25, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked ? std::to_string(*c.asked) : "none");
        const Json challenge = m_service->create_station_challenge("st-1", "B1", c.asked);
        std::vector<std::string> keys;
        for (const auto& [key, value] : challenge.items()) {
            keys.push_back(key);
        }
        // Matches the keys in sequence, so the order of the members in the challenge is fixed here
        // as well as their names.
        EXPECT_THAT(keys,
                    ElementsAre("protocol_version",
                                "response_transport",
                                "challenge_id",
                                "nonce",
                                "station_id",
                                "branch_id",
                                "issued_at",
                                "expires_at"));
        EXPECT_EQ(challenge.at("response_transport"), "Q2");
        EXPECT_EQ(challenge.at("nonce").get<std::string>().size(), 43u);
        EXPECT_EQ(challenge.at("issued_at"), "2026-03-04T13:00:00Z");
        // The lifetime is measured on the stored row, so the clamp must have reached the database
        // and not just the reply. A new challenge must also be unused.
        const auto stored = m_challenges.get_challenge(challenge.at("challenge_id"));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(domain::seconds_between(stored->issued_at, stored->expires_at), c.lives);
        EXPECT_EQ(stored->nonce, challenge.at("nonce"));
        EXPECT_FALSE(stored->used_at.has_value());
    }
}

TEST_F(HybridAttendanceTest, ARaisedChallengeLimitLetsTheHarnessAskForLongerChallengesButNeverShorterOnes)
{
    const auto lives = [this](int asked) {
        const Json challenge = m_service->create_station_challenge("st-1", "B1", asked);
        const auto stored = m_challenges.get_challenge(challenge.at("challenge_id"));
        return domain::seconds_between(stored->issued_at, stored->expires_at);
    };
    // Only the upper bound moves: 600 now passes whole and 7200 is cut to 3600, while 5 is still
    // lifted to 10.
    m_service->raise_station_challenge_limit(3600);
    EXPECT_EQ(lives(600), 600);
    EXPECT_EQ(lives(7200), 3600);
    EXPECT_EQ(lives(5), 10);
    // A second call replaces the first limit: after 12 the ceiling is 30, neither 12 nor the
    // earlier 3600.
    m_service->raise_station_challenge_limit(12);
    EXPECT_EQ(lives(60), 30) << "the limit never drops below the station's own";
}

TEST_F(HybridAttendanceTest, GeofenceIsClampedOrRefusedBeforeAnythingIsStored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The fixture's permission callback refuses a missing user, so the accepted rows need a real
    // id.
    const std::int64_t admin = test::insert_user(m_factory, "admin", "Administradora");
    struct Case
    {
        const char* name;
        double latitude;
        double radius;
        double accuracy;
        // The stored values are compared for accepted rows only; refused rows leave them at 0.
        double stored_radius;
        double stored_accuracy;
        const char* refusal;
    };
    // Finite sizes are pulled into range, the radius to 5..5000 and the accuracy to 5..500, so 2
    // becomes 5 and 10000 becomes 5000. A wrong latitude is refused, since moving it would put the
    // fence elsewhere. NaN compares false with any bound and could slip through a plain range
    // check, and an infinite radius is refused instead of being cut to 5000.
    const Case cases[] = {
        {"small radius", 4.6, 2, 20, 5, 20, nullptr},
        {"large radius", 4.6, 10000, 20, 5000, 20, nullptr},
        {"large accuracy", 4.6, 100, 1000, 100, 500, nullptr},
        {"small accuracy", 4.6, 100, 1, 100, 5, nullptr},
        {"latitude 91", 91, 100, 20, 0, 0, "Coordenadas de geocerca invalidas"},
        {"latitude NaN", nan, 100, 20, 0, 0, "La geocerca contiene valores no finitos"},
        {"radius infinite",
         4.6,
         std::numeric_limits<double>::infinity(),
         20,
         0,
         0,
         "La geocerca contiene valores no finitos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own branch, so a geofence stored by an earlier row cannot be mistaken
        // for the result of a refused one.
        const std::string branch = std::string("S-") + c.name;
        const auto audit_before = test::count_rows(m_factory, "audit_log");
        const std::string refusal = test::message_of<domain::ValueError>([&] {
            const Json result = m_service->configure_branch_geofence(
                branch, c.latitude, -74.0, c.radius, c.accuracy, true, admin, std::nullopt, std::string(" Calle 1 "));
            // These checks run only when the call returns; a refusal leaves the lambda before
            // them. The missing title falls back to the branch name and the address is trimmed.
            EXPECT_EQ(result.at("radius_meters"), c.stored_radius);
            EXPECT_EQ(result.at("title"), branch);
            EXPECT_EQ(result.at("address"), "Calle 1");
        });
        const auto stored = m_geofences.get_geofence(branch);
        if (c.refusal == nullptr) {
            EXPECT_EQ(refusal, "");
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->radius_meters, c.stored_radius);
            EXPECT_EQ(stored->max_accuracy_meters, c.stored_accuracy);
            EXPECT_EQ(test::count_rows(m_factory, "audit_log"), audit_before + 1);
        } else {
            EXPECT_EQ(refusal, c.refusal);
            EXPECT_FALSE(stored.has_value());
            // A refused geofence leaves no audit row either, so the log holds one entry per stored
            // change.
            EXPECT_EQ(test::count_rows(m_factory, "audit_log"), audit_before);
        }
    }
    EXPECT_THAT(m_permission_checks, ::testing::Each(StrEq("manage_attendance_devices")));
    // Valid values but no user: the permission callback throws, and the look-up below confirms
    // that the geofence was not saved.
    EXPECT_THROW(m_service->configure_branch_geofence("B9", 4.6, -74.0, 100, 20, true, std::nullopt),
                 domain::PermissionError);
    EXPECT_FALSE(m_geofences.get_geofence("B9").has_value());
}

TEST_F(HybridAttendanceTest, IntegrityModeIsReadOnceAndAnUnknownOneFailsConstruction)
{
    // The fixture clears the variable, so this is the mode used when nothing is configured.
    EXPECT_EQ(m_service->location_integrity_mode(), LocationIntegrityMode::AUDIT);
    {
        // The value is trimmed and read without regard to case. The override lasts until the end
        // of the block, and a new service is built inside it because the mode is taken at
        // construction.
        test::ScopedEnv mode("ATTENDANCE_LOCATION_INTEGRITY_MODE", " enforce ");
        EXPECT_EQ(make_service()->location_integrity_mode(), LocationIntegrityMode::ENFORCE);
    }
    {
        test::ScopedEnv mode("ATTENDANCE_LOCATION_INTEGRITY_MODE", "STRICT");
        EXPECT_THAT(
            [&] { (void)make_service(); },
            ThrowsMessage<domain::ValueError>(StrEq("ATTENDANCE_LOCATION_INTEGRITY_MODE debe ser AUDIT o ENFORCE")));
    }
    // A mode passed as an option goes through the same check, and a text that merely begins with a
    // known mode is refused.
    EXPECT_THAT(
        [&] { (void)make_service("audit-ish"); },
        ThrowsMessage<domain::ValueError>(StrEq("ATTENDANCE_LOCATION_INTEGRITY_MODE debe ser AUDIT o ENFORCE")));
}

TEST_F(HybridAttendanceTest, SequenceRefusalNamesBothMarkings)
{
    // The employee has no markings yet, so the message names the previous one as "Ninguna" in
    // place of an event type.
    EXPECT_THAT(
        [&] { (void)m_service->validate_mobile_event_sequence(m_employee, domain::MobileEventType::CLOCK_OUT); },
        ThrowsMessage<domain::ValueError>(StrEq("Orden de marcacion no permitido: una salida sin ingreso "
                                                "abierto. La marcacion anterior fue: Ninguna.")));
    // Without a resolver the service refuses to answer, so a missing setup is not taken for an
    // employee without markings.
    m_service->set_mobile_state_resolver(nullptr);
    EXPECT_THAT([&] { (void)m_service->get_mobile_attendance_state(m_employee); },
                ThrowsMessage<domain::ValueError>(StrEq("El estado movil local no esta configurado")));
}

TEST_F(HybridAttendanceTest, InstallationRowIsCreatedOnceAndPhoneKeysConverted)
{
    ASSERT_TRUE(m_service->get_installation_summary().has_value());
    EXPECT_EQ(m_service->get_installation_summary()->at("installation_id"), "inst-1");
    // SetUp already stored "inst-1", so asking for the same id again succeeds even with another
    // key text, while a different id is refused.
    EXPECT_EQ(m_service->initialize_installation("pem", std::string("inst-1")).at("installation_id"), "inst-1");
    EXPECT_THAT([&] { (void)m_service->initialize_installation("pem", std::string("inst-2")); },
                ThrowsMessage<domain::ValueError>(StrEq("La instalacion ya tiene una identidad diferente")));

    EXPECT_EQ(HybridAttendanceService::public_key_pem_from_base64(" " + m_phone.public_key_base64url() + " "),
              m_phone.public_key_pem());
    // The inputs fail in different ways: empty, too short, outside the alphabet, and well-formed
    // but of the wrong size, since 44 characters without padding decode to 33 bytes. They share
    // one refusal text.
    for (const std::string& bad : std::vector<std::string>{"", "abc", "not base64!", std::string(44, 'A')}) {
        SCOPED_TRACE(bad);
        EXPECT_THAT([&] { (void)HybridAttendanceService::public_key_pem_from_base64(bad); },
                    ThrowsMessage<domain::ValueError>(StrEq("La clave publica del dispositivo no es valida")));
    }
}

} // namespace
} // namespace velmora::central_link
