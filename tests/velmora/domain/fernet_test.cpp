/*
 * Checks Fernet encryption against known tokens, then checks what is refused. Fixed time and IV
 * arguments make encryption repeatable for the comparison, while the second test leaves both out
 * and relies on a round trip. Bad keys fail in the constructor, and bad tokens fail in decrypt
 * with an error of their own.
 */
#include "velmora/domain/fernet.h"

#include <gtest/gtest.h>

#include "velmora/domain/crypto.h"

namespace velmora::domain {
namespace {

// The cast keeps the low eight bits, so values past 255 would wrap to 0. The calls here end at 15
// and 115.
Bytes counting_bytes(int first, int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<std::uint8_t>(first + i));
    }
    return out;
}

TEST(FernetTest, ProducesAndOpensThePublishedTokens)
{
    struct Case
    {
        const char* name;
        const char* key;
        std::int64_t time;
        Bytes iv;
        const char* plaintext;
        const char* token;
    };
    // The first is the format's published vector; the second was made with Python's cryptography package.
    const Case cases[] = {
        {.name = "published vector",
         .key = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=",
         .time = 499162800,
         .iv = counting_bytes(0, 16),
         .plaintext = "hello",
         .token =
             "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA=="},
        {.name = "a sealed TOTP secret",
         .key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
         .time = 1700000000,
         .iv = counting_bytes(100, 16),
         .plaintext = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
         .token = "gAAAAABlU_EAZGVmZ2hpamtsbW5vcHFyc8BaebJ-DNbqy0TlrgBomLatHN-En3yDxexZxv_"
                  "hkNuOgljKHltSQwTusDmEEewFXHQq9JMnHiS_BUDUz1aIuCAbvyTjlwso4uncymEkBEWS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fernet fernet(c.key);
        EXPECT_EQ(fernet.encrypt(to_bytes(c.plaintext), c.time, c.iv), c.token);
        EXPECT_EQ(to_string(fernet.decrypt(c.token)), c.plaintext);
    }
}

TEST(FernetTest, RefusesBadKeysAndForeignOrDamagedTokens)
{
    for (const char* key :
         {"", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd", "not a key at all, clearly!!!!!!!!!!!!!!!!!!="}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(Fernet{key}, ValueError);
    }
    const Fernet fernet(Fernet::generate_key());
    const std::string token = fernet.encrypt(to_bytes("secreto"));
    EXPECT_EQ(to_string(fernet.decrypt(token)), "secreto");
    // A Fernet key is 32 bytes in padded base64, which takes 44 characters.
    EXPECT_EQ(Fernet::generate_key().size(), 44U);

    std::string flipped = token;
    // Choosing between two letters makes sure the character really changes. Position 30 lies
    // within the IV, which the token's HMAC covers, so the change must be noticed.
    flipped[30] = flipped[30] == 'A' ? 'B' : 'A';
    // The cases are a token from another key, one changed character, a token cut short by 8
    // characters, an empty text, a text too short for a token and one outside the base64 alphabet.
    const std::string cases[] = {
        Fernet(Fernet::generate_key()).encrypt(to_bytes("secreto")),
        flipped,
        token.substr(0, token.size() - 8),
        "",
        "gAAAA",
        "%%%%",
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(fernet.decrypt(bad), FernetInvalidToken);
    }
}

} // namespace
} // namespace velmora::domain
