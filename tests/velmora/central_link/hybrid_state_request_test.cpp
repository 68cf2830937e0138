/*
 * Sends signed state requests from a fake phone to the attendance service and checks the answers
 * and refusals. The main path seals a request to the installation, opens it, resolves it into a
 * MobileStateReply, seals that reply and lets the phone open it. The reply key travels beside the
 * content and not in it, which is checked by searching the sealed result. A table then varies the
 * request around its limits. The last test makes real markings first and checks the state derived
 * from them.
 */
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "hybrid_attendance_fixture.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/qr_transport.h"
#include "velmora/domain/sealed_envelope.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using ::testing::ElementsAre;

// A fixed seed gives the same key pair at both uses, so the public key the phone seals to and the
// private key that opens the request match.
const domain::Bytes kInstallationSeed(32, 0x5a);

// Returns the keys in the object's iteration order, which lets ElementsAre check the order of the
// members as well as their presence.
std::vector<std::string> keys_of(const Json& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) {
        keys.push_back(key);
    }
    return keys;
}

TEST_F(HybridAttendanceTest, StateRequestIsAnsweredInOrderAndSealedWithoutTheReplyKey)
{
    // The phone seals its signed request to the installation; the relay opens it and hands over the document.
    const std::string installation_public =
        domain::x25519_public_key_pem_from_raw(test::x25519_public_key_from_seed(kInstallationSeed));
    const Json signed_request = m_phone.sign(m_phone.state_request_payload(m_now));
    const Json sealed = m_phone.sealed_state_request(signed_request, installation_public, "req-env-1");
    const Json opened = domain::open_json(sealed, test::x25519_private_key_pem_from_seed(kInstallationSeed));

    const MobileStateReply reply = m_service->resolve_mobile_state_request(opened);

    EXPECT_THAT(keys_of(reply.content),
                ElementsAre("protocol_version",
                            "purpose",
                            "request_id",
                            "installation_id",
                            "employee_id",
                            "device_id",
                            "branch_id",
                            "display_name",
                            "enabled_event_types",
                            "enabled_marking_methods",
                            "client_platform",
                            "shift_open",
                            "break_open",
                            "last_raw_event_type",
                            "last_occurred_at",
                            "next_event_types",
                            "last_event_type",
                            "generated_at"));
    EXPECT_EQ(reply.content.at("purpose"), "MOBILE_ATTENDANCE_STATE");
    EXPECT_EQ(reply.content.at("request_id"), "req-phone-1-1");
    EXPECT_EQ(reply.content.at("employee_id"), m_employee);
    EXPECT_EQ(reply.content.at("display_name"), "José Pérez");
    EXPECT_EQ(reply.content.at("enabled_marking_methods"), Json::array({"GEOFENCE_ONLINE", "QR_OFFLINE"}));
    EXPECT_EQ(reply.content.at("client_platform"), "ANDROID");
    // No marking exists yet, so the starts are offered but no end is.
    EXPECT_EQ(reply.content.at("next_event_types"), Json::array({"CLOCK_IN", "REMOTE_START", "CUSTOM"}));
    EXPECT_EQ(reply.content.at("generated_at"), "2026-03-04T13:00:00Z");
    EXPECT_EQ(domain::base64url_encode(reply.reply_public_key_raw), m_phone.reply_public_key_base64url());

    // The reply's envelope id is the request's envelope id with a prefix, so req-env-1 becomes
    // state-req-env-1.
    const Json envelope = HybridAttendanceService::seal_mobile_state_reply(reply, "req-env-1");
    EXPECT_EQ(envelope.at("envelope_id"), "state-req-env-1");
    EXPECT_EQ(envelope.at("purpose"), "MOBILE_ATTENDANCE_STATE");
    const Json received = m_phone.open_reply(envelope);
    EXPECT_EQ(domain::dump_canonical(received), domain::dump_canonical(reply.content));
    EXPECT_FALSE(received.contains("reply_public_key_raw"));
    EXPECT_FALSE(received.contains("reply_public_key_base64"));
    EXPECT_FALSE(m_phone.reply_reveals_reply_key(envelope));

    // The check above reads the sealed bytes, so a key slipped into any member in any form is found.
    const domain::Bytes& key = reply.reply_public_key_raw;
    // Five spellings of one key are planted in turn: base64url, padded base64, the same without
    // padding, hex, and a PEM nested in an array. Cutting at the first '=' turns the 44 characters
    // of a 32-byte key into 43.
    const std::string padded = domain::base64_encode(key);
    for (const Json& planted : {Json(domain::base64url_encode(key)),
                                Json(padded),
                                Json(padded.substr(0, padded.find('='))),
                                Json(domain::to_hex(key)),
                                Json{{"nested", Json::array({domain::x25519_public_key_pem_from_raw(key)})}}}) {
        SCOPED_TRACE(planted.dump());
        MobileStateReply leaky = reply;
        leaky.content["note"] = planted;
        EXPECT_TRUE(
            m_phone.reply_reveals_reply_key(HybridAttendanceService::seal_mobile_state_reply(leaky, "req-env-1")));
    }
}

struct StateRequestCase
{
    const char* name;
    // The test calls this without checking it, and an empty std::function throws when called, so a
    // row has to supply one.
    std::function<void(Json& payload, const domain::LocalDateTime& now)> edit;
    const char* refusal = nullptr; // answered when null
};

class HybridStateRequestTest : public HybridAttendanceTest, public ::testing::WithParamInterface<StateRequestCase>
{
};

TEST_P(HybridStateRequestTest, AnswersOrRefusesWithItsText)
{
    const StateRequestCase& c = GetParam();
    Json payload = m_phone.state_request_payload(m_now);
    c.edit(payload, m_now);
    // Signed after the edit, so a refusal comes from the changed member and not from a signature
    // that no longer fits.
    const Json document = m_phone.sign(payload);
    const std::string refusal =
        test::message_of<domain::ValueError>([&] { (void)m_service->resolve_mobile_state_request(document); });
    EXPECT_EQ(refusal, c.refusal ? c.refusal : "");
}

void set_time(Json& payload, const char* member, const domain::LocalDateTime& now, int seconds)
{
    payload[member] = test::phone_time(domain::add_seconds(now, seconds));
}

// The time rows sit close to the limits: a window of 90 seconds is answered and 91 refused, a
// start 4 seconds ahead is answered and 6 refused. The other rows change or remove members, and
// the expected text tells which check answered.
const StateRequestCase kStateRequestCases[] = {
    {"Window90sAnswered",
     [](Json& p, const auto& now) {
         set_time(p, "expires_at", now, 90);
     }},
    {"Window91sRefused",
     [](Json& p, const auto& now) { set_time(p, "expires_at", now, 91); },
     "La vigencia de la solicitud de estado no es valida"},
    {"Issued4sAheadAnswered",
     [](Json& p, const auto& now) {
         set_time(p, "issued_at", now, 4);
         set_time(p, "expires_at", now, 60);
     }},
    {"Issued6sAheadRefused",
     [](Json& p, const auto& now) {
         // The window is 60 - 6 = 54 seconds, well inside 90, so the start time alone causes the
         // refusal.
         set_time(p, "issued_at", now, 6);
         set_time(p, "expires_at", now, 60);
     },
     "La solicitud de estado vencio o aun no es valida"},
    {"ReplyKeyOf31BytesRefused",
     [](Json& p, const auto&) { p["reply_public_key_base64"] = domain::base64url_encode(domain::Bytes(31, 9)); },
     "La clave de respuesta movil no es X25519"},
    {"ReplyKeyPaddedAnswered",
     [](Json& p, const auto&) {
         // A 32-byte key takes 43 base64 characters without padding and 44 with it; the extra sign
         // must not make the key unreadable.
         p["reply_public_key_base64"] = p["reply_public_key_base64"].get<std::string>() + "=";
     }},
    {"ReplyKeyNotBase64Refused",
     [](Json& p, const auto&) { p["reply_public_key_base64"] = "no*es*base64"; },
     "La clave de respuesta movil no es valida"},
    {"ShortNonceRefused",
     [](Json& p, const auto&) { p["nonce"] = std::string(23, 'n'); },
     "La solicitud de estado no tiene un nonce seguro"},
    {"OtherBranchRefused",
     [](Json& p, const auto&) { p["branch_id"] = "B2"; },
     "La solicitud de estado pertenece a otra sede"},
    {"OtherInstallationRefused",
     [](Json& p, const auto&) { p["installation_id"] = "inst-2"; },
     "La solicitud pertenece a otra instalacion"},
    {"MissingMembersRefused",
     [](Json& p, const auto&) {
         // request_id is erased first, yet the refusal names nonce first, so the order of the text
         // does not follow the erasures.
         p.erase("request_id");
         p.erase("nonce");
     },
     "La solicitud de estado no contiene: nonce, request_id"},
    {"OtherPurposeRefused",
     [](Json& p, const auto&) { p["purpose"] = "MOBILE_ATTENDANCE_STATE"; },
     "El protocolo de estado movil no es compatible"},
};

INSTANTIATE_TEST_SUITE_P(Requests,
                         HybridStateRequestTest,
                         ::testing::ValuesIn(kStateRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HybridAttendanceTest, LastPhoneLunchStartOffersOnlyItsEnd)
{
    for (const char* type : {"CLOCK_IN", "LUNCH_START"}) {
        // A used challenge is refused, so each marking needs a new one.
        const Json challenge = m_service->create_station_challenge("st-1", "B1");
        const Json document = m_phone.sign(m_phone.qr_payload(challenge, type, m_now));
        (void)m_service->consume_qr_response(document, "st-1");
        // The service clock and the phone's time move together. The markings fall at 13:00:00 and
        // 13:01:00, and the second is the last_occurred_at expected below.
        m_clock->advance_seconds(60);
        m_now = now_plus(60);
    }
    const Json state = m_service->get_mobile_attendance_state(m_employee);
    // The phone's own marking replaces the members the raw marking gave, in their places.
    EXPECT_THAT(keys_of(state),
                ElementsAre("shift_open",
                            "break_open",
                            "last_raw_event_type",
                            "last_occurred_at",
                            "next_event_types",
                            "last_event_type"));
    // The shift stays open during the break; with both flags set, ending the lunch is the one step
    // offered.
    EXPECT_EQ(state.at("shift_open"), true);
    EXPECT_EQ(state.at("break_open"), true);
    EXPECT_EQ(state.at("next_event_types"), Json::array({"LUNCH_END"}));
    EXPECT_EQ(state.at("last_event_type"), "LUNCH_START");
    EXPECT_EQ(state.at("last_occurred_at"), "2026-03-04T13:01:00Z");
    // The raw marking records the lunch as a plain break, so the two last types differ while
    // describing one marking.
    EXPECT_EQ(state.at("last_raw_event_type"), "BREAK_START");
    EXPECT_FALSE(state.contains("last_external_ref"));
}

} // namespace
} // namespace velmora::central_link
