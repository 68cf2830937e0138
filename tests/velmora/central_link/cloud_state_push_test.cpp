/*
 * Checks what a push sends to the central service: the marking policy, and one state for each
 * device that has a relay route. A push first takes over the device bindings held by the fake
 * central, enrolling a device or setting its route, and then sends the states, so a route learned
 * in a push is already part of it. Tests seed the stores or the bindings, call push, and read the
 * result, the local devices and what the central received. The conversion of marking times to UTC
 * is also tested directly, with the zone taken from the environment.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "mobile_link_fixture.h"
#include "raw_marking_seed.h"
#include "velmora/central_link/cloud_attendance_state.h"
#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/errors.h"

namespace velmora::central_link {
namespace {

using domain::Json;

class CloudStatePushTest : public MobileLinkTest
{
protected:
    test::FakePhone m_phone{test::FakePhoneIdentity{"phone-bound-1", m_employee}};

    // Builds a new service for each call, so nothing carries over between two pushes except
    // through the stores and the fake central.
    CloudStateSync push(bool with_settings = true)
    {
        CloudAttendanceStateService service(stores(true, with_settings));
        auto transport = relay_transport();
        return service.push(transport);
    }

    // The hash is that of the fixture's employee, which is how an unknown device finds its owner.
    // The key travels as base64url and ends up stored as PEM.
    Json binding(const std::string& device_id, const std::string& route_id, const std::string& status = "ACTIVE")
    {
        return Json{{"device_id", device_id},
                    {"route_id", route_id},
                    {"public_key_base64", m_phone.public_key_base64url()},
                    {"lookup_hash", lookup_hash_of("EMP-7")},
                    {"status", status},
                    {"client_platform", "PWA"},
                    {"branch_id", "B2"}};
    }

    Json pushed_states() const
    {
        return central_installation()["attendance_states"];
    }
};

TEST_F(CloudStatePushTest, ThePolicyIsPushedAsConfigured)
{
    EXPECT_EQ(push().policy,
              (Json{{"cloud_queue_enabled", false},
                    {"allowed_event_types", Json::array({"CLOCK_IN", "LUNCH_START", "LUNCH_END", "CLOCK_OUT"})},
                    {"android_methods", Json::array({"GEOFENCE_ONLINE", "QR_OFFLINE"})},
                    {"pwa_methods", Json::array({"GEOFENCE_ONLINE", "QR_OFFLINE"})},
                    {"retention_hours", 72}}));

    (void)m_settings.set("mobile_cloud_queue_enabled", "2");
    (void)m_settings.set("mobile_allowed_event_types_json", R"(["clock_in", "nonsense"])");
    (void)m_settings.set("mobile_android_marking_methods_json", "not json");
    (void)m_settings.set("mobile_pwa_marking_methods_json", "[]");
    // "2" counts as true, and a list that parses is sent as it stands, even with unknown names.
    // Text that is not JSON falls back to the default, whereas an empty list is readable and stays
    // empty.
    const Json policy = push().policy;
    EXPECT_EQ(policy["cloud_queue_enabled"], true);
    EXPECT_EQ(policy["allowed_event_types"], Json::array({"clock_in", "nonsense"})) << "as configured";
    EXPECT_EQ(policy["android_methods"], Json::array({"GEOFENCE_ONLINE", "QR_OFFLINE"})) << "unreadable: default";
    EXPECT_EQ(policy["pwa_methods"], Json::array());
}

TEST_F(CloudStatePushTest, ABindingOfAnUnknownDeviceEnrolsItAndItsRouteIsPushed)
{
    m_central.add_device_binding(kInstallationId, binding("phone-bound-1", "route-1"));
    Json ignored = binding("phone-ignored-1", "route-2", "REVOKED");
    m_central.add_device_binding(kInstallationId, ignored);
    Json stranger = binding("phone-stranger-1", "route-3");
    // A hash that matches no employee here, so the binding has nobody to enrol the device for.
    stranger["lookup_hash"] = std::string(64, 'f');
    m_central.add_device_binding(kInstallationId, stranger);

    const CloudStateSync sync = push();

    const auto device = m_devices.get_device("phone-bound-1");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->employee_id, m_employee);
    EXPECT_EQ(device->device_kind, "PWA");
    EXPECT_EQ(device->branch_id, "B2");
    EXPECT_EQ(device->relay_route_id, "route-1");
    EXPECT_EQ(device->public_key_pem, m_phone.public_key_pem());
    EXPECT_FALSE(m_devices.get_device("phone-ignored-1"));
    EXPECT_FALSE(m_devices.get_device("phone-stranger-1"));
    // Of the three bindings one yields a state. Its last event is null because the employee has no
    // marking yet.
    EXPECT_EQ(pushed_states(),
              Json::array({Json{{"route_id", "route-1"},
                                {"branch_id", "B2"},
                                {"enabled", true},
                                {"last_event_type", nullptr},
                                {"last_occurred_at", nullptr}}}));
    EXPECT_EQ(sync.to_json()["states"], (Json{{"stored", 1}}));
}

// The seeded marking at 08:00 local time is sent as 13:00 UTC, and the local CHECK_IN becomes
// CLOCK_IN.
TEST_F(CloudStatePushTest, EachRoutedDeviceCarriesItsLastMarkingInUtcAndWhetherItMayMark)
{
    (void)test::seed_raw_marking(
        m_factory, m_employee, domain::make_date_time(2024, 5, 1, 8, 0, 0), domain::EventType::CHECK_IN);
    const std::int64_t inactive = m_employees.create(test::employee_values("EMP-8", "Ana"), std::nullopt).id;
    (void)m_employees.set_active(inactive, false, std::nullopt);
    (void)m_devices.enroll_device("phone-a", m_employee, "ANDROID", "k1", std::string("B1"));
    m_devices.set_device_relay_route("phone-a", "route-a");
    (void)m_devices.enroll_device("phone-b", inactive, "ANDROID", "k2", std::nullopt);
    m_devices.set_device_relay_route("phone-b", "route-b");
    (void)m_devices.enroll_device("phone-c", m_employee, "ANDROID", "k3", std::string("B1"));
    m_devices.set_device_relay_route("phone-c", "route-c");
    // Revoking comes after routing, and the device keeps its route. It is pushed as disabled
    // rather than left out, and so is the inactive employee's device.
    ASSERT_TRUE(m_devices.revoke_device("phone-c", m_now));
    (void)m_devices.enroll_device("phone-unrouted", m_employee, "ANDROID", "k4", std::string("B1"));
    (void)m_devices.enroll_device("phone-mapped", m_employee, "ANDROID", "k5", std::string("B1"));
    // Without key or hash this binding could not enrol anything, but the device is already known,
    // so it needs just the route.
    m_central.add_device_binding(kInstallationId,
                                 Json{{"device_id", "phone-mapped"}, {"route_id", "route-m"}, {"status", "ACTIVE"}});

    (void)push();

    const Json states = pushed_states();
    // Five devices are enrolled and four are pushed: phone-unrouted has neither a route of its own
    // nor a binding.
    ASSERT_EQ(states.size(), 4u) << states.dump();
    EXPECT_EQ(states[0],
              (Json{{"route_id", "route-a"},
                    {"branch_id", "B1"},
                    {"enabled", true},
                    {"last_event_type", "CLOCK_IN"},
                    {"last_occurred_at", "2024-05-01T13:00:00+00:00"}}));
    EXPECT_EQ(states[1]["route_id"], "route-b");
    // The device was enrolled without a branch, and "principal" is sent in its place.
    EXPECT_EQ(states[1]["branch_id"], "principal");
    EXPECT_EQ(states[1]["enabled"], false) << "inactive employee";
    EXPECT_EQ(states[2]["route_id"], "route-c");
    EXPECT_EQ(states[2]["enabled"], false) << "revoked device";
    EXPECT_EQ(states[3]["route_id"], "route-m");
    EXPECT_EQ(m_devices.get_device("phone-mapped")->relay_route_id, "route-m") << "the mapped route is kept";
}

TEST_F(CloudStatePushTest, TimesWithoutZoneAreWallTimeOfTheAttendanceZone)
{
    struct Case
    {
        const char* zone;
        const char* text;
        const char* utc;
    };
    // A null zone means the default, five hours behind UTC, so 08:00 becomes 13:00. Madrid is two
    // hours ahead in July, so 08:00 becomes 06:00 with the fraction kept. A text with its own Z or
    // offset ignores the configured zone: 08:00-03:00 is 11:00 even under the default.
    const Case cases[] = {
        {nullptr, "2024-05-01T08:00:00", "2024-05-01T13:00:00+00:00"},
        {"Europe/Madrid", "2024-07-01T08:00:00.250000", "2024-07-01T06:00:00.250000+00:00"},
        {"Europe/Madrid", "2024-05-01T08:00:00Z", "2024-05-01T08:00:00+00:00"},
        {nullptr, "2024-05-01T08:00:00-03:00", "2024-05-01T11:00:00+00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Lives for one pass of the loop, so a row's zone does not reach the next.
        test::ScopedEnv zone("ATTENDANCE_TIMEZONE", c.zone);
        EXPECT_EQ(utc_offset_text_from_iso(c.text), c.utc);
    }
    // An unknown zone is an error and not a reason to use the default. The text has no offset, so
    // the zone is really needed.
    test::ScopedEnv unknown("ATTENDANCE_TIMEZONE", "Mars/Olympus");
    EXPECT_EQ(test::message_of<domain::ValueError>([] { (void)utc_offset_text_from_iso("2024-05-01T08:00:00"); }),
              "ATTENDANCE_TIMEZONE no identifica una zona horaria valida");
}

TEST_F(CloudStatePushTest, WithoutSettingsNothingIsPushed)
{
    // The push gives up before contacting the central, as the empty request list shows, and
    // reports the reason in its result instead of throwing.
    EXPECT_EQ(push(false).to_json(), (Json{{"updated", 0}, {"reason", "SETTINGS_NOT_CONFIGURED"}}));
    EXPECT_TRUE(m_central.requests().empty());
}

} // namespace
} // namespace velmora::central_link
