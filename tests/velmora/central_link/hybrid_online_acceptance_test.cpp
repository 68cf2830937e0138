/*
 * Exercises the acceptance of online phone markings from the signed document to the stored rows.
 * Documents are built and signed by the fake phone and handed to consume_online_response, with or
 * without an integrity receipt or a cloud acceptance. The outcome is judged by the returned JSON,
 * the exact refusal text and the row counts taken around the call. A parameterised suite walks the
 * limits of the location evidence, while the remaining tests cover integrity modes, retries, a
 * race between two services, and the order in which refusals win.
 */
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "hybrid_attendance_fixture.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Passed as the receipt when integrity is not the subject of a test. Without it, the default mode
// flags the marking and the enforce mode refuses it.
const Json kPassed = Json{{"status", "PASSED"}};

class HybridOnlineAcceptanceTest : public HybridAttendanceTest
{
protected:
    Json online_document(const std::vector<test::LocationSample>& samples, const std::string& type = "CLOCK_IN")
    {
        return m_phone.sign(m_phone.online_payload(type, m_now, samples));
    }
    std::vector<test::LocationSample> good_samples() const
    {
        // Two fixes well inside each limit: 20 m and 25 m from the centre against a radius of 100
        // m, accuracies of 10 m and 12 m against 50 m, and ages of 10 s and 4 s. At right angles
        // they lie about 32 m apart, covered in 6 s, a little over 5 m/s.
        return {sample(20, 0, 10, 10), sample(25, 90, 12, 4)};
    }
};

// Location evidence at its edges: each row on a fresh database, with a passed integrity receipt.
struct SampleSpec
{
    double distance;
    double bearing;
    double accuracy;
    double age;
    // Last and defaulted, so that rows about other limits can leave it out.
    bool mocked = false;
};

// One row of the table below. Distances and ages combine into a speed: two samples 75 m out at
// bearings 0 and 180 are 150 m apart, so ages 15 and 5 mean 15 m/s, which is refused, while ages
// 25 and 5 mean 7.5 m/s, which is accepted.
struct LocationCase
{
    const char* name;
    std::vector<SampleSpec> samples;
    const char* refusal = nullptr; // accepted when null
};

class HybridLocationEvidenceTest : public HybridOnlineAcceptanceTest, public ::testing::WithParamInterface<LocationCase>
{
};

TEST_P(HybridLocationEvidenceTest, AcceptsOrRefusesWithItsText)
{
    const LocationCase& c = GetParam();
    std::vector<test::LocationSample> samples;
    for (const auto& spec : c.samples) {
        samples.push_back(sample(spec.distance, spec.bearing, spec.accuracy, spec.age));
        // The mock flag is set afterwards because sample() has no parameter for it. It must happen
        // before signing, as the payload is built from these samples.
        samples.back().is_mocked = spec.mocked;
    }
    const Json document = online_document(samples);
    const IntakeCounts before = counts();

    // An empty text means that no ValueError was thrown, so the same call serves accepted and
    // refused rows.
    const std::string refusal =
        test::message_of<domain::ValueError>([&] { (void)m_service->consume_online_response(document, kPassed); });

    if (c.refusal == nullptr) {
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(counts().events, before.events + 1);
    } else {
        EXPECT_EQ(refusal, c.refusal);
        // A refusal is held to all five counts, not just the events, so a partly written marking
        // would fail here.
        EXPECT_EQ(counts(), before);
    }
}

// Geofence: radius 100 m, maximum accuracy 50 m. Samples: metres from the centre, bearing, accuracy, age in seconds.
const LocationCase kLocationCases[] = {
    {"Aged45sAccepted", {{10, 0, 10, 45}, {10, 90, 10, 5}}},
    {"Aged46sRefused", {{10, 0, 10, 46}, {10, 90, 10, 5}}, "La evidencia de ubicacion no es reciente"},
    {"AccuracyAtMaximumAccepted", {{10, 0, 50, 10}, {10, 90, 50, 5}}},
    {"AccuracyAboveMaximumRefused", {{10, 0, 50.5, 10}, {10, 90, 10, 5}}, "La precision de ubicacion no es suficiente"},
    {"Pair150mApartIn10sRefused",
     {{75, 0, 10, 15}, {75, 180, 10, 5}},
     "Las muestras de ubicacion son fisicamente inconsistentes"},
    {"Pair150mApartIn20sAccepted", {{75, 0, 10, 25}, {75, 180, 10, 5}}},
    {"BestSampleAtRadiusPlusAccuracyInside", {{108, 90, 8, 10}, {140, 90, 40, 5}}},
    {"BestSampleBeyondRadiusPlusAccuracyOutside",
     {{108.5, 90, 8, 10}, {140, 90, 40, 5}},
     "La marcacion esta fuera de la geocerca autorizada"},
    {"OneSampleRefused", {{10, 0, 10, 5}}, "Se requieren varias muestras recientes de ubicacion"},
    {"NineSamplesRefused",
     std::vector<SampleSpec>(9, SampleSpec{10, 0, 10, 5}),
     "Se requieren varias muestras recientes de ubicacion"},
    {"MockedSampleRefused",
     {{10, 90, 10, 5}, {10, 0, 10, 5, true}},
     "La ubicacion fue generada por un proveedor simulado"},
};

// The row names become test name suffixes, so they must be unique and made of letters, digits or
// underscores. In the two radius rows, accuracy widens the fence: 108 m at accuracy 8 sits exactly
// on 100 + 8, and 108.5 m is past it. The second sample, 140 m at accuracy 40, would just reach
// its own limit of 140, yet it does not rescue the refused row. Both samples share bearing 90 and
// are about 32 m apart in 5 s, some 6.4 m/s, below the speed accepted in the pair row.
INSTANTIATE_TEST_SUITE_P(Edges, HybridLocationEvidenceTest, ::testing::ValuesIn(kLocationCases), [](const auto& info) {
    return std::string(info.param.name);
});

TEST_F(HybridOnlineAcceptanceTest, AuditModeStoresUnprovenIntegrityForReview)
{
    // No receipt is given and the fixture's service runs in audit mode, so the marking is stored
    // and projected but carries a status for review.
    const Json result = m_service->consume_online_response(online_document(good_samples()));

    EXPECT_EQ(result.at("anomaly_status"), "INTEGRITY_REVIEW");
    EXPECT_EQ(result.at("report_projection"), "PROJECTED");
    EXPECT_EQ(column("SELECT anomaly_status FROM attendance_events"), "INTEGRITY_REVIEW");
    // The anomaly status is appended to the observation text. A marking with status NONE gets the
    // bare sentence, as the next test shows.
    EXPECT_EQ(column("SELECT observation FROM raw_events"),
              "Marcacion movil online con geocerca local · INTEGRITY_REVIEW");
    EXPECT_EQ(column("SELECT method FROM raw_events"), "MOBILE_GPS");
}

TEST_F(HybridOnlineAcceptanceTest, PassedIntegrityReceiptLeavesNoAnomaly)
{
    const Json result = m_service->consume_online_response(online_document(good_samples()), kPassed);
    EXPECT_EQ(result.at("anomaly_status"), "NONE");
    EXPECT_EQ(column("SELECT observation FROM raw_events"), "Marcacion movil online con geocerca local");
}

TEST_F(HybridOnlineAcceptanceTest, EnforceModeRefusesUnprovenIntegrity)
{
    m_service = make_service("enforce");
    EXPECT_THAT([&] { (void)m_service->consume_online_response(online_document(good_samples())); },
                ThrowsMessage<domain::ValueError>(StrEq("No se pudo verificar la integridad del dispositivo")));
    // Comparing with zero counts works because the fixture's own setup adds no rows to these five
    // tables.
    EXPECT_EQ(counts(), IntakeCounts{});
    // The same service then accepts a marking that brings a receipt, so the mode blocks missing
    // proof and not online markings as such.
    EXPECT_EQ(m_service->consume_online_response(online_document(good_samples()), kPassed).at("anomaly_status"),
              "NONE");
}

TEST_F(HybridOnlineAcceptanceTest, RelayRetryOfAStoredMarkingIsAcknowledgedAndWritesNothing)
{
    const Json document = online_document(good_samples());
    const Json first = m_service->consume_online_response(document, kPassed);
    const IntakeCounts stored = counts();

    // The retry comes after the marking's own validity and the sequence already holds it.
    m_clock->advance_seconds(300);
    // By now the samples are 310 s and 304 s old, far beyond the 45 s limit for fresh evidence,
    // and the document would also be a second CLOCK_IN in a row. The answer therefore has to come
    // from the stored marking, ahead of those checks.
    const Json again = m_service->consume_online_response(document, kPassed);

    EXPECT_EQ(again.at("notification_sequence"), first.at("notification_sequence"));
    EXPECT_EQ(again.at("raw_event_id"), first.at("raw_event_id"));
    EXPECT_EQ(again.at("report_projection"), "PROJECTED");
    EXPECT_EQ(counts(), stored);

    // A different marking under the same event id is no retry.
    Json other = document.at("payload");
    // The altered payload is signed again below, so its signature is valid and the refusal comes
    // from comparing it with the stored content.
    other["token_id"] = "tok-other";
    EXPECT_THAT([&] { (void)m_service->consume_online_response(m_phone.sign(other), kPassed); },
                ThrowsMessage<domain::ValueError>(StrEq("El identificador del evento ya existe con otro contenido")));
    EXPECT_EQ(counts(), stored);
}

TEST_F(HybridOnlineAcceptanceTest, CloudAcceptanceStandsInForPlaceTimeAndEmployeeState)
{
    // Each of the next lines removes something a local check would need: the employee is inactive,
    // the marking is ten minutes old and the location evidence is not even a list of samples.
    m_employees.set_active(m_employee, false, std::nullopt);
    Json payload = m_phone.online_payload("CLOCK_IN", now_plus(-600), {});
    payload["location_evidence"] = "sin muestras";
    const Json document = m_phone.sign(payload);
    // The acceptance repeats the marking's type, branch and time, which ties it to this document.
    // Its FAILED integrity leads to a review status instead of a refusal.
    const Json cloud = {{"event_type", "CLOCK_IN"},
                        {"branch_id", "B1"},
                        {"occurred_at", test::phone_time(now_plus(-600))},
                        {"integrity_status", "FAILED"}};

    const Json result = m_service->consume_online_response(document, std::nullopt, cloud);

    EXPECT_EQ(result.at("anomaly_status"), "INTEGRITY_REVIEW");
    EXPECT_EQ(column("SELECT observation FROM raw_events"),
              "Marcacion movil aceptada por la Central y sincronizada localmente · INTEGRITY_REVIEW");

    Json mismatched = cloud;
    // One second is enough to break the match: the acceptance says 12:50:01 and the marking
    // 12:50:00.
    mismatched["occurred_at"] = test::phone_time(now_plus(-599));
    const Json second = m_phone.sign(m_phone.online_payload("CLOCK_OUT", now_plus(-600), {}));
    EXPECT_THAT([&] { (void)m_service->consume_online_response(second, std::nullopt, mismatched); },
                ThrowsMessage<domain::ValueError>(StrEq("La aceptacion de la Central no coincide con la marcacion")));
}

// The manual clock, but the first wall read runs `race` first: another process storing the same envelope between
// this one's look-up of the event id and its own checks.
class RacingClock final : public support::Clock
{
public:
    RacingClock(std::shared_ptr<test::ManualClock> clock, std::function<void()> race)
        : m_clock(std::move(clock))
        , m_race(std::move(race))
    {}
    std::chrono::system_clock::time_point wall_now() const override
    {
        // The exchange empties m_race before the call, so the race runs once even if it were to
        // read this clock itself.
        if (auto race = std::exchange(m_race, nullptr)) {
            race();
        }
        return m_clock->wall_now();
    }
    std::chrono::steady_clock::time_point monotonic_now() const override
    {
        // Monotonic and local reads do not start the race; it is tied to the wall clock alone.
        return m_clock->monotonic_now();
    }
    domain::LocalDateTime local_now() const override
    {
        return m_clock->local_now();
    }

private:
    std::shared_ptr<test::ManualClock> m_clock;
    // Mutable because the Clock interface makes wall_now() const, while the first read has to use
    // up the callback.
    mutable std::function<void()> m_race;
};

TEST_F(HybridOnlineAcceptanceTest, TheSameEnvelopeStoredMeanwhileByAnotherProcessIsAnsweredWithTheStoredResult)
{
    const Json document = online_document(good_samples());
    Json winner;
    // The winner is a second service on the same database with the plain manual clock. It runs to
    // completion inside the loser's first wall read, so the loser goes on with its checks while
    // the marking is already stored.
    auto loser = make_service(std::nullopt, std::make_shared<RacingClock>(m_clock, [&] {
                                  winner = make_service()->consume_online_response(document, kPassed);
                              }));

    const Json answer = loser->consume_online_response(document, kPassed);

    // The winner stays null if the loser never read the wall clock. Stopping here keeps a race
    // that did not happen from passing as one that was handled.
    ASSERT_TRUE(winner.is_object());
    EXPECT_EQ(answer.at("notification_sequence"), winner.at("notification_sequence"));
    EXPECT_EQ(answer.at("raw_event_id"), winner.at("raw_event_id"));
    EXPECT_EQ(answer.at("anomaly_status"), "NONE");
    // Two accepted answers share one stored event, so the loser's attempt left no row behind.
    EXPECT_EQ(counts().events, 1);
    EXPECT_EQ(counts().raw, 1);
}

// The zone offset would carry this time before year 1: stored, it would break every later list of the employee.
TEST_F(HybridOnlineAcceptanceTest, CloudAcceptedTimeThatLeavesTheCalendarLocallyIsRefusedBeforeAnythingIsStored)
{
    Json payload = m_phone.online_payload("CLOCK_IN", m_now, {});
    // Thirty seconds into year 1, so an offset of more than that west of UTC moves the local time
    // out of the calendar. The acceptance carries the same text, which keeps a mismatch between
    // the two from being the cause of the refusal.
    payload["occurred_at"] = "0001-01-01T00:00:30Z";
    const Json cloud = {{"event_type", "CLOCK_IN"},
                        {"branch_id", "B1"},
                        {"occurred_at", "0001-01-01T00:00:30Z"},
                        {"integrity_status", "PASSED"}};

    EXPECT_THAT([&] { (void)m_service->consume_online_response(m_phone.sign(payload), std::nullopt, cloud); },
                ThrowsMessage<domain::ValueError>(StrEq("La fecha del protocolo no es valida")));
    EXPECT_EQ(counts(), IntakeCounts{});

    // The employee's next marking and the list of their markings still work.
    const Json next = m_service->consume_online_response(online_document(good_samples()), kPassed);
    EXPECT_EQ(next.at("report_projection"), "PROJECTED");
    // One entry, the good marking: the refused one left nothing for the list to read.
    EXPECT_EQ(m_raw_events.list_for_employee(m_employee).size(), 1U);
}

TEST_F(HybridOnlineAcceptanceTest, PolicyAndDeviceChecksComeFirst)
{
    const Json document = online_document(good_samples());
    m_service->set_mobile_allowed_methods("ANDROID", {"QR_OFFLINE"});
    EXPECT_THAT([&] { (void)m_service->consume_online_response(document, kPassed); },
                ThrowsMessage<domain::ValueError>(StrEq("Esta empresa no habilito ese metodo de marcacion")));

    // The method is allowed again first, since otherwise the policy text would hide the refusal
    // for the device.
    m_service->set_mobile_allowed_methods("ANDROID", {"GEOFENCE_ONLINE"});
    // Asserted because the next expectation means nothing if the phone is still enrolled.
    ASSERT_TRUE(m_devices.revoke_device("phone-1", m_now));
    EXPECT_THAT([&] { (void)m_service->consume_online_response(document, kPassed); },
                ThrowsMessage<domain::ValueError>(StrEq("El dispositivo no esta autorizado")));
    EXPECT_EQ(counts(), IntakeCounts{});
}

// The signature is checked while the marking's own checks and writes go on: whatever else the document would lead to,
// a signature that does not verify is the answer, and nothing stays stored.
struct ForgedCase
{
    const char* name;
    bool stored_before; // the genuine document was accepted first, so the forged one reads as its retry
    // The payload member that is overwritten after signing, and its new value.
    const char* member;
    const char* value;
};

TEST_F(HybridOnlineAcceptanceTest, AForgedDocumentIsRefusedForItsSignatureWhateverElseItWouldLeadTo)
{
    // Nothing is stored before the last case, whose genuine document is the first accepted.
    const ForgedCase cases[] = {
        {"passes every other check", false, "nonce", "otro-nonce-de-relleno-0123456789"},
        {"names another installation", false, "installation_id", "otra-instalacion"},
        {"has a nonce too short", false, "nonce", "corto"},
        {"repeats a stored marking", true, "nonce", "otro-nonce-de-relleno-0123456789"},
    };
    for (const ForgedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Json genuine = online_document(good_samples());
        if (c.stored_before) {
            (void)m_service->consume_online_response(genuine, kPassed);
        }
        // Counted after the genuine document has been stored, where the case asks for that, so the
        // comparison concerns the forged attempt alone.
        const IntakeCounts before = counts();
        Json forged = genuine;
        // Only the payload changes and the old signature stays, so it no longer covers the
        // content. The short nonce, the foreign installation and the conflict with a stored
        // marking could each bring a refusal of their own, but the signature's text is required.
        forged["payload"][c.member] = c.value;

        EXPECT_THAT([&] { (void)m_service->consume_online_response(forged, kPassed); },
                    ThrowsMessage<domain::ValueError>(StrEq("La firma digital no es valida")));
        EXPECT_EQ(counts(), before);
    }
}

} // namespace
} // namespace velmora::central_link
