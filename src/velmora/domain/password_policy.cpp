/*
 * Judges a new password by length, common passwords, user name and character variety, in that
 * order, and stops at the first rule broken. The common-password and name checks compare
 * case-folded ICU strings, while the variety check reads the password as typed, because folding
 * would erase its upper case. One entry point returns the message and the other throws the same
 * message, so the two can't disagree.
 */
#include "velmora/domain/password_policy.h"

#include <array>
#include <string>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/domain/unicode_text.h"

namespace velmora::domain {
namespace {

// Lower-case, each at least eight characters so that the length rule never hides them.
constexpr std::array<std::string_view, 7> kCommonPasswords = {
    "password",
    "contraseña",
    "administrador",
    "qwertyuiop",
    "12345678",
    "123456789",
    "1234567890",
};

icu::UnicodeString case_folded(std::string_view text)
{
    icu::UnicodeString unicode = to_unicode(text);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return unicode;
}

int character_groups(std::string_view password)
{
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool other = false;
    const icu::UnicodeString unicode = to_unicode(password);
    // Steps by whole code points, so a character stored as two UTF-16 units is classified once
    // rather than as two halves.
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        const UChar32 c = unicode.char32At(i);
        if (u_isdigit(c)) {
            digit = true;
        } else if (u_isalpha(c)) {
            // Letters without case (CJK, Arabic, ...) count as neither group, as in the usual Unicode predicates.
            lower = lower || u_islower(c);
            upper = upper || u_isupper(c);
        } else {
            other = true;
        }
    }
    return static_cast<int>(lower) + static_cast<int>(upper) + static_cast<int>(digit) + static_cast<int>(other);
}

} // namespace

std::optional<std::string> password_validation_error(std::string_view password, std::string_view username)
{
    if (code_point_length(password) < static_cast<std::size_t>(MIN_PASSWORD_LENGTH)) {
        return "La contraseña debe tener al menos " + std::to_string(MIN_PASSWORD_LENGTH) + " caracteres";
    }
    const icu::UnicodeString folded = case_folded(password);
    for (const auto common : kCommonPasswords) {
        // Only the password is folded here, so a list entry must already be in folded form or it
        // can never match.
        if (folded == to_unicode(common)) {
            return std::string("La contraseña elegida es demasiado común");
        }
    }
    const icu::UnicodeString name = case_folded(trim(username));
    // The minimum of three code points lets the default empty name skip this rule. With the name
    // "Ana", the password "xANA2024!" folds to "xana2024!" and is refused.
    if (name.countChar32() >= 3 && folded.indexOf(name) >= 0) {
        return std::string("La contraseña no debe contener el nombre de usuario");
    }
    // "Abcdefg1" has lower case, upper case and a digit, so it passes; "abcdefg1" has two groups
    // and fails.
    if (character_groups(password) < 3) {
        return std::string("Use al menos tres grupos: minúsculas, mayúsculas, números o símbolos");
    }
    return std::nullopt;
}

void validate_password(std::string_view password, std::string_view username)
{
    if (auto message = password_validation_error(password, username)) {
        throw ValueError(*message);
    }
}

std::string password_length_hint()
{
    return "Mínimo " + std::to_string(MIN_PASSWORD_LENGTH) + " caracteres";
}

} // namespace velmora::domain
