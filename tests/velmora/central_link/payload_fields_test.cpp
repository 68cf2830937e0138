/*
 * Checks how times and decimal numbers in protocol documents are read. Times with or without an
 * offset end up as UTC values without a zone, and decimal texts must read the same under any
 * process locale. The number cases start at the plain text reader and then go through the readers
 * built for whole documents, up to a decoded geofence.
 */
#include "velmora/central_link/payload_fields.h"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "scoped_locale.h"
#include "velmora/central_link/control_state_checks.h"
#include "velmora/central_link/control_state_document.h"
#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/domain/errors.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using domain::make_date_time;

TEST(PayloadFieldsTest, ProtocolTimesBecomeNaiveUtc)
{
    const auto expected = make_date_time(2025, 3, 1, 13);
    // All three name the same instant: 08:00 at -05:00 is 13:00 UTC, and a text without an offset
    // is taken as UTC already.
    for (const char* text : {"2025-03-01T13:00:00Z", "2025-03-01T08:00:00-05:00", "2025-03-01T13:00:00"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_protocol_datetime(Json(text)), expected);
    }
    // A date alone is read as midnight, but a time alone or a number is refused.
    EXPECT_EQ(parse_protocol_datetime(Json("2025-03-01")), make_date_time(2025, 3, 1));
    EXPECT_THROW(parse_protocol_datetime(Json("13:00")), domain::ValueError);
    EXPECT_THROW(parse_protocol_datetime(Json(17)), domain::ValueError);
}

// Under a decimal-comma locale, where the C library's strtod reads "4.65" as 4 and stops at the point.
TEST(PayloadFieldsTest, DecimalTextsReadTheSameWhateverTheProcessLocale)
{
    const test::ScopedProcessLocale colombian;
    // Stops the test if the comma locale did not take effect, since the cases below would then
    // pass without testing anything.
    ASSERT_EQ(test::ScopedProcessLocale::decimal_point(), ",");
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };
    // The whole text must be a number, so blanks, units and a comma give nullopt. Values out of
    // range are still numbers: "1e999" becomes infinity and "1e-999" becomes zero.
    const Case cases[] = {
        {"4.65", 4.65},
        {"-74.2973", -74.2973},
        {"+1e3", 1000.0},
        {"2.5E-1", 0.25},
        {"7", 7.0},
        {".5", 0.5},
        {"inf", kInfinity},
        {"1e999", kInfinity},
        {"-1e999", -kInfinity},
        {"1e-999", 0.0},
        {"4,65", std::nullopt},
        {"0x1A", std::nullopt},
        {"", std::nullopt},
        {" 4.65", std::nullopt},
        {"+-1", std::nullopt},
        {"1.5 m", std::nullopt},
        {".", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decimal_of_text(c.text), c.expected);
    }
    // NaN equals nothing, itself included, so it cannot sit in the table. The fallback 0.0 makes a
    // nullopt fail here.
    EXPECT_TRUE(std::isnan(decimal_of_text("nan").value_or(0.0)));

    // The readers of what phones and the central service send.
    EXPECT_EQ(read_protocol_number(Json(" 4.6 ")), 4.6);
    const Json geofence{{"branch_id", "A"},
                        {"latitude", "4.65"},
                        {"longitude", "-74.08"},
                        {"radius_meters", "150.5"},
                        {"max_accuracy_meters", "50"}};
    EXPECT_NO_THROW(check_signed_geofence(geofence));
    const auto state = decode_control_state(Json{{"geofences", Json::array({geofence})}});
    ASSERT_TRUE(state.geofences.has_value());
    ASSERT_EQ(state.geofences->geofences.size(), 1U);
    EXPECT_DOUBLE_EQ(state.geofences->geofences[0].latitude, 4.65);
    EXPECT_DOUBLE_EQ(state.geofences->geofences[0].radius_meters, 150.5);
}

} // namespace
} // namespace velmora::central_link
