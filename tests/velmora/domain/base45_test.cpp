/*
 * Checks base45 in both directions against fixed vectors, and checks that malformed text raises
 * ValueError with the exact message for its kind of fault. Both tests walk a local table and trace
 * each row, so a failure names its case.
 */
#include "velmora/domain/base45.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(Base45Test, MatchesTheRfcVectorsBothWays)
{
    struct Case
    {
        std::string clear;
        std::string encoded;
    };
    // Two bytes become three characters, least significant first: AB is 0x4142 = 16706 = 11 +
    // 11*45 + 8*2025, hence BB8. A lone last byte takes two.
    const Case cases[] = {
        {"AB", "BB8"},
        {"Hello!!", "%69 VD92EX0"},
        {"base-45", "UJCLQE7W581"},
        {"ietf!", "QED8WEX0"},
        {"", ""},
        {std::string("\xff\xff", 2), "FGW"},
        {std::string("\0", 1), "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(base45_encode(to_bytes(c.clear)), c.encoded);
        EXPECT_EQ(to_string(base45_decode(c.encoded)), c.clear);
    }
}

TEST(Base45Test, RefusesBadLengthsCharactersAndGroups)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    // GGW is 16 + 16*45 + 32*2025 = 65536, one more than two bytes hold; V5 is 31 + 5*45 = 256,
    // one too many for a single byte.
    const Case cases[] = {
        {"length 4", "BB8B", "El transporte QR base45 tiene longitud invalida"},
        {"length 1", "B", "El transporte QR base45 tiene longitud invalida"},
        {"group worth 65536", "GGW", "El transporte QR base45 no es valido"},
        {"pair worth 256", "V5", "El transporte QR base45 no es valido"},
        {"lower case", "bb8", "El transporte QR base45 no es valido"},
        {"outside the alphabet", "BB#", "El transporte QR base45 no es valido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT([&] { (void)base45_decode(c.text); }, ThrowsMessage<ValueError>(StrEq(c.expected)));
    }
}

} // namespace
} // namespace velmora::domain
