/*
 * Checks the hashing, base64, random and comparison helpers. Hashes are compared as lower-case hex
 * with known digests, and base64 runs in both directions for the standard and URL alphabets.
 * Malformed base64 must raise ValueError. Random output has no fixed answer, so the tests look at
 * its size, its format and the absence of repeats.
 */
#include "velmora/domain/crypto.h"

#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

TEST(CryptoTest, Sha256MatchesKnownDigests)
{
    struct Case
    {
        const char* input;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The text overload, the byte overload and the raw digest passed through to_hex must
        // agree, so the three ways in cannot drift apart.
        EXPECT_EQ(sha256_hex(std::string_view(c.input)), c.hex);
        EXPECT_EQ(sha256_hex(to_bytes(c.input)), c.hex);
        EXPECT_EQ(to_hex(sha256(std::string_view(c.input))), c.hex);
    }
}

// RFC 4231, test cases 1 and 2.
TEST(CryptoTest, HmacSha256MatchesTheStandardVectors)
{
    struct Case
    {
        Bytes key;
        const char* data;
        const char* hex;
    };
    const Case cases[] = {
        {Bytes(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {to_bytes("Jefe"),
         "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(to_hex(hmac_sha256(c.key, std::string_view(c.data))), c.hex);
    }
}

TEST(CryptoTest, Base64RoundTripsTheStandardVectors)
{
    struct Case
    {
        const char* data;
        const char* standard;
        const char* url;
    };
    // The last row's bytes fb ff bf split into the six-bit values 62, 63, 62, 63, the two places
    // where the alphabets differ: +/ in the standard one, -_ in the URL one.
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const Bytes data = to_bytes(c.data);
        EXPECT_EQ(base64_encode(data), c.standard);
        EXPECT_EQ(base64url_encode(data), c.url);
        EXPECT_EQ(base64_decode(c.standard), data);
        EXPECT_EQ(base64url_decode(c.url), data);
        // Padding is optional on input for both alphabets.
        std::string padded_url = c.url;
        // The outer remainder leaves a full group unpadded: a length of 2 adds (4 - 2) % 4 = 2
        // signs, a length of 4 adds 4 % 4 = 0.
        padded_url.append((4 - padded_url.size() % 4) % 4, '=');
        EXPECT_EQ(base64url_decode(padded_url), data);
        const std::string standard = c.standard;
        const std::string unpadded_standard = standard.substr(0, standard.find('='));
        EXPECT_EQ(base64_decode(unpadded_standard), data);
    }
}

TEST(CryptoTest, Base64DecodingRefusesMalformedText)
{
    // A single leftover character carries six bits, too few for a byte, so Z and Zm9vY are
    // refused. Padding may be left out whole but not in part: Zg decodes, Zg= does not.
    const char* standard_bad[] = {"Zm9v!", "Z", "Zm9vY", "Zg===", "Z=g=", "Zm=v", "Zm9v\n", "-_-_", "Zg= ", "Zg=", "="};
    for (const char* text : standard_bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(base64_decode(text), ValueError);
    }
    EXPECT_THROW(base64url_decode("+/+/"), ValueError);
    EXPECT_THROW(base64url_decode("Zg=x"), ValueError);
}

TEST(CryptoTest, RandomValuesHaveTheirShape)
{
    EXPECT_TRUE(random_bytes(0).empty());
    EXPECT_EQ(random_bytes(33).size(), 33u);
    EXPECT_NE(random_bytes(32), random_bytes(32));

    // The fixed 4 is the version digit, and [89ab] is the variant digit, whose top two bits are
    // 10.
    const std::regex uuid_shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string id = uuid4();
        EXPECT_TRUE(std::regex_match(id, uuid_shape)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(CryptoTest, ConstantTimeEqualComparesWholeValues)
{
    struct Case
    {
        std::string a;
        std::string b;
        bool equal;
    };
    // The last pair needs explicit lengths because it differs only after a zero byte, where a
    // C-string comparison would already have stopped.
    const Case cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"", "a", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + "|" + c.b);
        EXPECT_EQ(constant_time_equal(c.a, c.b), c.equal);
    }
}

} // namespace
} // namespace velmora::domain
