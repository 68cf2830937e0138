#include "velmora/domain/password_hash.h"

#include <regex>

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

// Salt 000102...0f; results derived independently with Python's hashlib.
constexpr const char* kSalt = "000102030405060708090a0b0c0d0e0f";

TEST(PasswordHashTest, VerifiesScryptAndPbkdf2Vectors)
{
    struct Case
    {
        const char* name;
        const char* password;
        std::string stored;
    };
    const std::string salt = kSalt;
    const Case cases[] = {
        {"scrypt N=16 r=1 p=1",
         "Clave-Segura 1",
         "scrypt$16$1$1$" + salt + "$543c6ef4d038f4272ed4bc5a54518b1b6f6be64642918ca523552ffdc4f5e5cf"},
        {"scrypt N=1024 r=8 p=2, UTF-8 password",
         "Contraseña#2026",
         "scrypt$1024$8$2$" + salt + "$fb2d7b14a7e2e510c0a8866f664ce8f4af9d46b7a95ee54301b84d2a9ffabb0b"},
        {"scrypt with the default cost",
         "Clave-Segura 1",
         "scrypt$16384$8$1$" + salt + "$478efae88cd59e8d0e1210ffbefc8d19ca4d38a77b9daa1cb2ab3751da382e3f"},
        {"scrypt N=32768 r=1 p=1, the largest N that r=1 allows",
         "Clave-Segura 1",
         "scrypt$32768$1$1$" + salt + "$987cd5bf91fe4c0cc7f860b6ddfb807976276a74e7c7b3df0b2d4c99195a4c4c"},
        {"scrypt with a 16-byte result",
         "Clave-Segura 1",
         "scrypt$16$1$1$" + salt + "$543c6ef4d038f4272ed4bc5a54518b1b"},
        {"pbkdf2 1000 iterations",
         "Clave-Segura 1",
         "pbkdf2_sha256$1000$" + salt + "$1862a09def87cfda57c989d8f8c8412aff7b438b2b0861e7241a7c16297e72d7"},
        {"pbkdf2 one iteration, UTF-8 password",
         "Contraseña#2026",
         "pbkdf2_sha256$1$" + salt + "$e0330a4e35ecee5418595975bd92c2b1b228aba4ca059d71b3907e650c489f47"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(verify_password(c.password, c.stored));
        EXPECT_FALSE(verify_password(std::string(c.password) + "x", c.stored));
    }
    EXPECT_FALSE(is_current_password_hash(cases[5].stored));
    EXPECT_TRUE(is_current_password_hash(cases[0].stored));
}

TEST(PasswordHashTest, RefusesMalformedOrUnboundedHashesWithoutWork)
{
    const std::string salt = kSalt;
    const std::string result = "543c6ef4d038f4272ed4bc5a54518b1b6f6be64642918ca523552ffdc4f5e5cf";
    const std::string cases[] = {
        "",
        "scrypt$16$1$1$" + salt,                       // missing field
        "scrypt$16$1$1$" + salt + "$" + result + "$x", // extra field
        "scrypt$16$1$x$" + salt + "$" + result,
        "scrypt$16$1$1$0g$" + result,
        "scrypt$16$1$1$" + salt + "$543",
        "scrypt$16$1$1$" + salt + "$" + std::string(result.size(), 'A'),
        "scrypt$15$1$1$" + salt + "$" + result,       // N not a power of two
        "scrypt$2097152$1$1$" + salt + "$" + result,  // N above 2^20
        "scrypt$16$33$1$" + salt + "$" + result,      // r above 32
        "scrypt$16$1$17$" + salt + "$" + result,      // p above 16
        "scrypt$1048576$8$1$" + salt + "$" + result,  // 1 GiB of memory
        "scrypt$1048576$1$16$" + salt + "$" + result, // within each bound, but N must stay below 2^(16 r)
        "scrypt$65536$1$1$" + salt + "$" + result,    // N = 2^16 with r = 1
        "scrypt$16$1$1$" + salt + "$" + std::string(4000, 'a'),
        "pbkdf2_sha256$10000001$" + salt + "$" + result,
        "pbkdf2_sha256$0$" + salt + "$" + result,
        "pbkdf2_sha256$1000$" + salt,
        "bcrypt$16$1$1$" + salt + "$" + result,
        "SCRYPT$16$1$1$" + salt + "$" + result,
    };
    for (const auto& stored : cases) {
        SCOPED_TRACE(stored.substr(0, 60));
        EXPECT_FALSE(verify_password("Clave-Segura 1", stored));
    }
}

TEST(PasswordHashTest, NewHashesHaveTheStoredFormAndVerify)
{
    const std::string stored = hash_password("Clave-Segura 1");
    EXPECT_TRUE(std::regex_match(stored, std::regex("scrypt\\$16384\\$8\\$1\\$[0-9a-f]{32}\\$[0-9a-f]{64}")));
    EXPECT_TRUE(verify_password("Clave-Segura 1", stored));

    const std::string cheap = hash_password("Clave-Segura 1", {16, 1, 1});
    EXPECT_TRUE(std::regex_match(cheap, std::regex("scrypt\\$16\\$1\\$1\\$[0-9a-f]{32}\\$[0-9a-f]{64}")));
    EXPECT_NE(cheap.substr(14, 32), hash_password("Clave-Segura 1", {16, 1, 1}).substr(14, 32)) << "fresh salt";
    EXPECT_FALSE(verify_password("clave-segura 1", cheap));
}

} // namespace
} // namespace velmora::domain
