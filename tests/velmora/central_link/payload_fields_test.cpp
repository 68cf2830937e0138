#include "velmora/central_link/payload_fields.h"

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using domain::make_date_time;

TEST(PayloadFieldsTest, ProtocolTimesBecomeNaiveUtc)
{
    const auto expected = make_date_time(2025, 3, 1, 13);
    for (const char* text : {"2025-03-01T13:00:00Z", "2025-03-01T08:00:00-05:00", "2025-03-01T13:00:00"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_protocol_datetime(Json(text)), expected);
    }
    EXPECT_EQ(parse_protocol_datetime(Json("2025-03-01")), make_date_time(2025, 3, 1));
    EXPECT_THROW(parse_protocol_datetime(Json("13:00")), domain::ValueError);
    EXPECT_THROW(parse_protocol_datetime(Json(17)), domain::ValueError);
}

} // namespace
} // namespace velmora::central_link
