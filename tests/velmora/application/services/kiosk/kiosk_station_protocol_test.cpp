/*
 * Checks how an answer of the kiosk service is turned into a station marking or a challenge: which
 * numbers and texts are refused, and with which Spanish message. Most answers go in as JSON text,
 * so the limits are tried on what the parser delivers, and refusal_of turns each outcome into a
 * string that can be compared. Both tests also hold accepted answers, which shows that the checks
 * do not refuse too much.
 */
#include "velmora/application/services/kiosk/kiosk_station_protocol.h"

#include <string>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

// Gives the message of the ValueError, or an empty string when the answer is accepted. An
// exception of another type escapes and fails the test.
std::string refusal_of(const std::string& answer)
{
    try {
        station_marking_from_map(domain::parse_json(answer));
    } catch (const domain::ValueError& error) {
        return error.what();
    }
    return {};
}

TEST(KioskStationProtocolTest, NumbersOutsideTheRangeOfARecordIdAreRefusedNotWrapped)
{
    const std::string out_of_range = "La respuesta del servicio del kiosco trae un número no válido en ";
    struct Case
    {
        const char* name;
        std::string answer;
        std::string refusal;
        // Compared only when the refusal is empty; the 0 in the refused rows is a filler.
        std::int64_t sequence;
    };
    // 2^63 is one past the largest signed 64-bit value, and 2^64 cut to 64 bits would read as a
    // plausible 0. The row with both keys shows that a bad sequence is refused even behind a
    // usable notification_sequence.
    const Case cases[] = {
        {"2^63", R"({"notification_sequence": 9223372036854775808})", out_of_range + "notification_sequence", 0},
        {"2^64", R"({"notification_sequence": 18446744073709551616})", out_of_range + "notification_sequence", 0},
        {"-1", R"({"notification_sequence": -1})", out_of_range + "notification_sequence", 0},
        {"a fraction", R"({"notification_sequence": 4.5})", out_of_range + "notification_sequence", 0},
        {"2^63 in the confirmation's sequence", R"({"sequence": 9223372036854775808})", out_of_range + "sequence", 0},
        {"2^63 behind a valid notification_sequence",
         R"({"notification_sequence": 7, "sequence": 9223372036854775808})",
         out_of_range + "sequence",
         0},
        {"2^63 as the employee", R"({"notification_sequence": 7, "employee_id": 9223372036854775808})",
         out_of_range + "employee_id", 0},
        {"the largest record id", R"({"notification_sequence": 9223372036854775807})", "", 9223372036854775807},
        {"the confirmation's sequence", R"({"sequence": 42})", "", 42},
        {"zero", R"({"notification_sequence": 0})", "", 0},
        {"a text reads as none", R"({"notification_sequence": "12"})", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_of(c.answer), c.refusal);
        if (c.refusal.empty()) {
            EXPECT_EQ(station_marking_from_map(domain::parse_json(c.answer)).sequence, c.sequence);
        }
    }
}

TEST(KioskStationProtocolTest, ATextWithANulCharacterIsRefusedInEveryTextTheAnswerCarries)
{
    for (const char* key :
         {"event_id", "event_type", "employee_name", "employee_code", "report_projection"}) {
        SCOPED_TRACE(key);
        domain::Json answer = domain::Json::object();
        answer["notification_sequence"] = 3;
        // The explicit length keeps all 3 + 1 + 7 = 11 characters; built from the literal alone,
        // the string would end at the NUL and be a harmless "Ana".
        answer[key] = std::string("Ana\0 Torres", 11);
        EXPECT_EQ(refusal_of(domain::dump_compact_ascii(answer)),
                  std::string("La respuesta del servicio del kiosco trae un carácter nulo en ") + key);
        // Goes in as a Json value, without the text form, and must not pass for an empty text.
        answer[key] = std::string("\0", 1);
        EXPECT_THROW(station_marking_from_map(answer), domain::ValueError) << "a NUL alone";
    }
    domain::Json challenge = domain::Json::object();
    challenge["challenge_id"] = std::string("abc\0def", 7);
    EXPECT_THROW(station_challenge_from_map(challenge), domain::ValueError);

    const auto marking = station_marking_from_map(domain::parse_json(
        R"({"notification_sequence": 9, "event_id": "e-1", "event_type": "CLOCK_IN", "employee_id": 12,)"
        R"( "employee_name": "Ana Peña", "employee_code": "EMP012", "report_projection": "PROJECTED"})"));
    EXPECT_EQ(marking.sequence, 9);
    EXPECT_EQ(marking.event_id, "e-1");
    EXPECT_EQ(marking.event_type, "CLOCK_IN");
    EXPECT_EQ(marking.employee_id, 12);
    EXPECT_EQ(marking.employee_name, "Ana Peña");
    EXPECT_EQ(marking.employee_code, "EMP012");
    EXPECT_EQ(marking.report_projection, "PROJECTED");
}

} // namespace
} // namespace velmora::application
