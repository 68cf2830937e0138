#include "velmora/domain/totp.h"

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

// The RFC 6238 SHA-1 key "12345678901234567890" in Base32.
constexpr const char* kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

TEST(TotpTest, MatchesTheRfcSha1Vectors)
{
    struct Case
    {
        std::int64_t time;
        const char* code;
    };
    const Case cases[] = {
        {59, "287082"},
        {1111111109, "081804"},
        {1111111111, "050471"},
        {1234567890, "005924"},
        {2000000000, "279037"},
        {20000000000, "353130"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(totp_code(kRfcSecret, c.time), c.code);
        EXPECT_EQ(totp_code("gezdgnbvgy3tqojqgezdgnbvgy3tqojq", c.time), c.code) << "lower-case secret";
        EXPECT_TRUE(verify_totp(kRfcSecret, c.code, c.time));
    }
    EXPECT_EQ(base32_encode(to_bytes("12345678901234567890")), kRfcSecret);
    EXPECT_EQ(to_string(base32_decode("MZXW6")), "foo") << "padding is added";
    EXPECT_THROW(base32_decode("MZXW61"), ValueError);
    EXPECT_THROW(totp_code("A", 59), ValueError);
}

TEST(TotpTest, AcceptsOneStepEachWayAndNothingElse)
{
    const std::int64_t now = 1234567890; // inside step 41152263
    struct Case
    {
        const char* name;
        std::string code;
        std::optional<std::int64_t> step;
    };
    const Case cases[] = {
        {"current step", totp_code(kRfcSecret, now), 41152263},
        {"previous step", totp_code(kRfcSecret, now - 30), 41152262},
        {"next step", totp_code(kRfcSecret, now + 30), 41152264},
        {"blanks around", "  " + totp_code(kRfcSecret, now) + " ", 41152263},
        {"two steps back", totp_code(kRfcSecret, now - 60), std::nullopt},
        {"two steps ahead", totp_code(kRfcSecret, now + 60), std::nullopt},
        {"five digits", totp_code(kRfcSecret, now).substr(1), std::nullopt},
        {"a letter", "00592a", std::nullopt},
        {"seven digits", "0005924", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matching_totp_step(kRfcSecret, c.code, now), c.step);
        EXPECT_EQ(verify_totp(kRfcSecret, c.code, now), c.step.has_value());
    }
}

TEST(TotpTest, SecretsAndEnrolmentUri)
{
    const std::string secret = generate_totp_secret();
    EXPECT_EQ(secret.size(), 32U);
    EXPECT_EQ(base32_decode(secret).size(), 20U);
    EXPECT_NE(secret, generate_totp_secret());

    // Expected text built independently with Python's urllib.parse.quote.
    EXPECT_EQ(build_otpauth_uri(kRfcSecret, "ana.pérez@x y", "Horalis"),
              "otpauth://totp/Horalis%3Aana.p%C3%A9rez%40x%20y?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
              "&issuer=Horalis&algorithm=SHA1&digits=6&period=30");
    EXPECT_EQ(build_otpauth_uri("AB", "a_b.c-d~e/f", "Mi Empresa"),
              "otpauth://totp/Mi%20Empresa%3Aa_b.c-d~e/f?secret=AB&issuer=Mi%20Empresa&algorithm=SHA1&digits=6"
              "&period=30");
}

} // namespace
} // namespace velmora::domain
