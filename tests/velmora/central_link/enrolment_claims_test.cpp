/*
 * Checks how pending enrolment claims from phones become enrolled devices, sealed profiles and
 * answers at a fake central server. A test files claims there, runs one batch through a fresh
 * service, then compares three results: the batch counts, the completion the server recorded for a
 * claim, and the device row in the local database. Events shared by the service are collected in
 * the fixture, which shows that a finished batch reports once and an aborted one not at all. The
 * last test covers relay provisioning called directly, outside a batch.
 */
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "mobile_link_fixture.h"
#include "velmora/central_link/central_transport.h"
#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/central_link/mobile_enrollment_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using SharedEvent = std::tuple<std::string, std::string, std::string>;

// Adds to the base fixture a phone bound to its employee, a recorder for shared events, and
// helpers that build a claim, file it and read back its answer.
class EnrolmentClaimsTest : public MobileLinkTest
{
protected:
    test::FakePhone m_phone{test::FakePhoneIdentity{"phone-claim-1", m_employee}};
    // Gathers events from every service built in the test, so an emptiness check at the end covers
    // all the earlier runs too.
    std::vector<SharedEvent> m_events;

    // The flags leave out the employee or settings store, to reach the paths for an incomplete
    // setup. The callback captures this, so the service must not outlive the fixture. The string
    // views are copied because they need not stay valid after the callback returns.
    MobileEnrollmentService service(bool with_employees = true, bool with_settings = true)
    {
        return MobileEnrollmentService(
            stores(with_employees, with_settings),
            m_client,
            [this](std::string_view severity, std::string_view code, std::string_view message) {
                m_events.emplace_back(std::string(severity), std::string(code), std::string(message));
            });
    }

    // Takes the device id and both public keys from the phone, so two phones sharing an id but not
    // a key produce conflicting claims.
    Json claim(const std::string& claim_id,
               const std::string& lookup_hash,
               const test::FakePhone& phone,
               const std::string& platform = "ANDROID") const
    {
        return Json{{"claim_id", claim_id},
                    {"lookup_hash", lookup_hash},
                    {"device_id", phone.identity().device_id},
                    {"client_platform", platform},
                    {"public_key_base64", phone.public_key_base64url()},
                    {"encryption_public_key_base64", phone.reply_public_key_base64url()}};
    }

    void file(const Json& claim)
    {
        m_central.add_enrollment_claim(kInstallationId, claim);
    }

    // Gives JSON null when the server has no answer for the claim, which is how tests tell a claim
    // still pending from one accepted or rejected.
    Json completion(const std::string& claim_id) const
    {
        return central_installation()["completed_claims"].value(claim_id, Json());
    }
};

// Follows one claim through the whole success path. The claim id is reused as the relay route id
// and, with a prefix, as the id of the profile envelope.
TEST_F(EnrolmentClaimsTest, AClaimOfAnActiveEmployeeEnrolsTheDeviceAndSealsTheProfileToThePhone)
{
    // The phone may send the hash in upper case; the code in any spelling that normalises alike.
    file(claim("claim-1", domain::to_upper_ascii(lookup_hash_of("emp 7")), m_phone));

    const EnrollmentBatchResult result = service().process_mobile_enrollment_claims();

    EXPECT_EQ(result.to_json(), (Json{{"processed", 1}, {"accepted", 1}, {"rejected", 0}}));
    const auto device = m_devices.get_device("phone-claim-1");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->employee_id, m_employee);
    EXPECT_EQ(device->device_kind, "ANDROID");
    EXPECT_EQ(device->branch_id, "B1");
    EXPECT_EQ(device->relay_route_id, "claim-1");
    EXPECT_EQ(device->public_key_pem, m_phone.public_key_pem());
    EXPECT_TRUE(central_installation()["registered_routes"].contains("claim-1"));

    const Json done = completion("claim-1");
    ASSERT_TRUE(done.is_object());
    EXPECT_EQ(done["accepted"], true);
    EXPECT_TRUE(done["reason"].is_null());
    const Json& bundle = done["provisioning"];
    EXPECT_EQ(bundle["installation_id"], kInstallationId);
    EXPECT_EQ(bundle["employee_id"], m_employee);
    EXPECT_EQ(bundle["branch_id"], "B1");
    EXPECT_EQ(bundle["client_code"], "acme norte");
    EXPECT_EQ(bundle["relay_endpoint"], m_central.url());
    EXPECT_EQ(bundle["relay_route_id"], "claim-1");
    // The phone must receive the very token registered for its route, so the two are compared with
    // each other and not with a fixed value.
    EXPECT_EQ(bundle["relay_token"], central_installation()["registered_routes"]["claim-1"]["relay_token"]);
    EXPECT_EQ(bundle["encryption_public_key_pem"], m_encryption.public_key_pem);
    EXPECT_EQ(bundle["allowed_event_types"], Json::array({"CLOCK_IN", "CLOCK_OUT", "LUNCH_END", "LUNCH_START"}));
    EXPECT_EQ(bundle["enabled_marking_methods"], Json::array({"GEOFENCE_ONLINE", "QR_OFFLINE"}));
    EXPECT_EQ(bundle["client_platform"], "ANDROID");
    EXPECT_EQ(bundle["cloud_queue_enabled"], false);
    EXPECT_EQ(
        bundle["geofence"],
        (Json{
            {"latitude", 4.60971}, {"longitude", -74.08175}, {"radius_meters", 100.0}, {"max_accuracy_meters", 50.0}}));

    const Json& envelope = bundle["private_profile_envelope"];
    EXPECT_EQ(envelope["envelope_id"], "profile-claim-1");
    EXPECT_EQ(envelope["installation_id"], kInstallationId);
    EXPECT_EQ(envelope["purpose"], "MOBILE_PRIVATE_PROFILE");
    // Opening the envelope with the phone's own reply key proves that it was sealed to the key
    // sent in the claim. The last event is null because this employee has not marked yet.
    EXPECT_EQ(m_phone.open_reply(envelope),
              (Json{{"display_name", "José Pérez"}, {"employee_code", "EMP-7"}, {"last_event_type", nullptr}}));
    // One event for the batch, at INFO because nothing was rejected.
    EXPECT_EQ(
        m_events,
        (std::vector<SharedEvent>{
            {"INFO", "MOBILE_ENROLLMENT_BATCH", "Solicitudes móviles procesadas: 1; aceptadas: 1; rechazadas: 0."}}));
}

// Two phones of the same employee are claimed in one batch under the same settings, so differences
// between their bundles come from the platform.
TEST_F(EnrolmentClaimsTest, ThePlatformSettingsAndBranchShapeTheBundle)
{
    (void)m_settings.set("mobile_pwa_marking_methods_json", R"(["qr_online", "TELEPATHY"])");
    (void)m_settings.set("mobile_allowed_event_types_json", R"(["break_start"])");
    (void)m_settings.set("mobile_cloud_queue_enabled", "1");
    test::FakePhone web{test::FakePhoneIdentity{"phone-web-1", m_employee}};
    test::FakePhone pwa{test::FakePhoneIdentity{"phone-pwa-1", m_employee}};
    // The second argument is the default branch; blanks alone must count as no branch.
    save_record("acme norte", "  ");
    file(claim("claim-web", lookup_hash_of("EMP-7"), web, "WEB"));
    file(claim("claim-pwa", lookup_hash_of("EMP-7"), pwa, "pwa"));

    EXPECT_EQ(service().process_mobile_enrollment_claims().accepted, 2);

    const Json web_bundle = completion("claim-web")["provisioning"];
    // WEB is not kept as a platform of its own: it falls back to ANDROID, both in the bundle and
    // in the stored device. The lower-case "pwa" of the other claim is recognised as PWA.
    EXPECT_EQ(web_bundle["client_platform"], "ANDROID");
    EXPECT_EQ(m_devices.get_device("phone-web-1")->device_kind, "ANDROID");
    // The methods setting applies to PWA alone, so this bundle keeps the same two methods as in
    // the test above.
    EXPECT_EQ(web_bundle["enabled_marking_methods"], Json::array({"GEOFENCE_ONLINE", "QR_OFFLINE"}));
    const Json pwa_bundle = completion("claim-pwa")["provisioning"];
    EXPECT_EQ(pwa_bundle["client_platform"], "PWA");
    EXPECT_EQ(m_devices.get_device("phone-pwa-1")->device_kind, "PWA");
    // From ["qr_online", "TELEPATHY"], the first is upper-cased and the unknown second is dropped,
    // leaving one method.
    EXPECT_EQ(pwa_bundle["enabled_marking_methods"], Json::array({"QR_ONLINE"}));
    // The setting names just break_start, yet CLOCK_IN and CLOCK_OUT are present as well: they are
    // added to whatever is configured.
    EXPECT_EQ(pwa_bundle["allowed_event_types"], Json::array({"BREAK_START", "CLOCK_IN", "CLOCK_OUT"}));
    EXPECT_EQ(pwa_bundle["cloud_queue_enabled"], true);
    // The marking service must report the same set that the bundle told the phone, or the two
    // would disagree about what is allowed.
    EXPECT_EQ(m_marking->get_mobile_allowed_methods("PWA"), (std::set<std::string>{"QR_ONLINE"}));
    // A blank default branch is "principal", which has no geofence.
    EXPECT_EQ(pwa_bundle["branch_id"], "principal");
    EXPECT_FALSE(pwa_bundle.contains("geofence"));
}

// Four claims fail for different causes and a fifth succeeds, which shows that a rejection does
// not stop the batch. An unknown hash and an inactive employee get the same reason.
TEST_F(EnrolmentClaimsTest, RefusedClaimsAreRejectedWithTheirReasonAndTheBatchIsAWarning)
{
    const std::int64_t inactive = m_employees.create(test::employee_values("EMP-8", "Ana Inactiva"), std::nullopt).id;
    (void)m_employees.set_active(inactive, false, std::nullopt);
    (void)m_employees.create(test::employee_values("E-1", "Codigo Corto"), std::nullopt);
    test::FakePhone known{test::FakePhoneIdentity{"phone-known-1", m_employee}};
    // Same device id as the known phone, but its keys come from another seed, so the public key
    // differs from the enrolled one.
    test::FakePhone other_key{test::FakePhoneIdentity{"phone-known-1", m_employee}, domain::Bytes(32, 7)};
    (void)m_devices.enroll_device("phone-known-1", m_employee, "ANDROID", known.public_key_pem(), std::string("B1"));

    struct Case
    {
        const char* name;
        Json claim;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown hash", claim("claim-unknown", std::string(64, 'a'), m_phone), "EMPLOYEE_DISABLED"},
        {"inactive employee", claim("claim-inactive", lookup_hash_of("EMP-8"), m_phone), "EMPLOYEE_DISABLED"},
        // "E-1" is too short to normalise, so no hash of the company can name it.
        {"code too short to match",
         claim("claim-short", mobile_lookup_hash(kCompanyCode, "E-1"), m_phone),
         "EMPLOYEE_DISABLED"},
        {"known device with another key",
         claim("claim-conflict", lookup_hash_of("EMP-7"), other_key),
         "DEVICE_CONFLICT"},
    };
    for (const auto& c : cases) {
        // Filed ahead of the valid claim, so that one is reached after four rejections.
        file(c.claim);
    }
    // Same device and same key as already enrolled, so this counts as a repeat enrolment and not
    // as a conflict.
    file(claim("claim-again", lookup_hash_of("emp-7"), known));

    const EnrollmentBatchResult result = service().process_mobile_enrollment_claims();

    EXPECT_EQ(result.to_json(), (Json{{"processed", 5}, {"accepted", 1}, {"rejected", 4}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json done = completion(member_text(c.claim, "claim_id"));
        EXPECT_EQ(done["accepted"], false);
        EXPECT_EQ(done["reason"], c.reason);
        EXPECT_TRUE(done["provisioning"].is_null());
    }
    // The conflicting claim must not replace the enrolled key; otherwise knowing a device id would
    // be enough to take over its enrolment.
    EXPECT_EQ(m_devices.get_device("phone-known-1")->public_key_pem, known.public_key_pem());
    EXPECT_EQ(m_devices.get_device("phone-known-1")->relay_route_id, "claim-again") << "accepted again, new route";
    // This phone appears in three of the rejected claims, and none of them may leave a device row
    // behind.
    EXPECT_FALSE(m_devices.get_device("phone-claim-1"));
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events.front(),
              (SharedEvent{"WARNING",
                           "MOBILE_ENROLLMENT_BATCH",
                           "Solicitudes móviles procesadas: 5; aceptadas: 1; rechazadas: 4."}));
}

// A single rejection is enough to raise the level: 2 accepted and 1 rejected out of 3 gives
// WARNING, although most succeeded.
TEST_F(EnrolmentClaimsTest, ABatchOfThreeWithOneRejectedIsSharedAsAWarning)
{
    test::FakePhone second{test::FakePhoneIdentity{"phone-claim-2", m_employee}};
    // Reuses the phone of claim-1, so this claim is refused for its hash alone and not for its
    // device or key.
    const Json unknown = claim("claim-3", std::string(64, 'B'), m_phone);
    file(claim("claim-1", lookup_hash_of("EMP-7"), m_phone));
    file(claim("claim-2", lookup_hash_of("EMP-7"), second));
    file(unknown);

    (void)service().process_mobile_enrollment_claims();

    EXPECT_EQ(m_events,
              (std::vector<SharedEvent>{{"WARNING",
                                         "MOBILE_ENROLLMENT_BATCH",
                                         "Solicitudes móviles procesadas: 3; aceptadas: 2; rechazadas: 1."}}));
}

// The device is enrolled before the acceptance is posted. When that post fails, the service posts
// a rejection for the same claim, with the error text as its reason.
TEST_F(EnrolmentClaimsTest, ARefusedAcceptanceRejectsTheClaimWithThatFailure)
{
    file(claim("claim-1", lookup_hash_of("EMP-7"), m_phone));
    test::ScriptedAnswer refusal;
    refusal.status = 503;
    // The scripted answer meets the first post to this path, the acceptance. The rejection that
    // follows goes to the same path and is recorded normally, so the completion can be read below.
    m_central.script("POST", "/api/v1/installations/inst-1/mobile-enrollments/claim-1/complete", refusal);

    const EnrollmentBatchResult result = service().process_mobile_enrollment_claims();

    EXPECT_EQ(result.rejected, 1);
    EXPECT_EQ(completion("claim-1")["reason"], "La Central respondio con el estado HTTP 503");
    EXPECT_TRUE(m_devices.get_device("phone-claim-1")) << "the enrolled device stays for a later claim";
}

// Here the first post is itself a rejection, because the hash is unknown. With no further answer
// to fall back on, the error leaves the batch: claim-2 is not touched, and no event is shared
// since no totals were reached.
TEST_F(EnrolmentClaimsTest, ARefusedRejectionEndsTheBatchAndLeavesTheRestPending)
{
    file(claim("claim-1", std::string(64, 'c'), m_phone));
    file(claim("claim-2", lookup_hash_of("EMP-7"), m_phone));
    test::ScriptedAnswer refusal;
    refusal.status = 500;
    m_central.script("POST", "/api/v1/installations/inst-1/mobile-enrollments/claim-1/complete", refusal);

    EXPECT_THROW((void)service().process_mobile_enrollment_claims(), CentralStatusError);

    EXPECT_TRUE(completion("claim-2").is_null());
    EXPECT_TRUE(m_events.empty());
}

// One claim stays pending while the setup is broken in different ways. Missing parts give a normal
// result with a reason, whereas a malformed company code throws.
TEST_F(EnrolmentClaimsTest, MissingPreconditionsAnswerWithAReason)
{
    file(claim("claim-1", lookup_hash_of("EMP-7"), m_phone));
    // A result with a reason carries processed but omits the accepted and rejected counts.
    EXPECT_EQ(service(false).process_mobile_enrollment_claims().to_json(),
              (Json{{"processed", 0}, {"reason", "EMPLOYEE_CATALOG_NOT_CONFIGURED"}}));
    save_record(std::nullopt);
    EXPECT_EQ(service().process_mobile_enrollment_claims().to_json(),
              (Json{{"processed", 0}, {"reason", "MOBILE_COMPANY_NOT_CONFIGURED"}}));
    // Three characters, one below the minimum of 4 named in the message.
    save_record("abc");
    EXPECT_THAT([&] { (void)service().process_mobile_enrollment_claims(); },
                ThrowsMessage<domain::ValueError>(
                    StrEq("El identificador de empresa debe tener entre 4 y 40 letras, numeros o guiones")));
    // With the store file gone there is no company either, yet the reason names the channel, so
    // the channel is checked before the company.
    std::filesystem::remove(m_store.path());
    // Clears what earlier calls sent, so the empty list below shows that this last call never
    // contacted the server.
    m_central.clear_requests();
    EXPECT_EQ(service().process_mobile_enrollment_claims().to_json(),
              (Json{{"processed", 0}, {"reason", "CHANNEL_NOT_CONFIGURED"}}));
    EXPECT_TRUE(m_central.requests().empty());
    EXPECT_TRUE(completion("claim-1").is_null());
    EXPECT_TRUE(m_events.empty());
}

// An empty batch still reports all three counts, unlike a missing precondition, and shares no
// event because there is nothing to tell.
TEST_F(EnrolmentClaimsTest, NoPendingClaimsGiveZeroCountsAndNoEvent)
{
    EXPECT_EQ(service().process_mobile_enrollment_claims().to_json(),
              (Json{{"processed", 0}, {"accepted", 0}, {"rejected", 0}}));
    EXPECT_TRUE(m_events.empty());
}

TEST_F(EnrolmentClaimsTest, ProvisioningARelayRouteNeedsTheRecordAndTheEncryptionKey)
{
    // One service is kept for the whole test, so the later failures show that the record and the
    // key are read on each call and not cached at construction.
    MobileEnrollmentService enrolment = service();
    const RelayProvisioning provisioning = enrolment.provision_mobile_relay("route-9");
    EXPECT_EQ(provisioning.relay_endpoint, m_central.url());
    EXPECT_EQ(provisioning.relay_route_id, "route-9");
    EXPECT_FALSE(provisioning.relay_token.empty());
    EXPECT_EQ(provisioning.encryption_public_key_pem, m_encryption.public_key_pem);

    // Clears the column with plain SQL, leaving an identity row that exists but lacks its
    // encryption key.
    m_factory.write([](persistence::Session& session) {
        session.execute("UPDATE installation_identity SET encryption_public_key_pem = NULL");
    });
    EXPECT_THAT([&] { (void)enrolment.provision_mobile_relay("route-9"); },
                ThrowsMessage<domain::ValueError>(StrEq("La identidad privada de la instalacion no esta completa")));
    // The key is still missing at this point, but the error is now about the channel, which shows
    // that the channel record is checked first.
    std::filesystem::remove(m_store.path());
    EXPECT_THAT([&] { (void)enrolment.provision_mobile_relay("route-9"); },
                ThrowsMessage<domain::ValueError>(StrEq("La instalacion aun no tiene canal central")));
}

} // namespace
} // namespace velmora::central_link
