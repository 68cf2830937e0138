/*
 * Checks how activation codes are read from JSON and how one is written as the text of a QR code.
 * Reading is lenient about missing or oddly typed members, while the written text is compared
 * character by character, so key order, spacing and escaping all count.
 */
#include <gtest/gtest.h>

#include "velmora/application/services/central/mobile_account_activation_protocol.h"

namespace velmora::application {
namespace {

TEST(MobileAccountActivationAnswersTest, ListingAndGenerationReadAsTypedValues)
{
    const domain::Json listing = domain::parse_json(
        R"([{"activation_id":"a1","status":"REVOKED","expires_at":"2030-01-01T00:00:00Z"},
            7,
            {"activation_id":42,"status":"ACTIVE"}])");
    const std::vector<MobileActivationCodeItem> items = mobile_activation_items_from(listing);
    // Has to stop the test on failure, because the lines below index both items.
    ASSERT_EQ(items.size(), 2u) << "non-objects are skipped";
    EXPECT_EQ(items[0].activation_id, "a1");
    EXPECT_EQ(items[0].expires_at, "2030-01-01T00:00:00Z");
    EXPECT_EQ(items[1].activation_id, "42") << "a numeric id is kept as text for the revocation";
    EXPECT_EQ(items[1].status, "ACTIVE");
    EXPECT_EQ(items[1].expires_at, "");
    EXPECT_TRUE(mobile_activation_items_from(domain::parse_json(R"({"items":[]})")).empty());

    const IssuedMobileActivationCode issued =
        issued_mobile_activation_code_from(domain::parse_json(R"({"activation_code":"A1","company_code":null})"));
    EXPECT_EQ(issued.activation_code, "A1");
    EXPECT_EQ(issued.company_code, "") << "missing or null reads as empty";
    EXPECT_EQ(issued.expires_at, "");
}

TEST(MobileAccountActivationAnswersTest, QrTextIsCompactSortedAndEscaped)
{
    const IssuedMobileActivationCode code{"A1", "", "2030-01-01T00:00:00Z"};
    // The bytes C3 91 are UTF-8 for U+00D1 and come out as an ASCII escape. An empty company code
    // is still written, so its key stays in the text.
    EXPECT_EQ(mobile_activation_qr_text(code, "E\xc3\x91-1"),
              R"({"activation_code":"A1","company_code":"","employee_code":"E\u00d1-1",)"
              R"("expires_at":"2030-01-01T00:00:00Z","type":"VANTOREL_MOBILE_ACCOUNT_ACTIVATION","version":1})");
    // The four bytes encode U+1F600. Less 0x10000 that is 0xF600, whose upper ten bits give d83d
    // and lower ten de00.
    EXPECT_EQ(mobile_activation_qr_text({"q\"\\", "C-9", "x"}, "\xf0\x9f\x98\x80"),
              R"({"activation_code":"q\"\\","company_code":"C-9","employee_code":"\ud83d\ude00",)"
              R"("expires_at":"x","type":"VANTOREL_MOBILE_ACCOUNT_ACTIVATION","version":1})")
        << "usual escapes, and a surrogate pair beyond the basic plane";
}

} // namespace
} // namespace velmora::application
