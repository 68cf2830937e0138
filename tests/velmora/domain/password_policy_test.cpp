#include "velmora/domain/password_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr const char* kLength = "La contraseña debe tener al menos 8 caracteres";
constexpr const char* kCommon = "La contraseña elegida es demasiado común";
constexpr const char* kName = "La contraseña no debe contener el nombre de usuario";
constexpr const char* kGroups = "Use al menos tres grupos: minúsculas, mayúsculas, números o símbolos";

TEST(PasswordPolicyTest, GivesTheFirstRuleBroken)
{
    struct Case
    {
        const char* name;
        const char* password;
        const char* username;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        {"seven characters lacking groups too", "abcdefg", "", kLength},
        {"seven characters counted as code points", "Ñandú1!", "", kLength},
        {"eight characters with accents", "Ñandú12!", "", nullptr},
        {"common password in capitals", "PASSWORD", "", kCommon},
        {"common word with accent", "Contraseña", "", kCommon},
        {"digit run", "123456789", "", kCommon},
        {"user name in capitals plus digits", "ANA.PEREZ12", " Ana.Perez ", kName},
        {"user name inside, case-folded", "xxStraßeYY9", "STRASSE", kName},
        {"rule three ignores a two-letter name", "AbAb1234", "ab", nullptr},
        {"lower and digits only", "abcd1234", "", kGroups},
        {"one blank adds the symbol group", "abcd 1234", "", nullptr},
        {"upper, lower and symbol", "Abcdefg!", "", nullptr},
        {"letters without digits or symbols", "AbcdEfgh", "", kGroups},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = password_validation_error(c.password, c.username);
        if (c.message == nullptr) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_NO_THROW(validate_password(c.password, c.username));
        } else {
            EXPECT_EQ(error.value_or("accepted"), c.message);
            EXPECT_THAT([&] { validate_password(c.password, c.username); },
                        ThrowsMessage<ValueError>(StrEq(c.message)));
        }
    }
    EXPECT_EQ(password_length_hint(), "Mínimo 8 caracteres");
}

} // namespace
} // namespace velmora::domain
