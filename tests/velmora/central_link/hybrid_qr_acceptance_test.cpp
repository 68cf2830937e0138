/*
 * Signs attendance answers as a phone would, turns them into what a camera reads, and checks what
 * the service stores or refuses. A test creates a station challenge, signs a payload for it at
 * m_now, and passes the document to consume_qr_response or, when relayed, to
 * consume_online_qr_response. Row counts show whether an answer was written or left no trace. A
 * table then tries the limits and expects exact refusal texts. Payload times are compared with the
 * service clock, so m_clock and m_now move together unless a delay is wanted.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "hybrid_attendance_fixture.h"
#include "velmora/domain/qr_transport.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

class HybridQrAcceptanceTest : public HybridAttendanceTest
{
protected:
    /// A signed Q2 answer to a fresh challenge of station "st-1", as the camera decodes it.
    Json camera_answer(const Json& challenge, const std::string& event_type = "CLOCK_IN")
    {
        const Json document = m_phone.sign(m_phone.qr_payload(challenge, event_type, m_now));
        return domain::decode_camera_qr_text(test::FakePhone::q2_text(document));
    }
};

TEST_F(HybridQrAcceptanceTest, CameraAnswerIsStoredOnceWithEverythingItCauses)
{
    const Json challenge = m_service->create_station_challenge("st-1", "B1", 30);
    const Json answer = camera_answer(challenge);
    const IntakeCounts before = counts();

    const Json result = m_service->consume_qr_response(answer, "st-1");

    // One accepted answer raises the tokens, events, raw, queue and audit counts by exactly one.
    // The whole struct is compared, so a missing or doubled row in one of them fails the test.
    EXPECT_EQ(counts(),
              (IntakeCounts{before.tokens + 1, before.events + 1, before.raw + 1, before.queue + 1, before.audit + 1}));
    EXPECT_EQ(result.at("report_projection"), "PROJECTED");
    EXPECT_EQ(result.at("event_type"), "CLOCK_IN");
    EXPECT_EQ(result.at("anomaly_status"), "NONE");
    EXPECT_EQ(result.at("employee_name"), "José Pérez");
    EXPECT_EQ(result.at("employee_code"), "EMP-7");
    EXPECT_EQ(result.at("received_at"), "2026-03-04T13:00:00Z");
    EXPECT_EQ(result.at("synchronized"), false);
    EXPECT_TRUE(result.at("projection_error").is_null());
    // 13:00Z is 08:00 in the default zone (America/Bogota) with ATTENDANCE_TIMEZONE unset.
    EXPECT_EQ(column("SELECT event_time FROM raw_events WHERE id = " + result.at("raw_event_id").dump()),
              "2026-03-04 08:00:00");
    EXPECT_EQ(column("SELECT observation FROM raw_events"), "QR estación st-1");
    EXPECT_EQ(column("SELECT method FROM raw_events"), "KIOSK_QR");

    // Replaying the same signed answer must fail on the spent challenge, and the equal counts show
    // that the refusal adds no row, not even an audit entry.
    const IntakeCounts after = counts();
    EXPECT_THAT([&] { (void)m_service->consume_qr_response(answer, "st-1"); },
                ThrowsMessage<domain::ValueError>(StrEq("El desafio ya fue utilizado")));
    EXPECT_EQ(counts(), after);
}

TEST_F(HybridQrAcceptanceTest, UnknownLocalZoneRefusesBeforeAnythingIsStored)
{
    const Json challenge = m_service->create_station_challenge("st-1", "B1");
    const Json answer = camera_answer(challenge);
    {
        test::ScopedEnv zone("ATTENDANCE_TIMEZONE", "Marte/Olimpo");
        EXPECT_THAT(
            [&] { (void)m_service->consume_qr_response(answer, "st-1"); },
            ThrowsMessage<domain::ValueError>(StrEq("ATTENDANCE_TIMEZONE no identifica una zona horaria valida")));
        // Compared with an empty IntakeCounts: neither the challenge nor the refused answer has
        // left a row in the counted tables.
        EXPECT_EQ(counts(), IntakeCounts{});
    }
    // The challenge was not spent: the same answer goes through once the zone is readable.
    test::ScopedEnv zone("ATTENDANCE_TIMEZONE", " America/New_York ");
    // The zone name still works with a space on both sides. New York is at UTC-5 on 4 March,
    // before daylight saving begins, so 13:00Z becomes 08:00, as in the default zone.
    const Json result = m_service->consume_qr_response(answer, "st-1");
    EXPECT_EQ(column("SELECT event_time FROM raw_events WHERE id = " + result.at("raw_event_id").dump()),
              "2026-03-04 08:00:00");
}

TEST_F(HybridQrAcceptanceTest, EveryCameraFormOfTheAnswerIsAccepted)
{
    struct Form
    {
        const char* name;
        std::function<Json(const Json& document)> camera_reads;
    };
    const Form forms[] = {
        {"Q2 in three frames",
         [](const Json& document) {
             // Frames go in one by one and text is overwritten on each pass, so the loop leaves
             // the result of the last frame. It is dereferenced below, which needs the message to
             // be complete by then.
             domain::QrFrameAssembler assembler;
             std::optional<std::string> text;
             for (const auto& frame : test::FakePhone::frames(test::FakePhone::q2_text(document), 3)) {
                 text = assembler.add(frame).text;
             }
             return domain::decode_camera_qr_text(*text);
         }},
        {"Q1",
         [](const Json& document) {
             return domain::decode_camera_qr_text(test::FakePhone::q1_text(document));
         }},
        {"wrapped",
         [](const Json& document) {
             return test::FakePhone::wrapped_document(document);
         }},
        {"plain",
         [](const Json& document) {
             return domain::decode_camera_qr_text(test::FakePhone::plain_text(document));
         }},
    };
    // The types alternate because a clock-out needs an open clock-in: index 0 to 3 gives in, out,
    // in, out, which the marking order permits.
    const char* types[] = {"CLOCK_IN", "CLOCK_OUT"};
    int index = 0;
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        // Both clocks move by 60 seconds, so the markings get different times while the payload
        // still agrees with the service.
        m_clock->advance_seconds(60);
        m_now = now_plus(60);
        const Json challenge = m_service->create_station_challenge("st-1", "B1", 30);
        const Json document = m_phone.sign(m_phone.qr_payload(challenge, types[index++ % 2], m_now));
        const Json result = m_service->consume_qr_response(form.camera_reads(document), "st-1");
        EXPECT_EQ(result.at("report_projection"), "PROJECTED");
    }
    EXPECT_EQ(counts().events, 4);
}

// A CUSTOM marking is stored as an event but has no raw counterpart, so raw_event_id is null and
// the projection reports NOT_APPLICABLE.
TEST_F(HybridQrAcceptanceTest, CustomMarkingIsStoredWithoutRawMarking)
{
    m_service->set_mobile_allowed_event_types({"CUSTOM"});
    const Json challenge = m_service->create_station_challenge("st-1", "B1");
    const Json result = m_service->consume_qr_response(camera_answer(challenge, "CUSTOM"), "st-1");
    EXPECT_TRUE(result.at("raw_event_id").is_null());
    EXPECT_EQ(result.at("report_projection"), "NOT_APPLICABLE");
    EXPECT_EQ(counts().raw, 0);
    EXPECT_EQ(counts().events, 1);
}

// The relayed call takes no station argument, so st-9 in the observation can come only from the
// challenge that the document answers.
TEST_F(HybridQrAcceptanceTest, RelayedAnswerNeedsQrOnlineAndUsesTheChallengesStation)
{
    const Json challenge = m_service->create_station_challenge("st-9", "B1");
    const Json document = m_phone.sign(m_phone.qr_payload(challenge, "CLOCK_IN", m_now));
    EXPECT_THAT([&] { (void)m_service->consume_online_qr_response(document); },
                ThrowsMessage<domain::ValueError>(StrEq("Esta empresa no habilito ese metodo de marcacion")));
    EXPECT_EQ(counts().events, 0);

    // The same document is accepted once the method is enabled, which shows that the earlier
    // refusal did not use up the challenge.
    m_service->set_mobile_allowed_methods("android", {"qr_online"});
    const Json result = m_service->consume_online_qr_response(document);
    EXPECT_EQ(result.at("report_projection"), "PROJECTED");
    EXPECT_EQ(column("SELECT observation FROM raw_events"), "QR estación st-9");
}

// One accepted or refused answer per row, each on a fresh database; a refusal writes nothing.
struct QrBoundary
{
    const char* name;
    // Changes the payload before it is signed, so the signature covers the change; when empty, the
    // payload stays as the phone built it.
    std::function<void(Json& payload, const domain::LocalDateTime& now)> edit;
    const char* refusal = nullptr; // accepted when null
    int challenge_lifetime = 30;
    // Seconds the service clock moves between signing and reading. With a challenge lifetime of 10
    // and a delay of 11, the challenge has expired.
    double read_after_seconds = 0;
    const char* station = "st-1";
    bool only_geofence_method = false;
};

void shift(Json& payload, const char* member, const domain::LocalDateTime& now, int seconds)
{
    payload[member] = test::phone_time(domain::add_seconds(now, seconds));
}

class HybridQrBoundaryTest : public HybridQrAcceptanceTest, public ::testing::WithParamInterface<QrBoundary>
{
};

TEST_P(HybridQrBoundaryTest, AcceptsOrRefusesWithItsText)
{
    const QrBoundary& c = GetParam();
    if (c.only_geofence_method) {
        m_service->set_mobile_allowed_methods("ANDROID", {"GEOFENCE_ONLINE"});
    }
    const Json challenge = m_service->create_station_challenge("st-1", "B1", c.challenge_lifetime);
    Json payload = m_phone.qr_payload(challenge, "CLOCK_IN", m_now);
    if (c.edit) {
        c.edit(payload, m_now);
    }
    const Json answer = domain::decode_camera_qr_text(test::FakePhone::q2_text(m_phone.sign(payload)));
    m_clock->advance_seconds(c.read_after_seconds);
    const IntakeCounts before = counts();

    // message_of gives an empty text when nothing is thrown, which is how an accepted row is told
    // from a refused one.
    const std::string refusal =
        test::message_of<domain::ValueError>([&] { (void)m_service->consume_qr_response(answer, c.station); });

    if (c.refusal == nullptr) {
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(counts().events, before.events + 1);
    } else {
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(counts(), before);
    }
}

// Rows leave out trailing members to take the defaults of QrBoundary. Time limits come in pairs,
// one value accepted and the next second refused: 30 and 31 for the window, 5 and 6 for a start
// ahead of the server, 120 and 121 for the event time in both directions. The later rows break one
// condition at a time, such as station, branch or employee.
const QrBoundary kQrBoundaries[] = {
    {"Window30sAccepted",
     [](Json& p, const auto& now) {
         shift(p, "expires_at", now, 30);
     }},
    {"Window31sRefused",
     [](Json& p, const auto& now) { shift(p, "expires_at", now, 31); },
     "La ventana de vigencia del QR no es valida"},
    {"Issued5sAheadAccepted",
     [](Json& p, const auto& now) {
         shift(p, "issued_at", now, 5);
         shift(p, "expires_at", now, 30);
     }},
    {"Issued6sAheadRefused",
     [](Json& p, const auto& now) {
         // The window is 30 - 6 = 24 seconds here, inside its own limit, so the refusal is owed to
         // the start being 6 seconds ahead.
         shift(p, "issued_at", now, 6);
         shift(p, "expires_at", now, 30);
     },
     "El QR esta vencido o aun no es valido"},
    {"Occurred120sAheadAccepted",
     [](Json& p, const auto& now) {
         shift(p, "occurred_at", now, 120);
     }},
    {"Occurred120sBehindAccepted",
     [](Json& p, const auto& now) {
         shift(p, "occurred_at", now, -120);
     }},
    {"Occurred121sAheadRefused",
     [](Json& p, const auto& now) { shift(p, "occurred_at", now, 121); },
     "La hora del evento no coincide con el servidor"},
    {"Occurred121sBehindRefused",
     [](Json& p, const auto& now) { shift(p, "occurred_at", now, -121); },
     "La hora del evento no coincide con el servidor"},
    {"ExpiredChallengeRefused", nullptr, "El desafio esta vencido", 10, 11},
    {"OtherStationRefused", nullptr, "El desafio pertenece a otra estacion", 30, 0, "st-2"},
    {"OtherBranchRefused", [](Json& p, const auto&) { p["branch_id"] = "B2"; }, "El desafio pertenece a otra sede"},
    {"WrongNonceRefused",
     [](Json& p, const auto&) { p["nonce"] = std::string(43, 'x'); },
     "El nonce no coincide con el desafio"},
    {"MethodDisabledRefused", nullptr, "Esta empresa no habilito ese metodo de marcacion", 30, 0, "st-1", true},
    {"OtherInstallationRefused",
     [](Json& p, const auto&) { p["installation_id"] = "inst-2"; },
     "El QR pertenece a otra instalacion"},
    {"OtherEmployeeRefused",
     [](Json& p, const auto&) { p["employee_id"] = 999; },
     "El dispositivo no pertenece al empleado"},
    {"SequenceRefused",
     [](Json& p, const auto&) { p["event_type"] = "CLOCK_OUT"; },
     "Orden de marcacion no permitido: una salida sin ingreso abierto. La marcacion anterior fue: Ninguna."},
};

// gtest takes only letters, digits and underscores in these names and needs them to be unique,
// which a new row has to respect.
INSTANTIATE_TEST_SUITE_P(Boundaries, HybridQrBoundaryTest, ::testing::ValuesIn(kQrBoundaries), [](const auto& info) {
    return std::string(info.param.name);
});

} // namespace
} // namespace velmora::central_link
