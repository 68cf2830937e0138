/*
 * Checks how the JSON of a phone marking becomes typed values, for markings made by QR and for
 * those made online. Each test starts from a complete payload, changes one member and looks at the
 * decoded value or the text of the refusal. Between them they fix which members are required, how
 * employee ids and times are limited, and what goes into the metadata text.
 */
#include "velmora/central_link/phone_marking_payload.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "error_text.h"
#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/domain/errors.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using domain::make_date_time;

Json qr_payload()
{
    return Json{{"event_id", "ev-1"},
                {"token_id", "tok-1"},
                {"device_id", "phone-1"},
                {"employee_id", 7},
                {"event_type", "CLOCK_IN"},
                {"occurred_at", "2025-03-01T08:00:00-05:00"},
                {"branch_id", "B1"},
                {"challenge_id", "desafío-1"},
                {"offline", true},
                {"location", {{"lat", 4.6}, {"place", "Bogotá"}}},
                {"protocol_version", 1}};
}

// Derived from the QR payload and still carrying its challenge_id and "offline": true, so the
// online decoder has to disregard both for the expectations on them to hold.
Json online_payload()
{
    Json payload = qr_payload();
    payload.erase("location");
    payload["integrity_receipt"] = {{"status", "PASSED"}};
    return payload;
}

// Returns the message of the ValueError, or "accepted" when the call throws none, so a payload
// that slips through shows up as a plain text mismatch.
template <class Call>
std::string refusal_of(Call&& call)
{
    return test::message_of<domain::ValueError>(std::forward<Call>(call), "accepted");
}

TEST(PhoneMarkingPayloadTest, QrAndOnlineMarkingsAreReadIntoTypedValues)
{
    const auto qr = decode_qr_marking(qr_payload());
    EXPECT_EQ(qr.event_id, "ev-1");
    EXPECT_EQ(qr.token_id, "tok-1");
    EXPECT_EQ(qr.device_id, "phone-1");
    EXPECT_EQ(qr.employee_id, 7);
    EXPECT_EQ(qr.event_type, "CLOCK_IN");
    // 08:00 at -05:00 is stored as 13:00 UTC.
    EXPECT_EQ(qr.occurred_at, make_date_time(2025, 3, 1, 13));
    EXPECT_EQ(qr.branch_id, "B1");
    EXPECT_EQ(qr.challenge_id, "desafío-1");
    EXPECT_TRUE(qr.is_offline);
    EXPECT_EQ(qr.metadata_json, R"({"protocol_version":1,"location":{"lat":4.6,"place":"Bogot\u00e1"}})");

    const auto online = decode_online_marking(online_payload());
    EXPECT_EQ(online.event_id, "ev-1");
    EXPECT_EQ(online.employee_id, 7);
    EXPECT_EQ(online.challenge_id, "") << "an online marking spends no challenge";
    EXPECT_FALSE(online.is_offline) << "an online marking is never offline";
    // The payload has no location, and the metadata records that as an explicit null instead of
    // leaving the key out.
    EXPECT_EQ(online.metadata_json,
              R"({"protocol_version":1,"location_evidence":null,"integrity_receipt":{"status":"PASSED"}})");
}

TEST(PhoneMarkingPayloadTest, MissingMembersAndNoObjectAreRefused)
{
    for (const char* member :
         {"token_id", "event_id", "device_id", "employee_id", "event_type", "occurred_at", "branch_id"}) {
        SCOPED_TRACE(member);
        Json payload = qr_payload();
        // The QR payload loses the member altogether while the online one below holds null, and
        // both must be refused by naming that member.
        payload.erase(member);
        EXPECT_EQ(refusal_of([&] { decode_qr_marking(payload); }), std::string("La marcacion no contiene: ") + member);
        payload = online_payload();
        payload[member] = nullptr;
        EXPECT_EQ(refusal_of([&] { decode_online_marking(payload); }),
                  std::string("La marcacion no contiene: ") + member);
    }
    EXPECT_EQ(refusal_of([] { decode_qr_marking(Json::array()); }), "La marcacion esta incompleta");
}

TEST(PhoneMarkingPayloadTest, EmployeeIdsAndTimesOutOfRangeAreRefused)
{
    struct Case
    {
        const char* name;
        Json employee_id;
    };
    // The largest signed 64-bit integer is 9223372036854775807. As a real it rounds up to two to
    // the 63rd, so a range check made in reals must exclude that bound or the conversion
    // overflows. The other cases are values that are not whole numbers, or texts not written as
    // plain digits.
    const Case refused[] = {
        {"huge real", 1e+300},
        {"huge negative real", -1e+300},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"not a number as text", "NaN"},
        {"two to the 63rd as real", 9223372036854775808.0},
        {"two to the 63rd as integer", std::uint64_t{9223372036854775808ULL}},
        {"largest unsigned", std::numeric_limits<std::uint64_t>::max()},
        {"two to the 63rd as text", "9223372036854775808"},
        {"exponent text", "1e+300"},
        {"fraction", 1.5},
        {"fraction as text", "1.5"},
        {"boolean", true},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Json payload = online_payload();
        payload["employee_id"] = c.employee_id;
        EXPECT_EQ(refusal_of([&] { decode_online_marking(payload); }), kMarkingEmployeeInvalidMessage);
    }

    // Numbers far outside any integer range must end in the refusal for times, not in an
    // overflowing conversion.
    for (const Json& occurred : {Json(1e+300), Json(-1e+300), Json(std::uint64_t{9223372036854775808ULL})}) {
        SCOPED_TRACE(occurred.dump());
        Json payload = online_payload();
        payload["occurred_at"] = occurred;
        EXPECT_EQ(refusal_of([&] { decode_online_marking(payload); }), kProtocolTimeInvalidMessage);
    }

    // A real without a fraction and digits with blanks around them both still give employee 7.
    const Case accepted[] = {
        {"integral real", 7.0},
        {"text with blanks", " 7 "},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        Json payload = online_payload();
        payload["employee_id"] = c.employee_id;
        EXPECT_EQ(decode_online_marking(payload).employee_id, 7);
    }
}

} // namespace
} // namespace velmora::central_link
