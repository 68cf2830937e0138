/*
 * Pins two pure functions that turn typed enrolment codes into lookup keys. One table drives
 * normalisation through accepted and refused texts, and the hash is held to a fixed digest
 * computed outside this program.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "velmora/central_link/mobile_directory.h"
#include "velmora/domain/errors.h"

namespace velmora::central_link {
namespace {

TEST(EnrolmentCodesTest, CodesNormaliseToUpperCaseLettersDigitsAndSingleDashes)
{
    struct Case
    {
        const char* text;
        const char* normalised; // refused with the label's text when null
    };
    // Length is judged after cleaning: "a-b-c" passes with 5 characters, dashes included, while
    // "abc" has 3. Forty digits pass and 41 are refused. Upper-casing turns ß into SS, but
    // accented letters act as separators, so "ñandú01" loses its leading dash and becomes AND-01.
    const Case cases[] = {
        {"acme norte", "ACME-NORTE"},
        {"  --a.b__c   d--  ", "A-B-C-D"},
        {"straße 12", "STRASSE-12"},
        {"ñandú01", "AND-01"},
        {"abcd", "ABCD"},
        {"1234567890123456789012345678901234567890", "1234567890123456789012345678901234567890"},
        {"abc", nullptr},
        {"a-b-c", "A-B-C"},
        {"éé", nullptr},
        {"12345678901234567890123456789012345678901", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.normalised != nullptr) {
            EXPECT_EQ(normalize_mobile_code(c.text, kCompanyCodeLabel), c.normalised);
        } else {
            EXPECT_EQ(
                test::message_of<domain::ValueError>([&] { (void)normalize_mobile_code(c.text, kCompanyCodeLabel); }),
                "El identificador de empresa debe tener entre 4 y 40 letras, numeros o guiones");
        }
    }
    EXPECT_EQ(test::message_of<domain::ValueError>([] { (void)normalize_mobile_code("E-1", kEmployeeCodeLabel); }),
              "El identificador personal debe tener entre 4 y 40 letras, numeros o guiones");
}

TEST(EnrolmentCodesTest, TheLookupHashIsTheHexDigestOfCompanyNulEmployee)
{
    // Independent vector: hashlib.sha256(b"ACME-NORTE\x00EMP-7").hexdigest().
    EXPECT_EQ(mobile_lookup_hash("ACME-NORTE", "EMP-7"),
              "dd938ce23a4b8c4185ad2bc0e5ac79fe092bd16e029de500f931423df9460bcb");
    // Without the NUL between the parts, both pairs would join to ACME-NORTEEMP-7 and share one
    // hash.
    EXPECT_NE(mobile_lookup_hash("ACME-NORTE", "EMP-7"), mobile_lookup_hash("ACME-NORTEEMP-7", ""));
}

} // namespace
} // namespace velmora::central_link
