#include "velmora/domain/text.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scoped_locale.h"
#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(TextTest, NormalizeSearchTextFoldsDecomposesAndCollapses)
{
    struct Case
    {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"  José   Pérez ", "jose perez"},
        {"ÑANDÚ", "nandu"},
        {"Straße", "strasse"},
        // Full-width letters, a tab and a line end.
        {"\xEF\xBC\xAD\x61\x72\xC3\xAD\x61\tL\xC3\xB3pez\n", "maria lopez"},
        {"Ann\xC3\xA9\xC2\xA0\xE2\x80\x83\x1F"
         "e\xEF\xAC\x81n",
         "anne efin"},                                            // NBSP, em space, U+001F, fi ligature
        {"\xCE\x8A\xCE\xA3\xCE\xA3", "\xCE\xB9\xCF\x83\xCF\x83"}, // Greek: folded sigma, no tonos
        {"e\xCC\x81\xCC\xA3", "e"},                               // stacked combining marks
        {"   ", ""},
        {"", ""},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"}, // a malformed byte becomes U+FFFD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalize_search_text(c.input), c.expected);
    }
}

TEST(TextTest, CodePointHelpersNeverSplitCharacters)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string trimmed;
        std::size_t length;
        std::string first_two;
    };
    const Case cases[] = {
        {"ascii", "  ab c \t", "ab c", 8, "  "},
        {"accents and NBSP", "\xC2\xA0\xC3\xB1o\xC3\xB1o\xE3\x80\x80", "\xC3\xB1o\xC3\xB1o", 6, "\xC2\xA0\xC3\xB1"},
        {"astral",
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x81x",
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x81x",
         3,
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x81"},
        {"malformed bytes count one each", "\xFF\xC3 a", "\xFF\xC3 a", 4, "\xFF\xC3"},
        {"truncated sequence", "a\xE2\x82", "a\xE2\x82", 3, "a\xE2"},
        {"empty", "", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim(c.input), c.trimmed);
        EXPECT_EQ(code_point_length(c.input), c.length);
        EXPECT_EQ(cut_code_points(c.input, 2), c.first_two);
        EXPECT_EQ(cut_code_points(c.input, 100), c.input);
    }
    EXPECT_TRUE(is_valid_utf8("a\xC3\xB1\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
}

TEST(TextTest, CaseChanges)
{
    EXPECT_EQ(to_lower("\xC3\x91"
                       "AND\xC3\x9A \xC4\xB0I \xCE\x9F\xCE\xA3"),
              "\xC3\xB1"
              "and\xC3\xBA i\xCC\x87i \xCE\xBF\xCF\x82");
    EXPECT_EQ(to_lower_ascii("ÁbC-1"), "Ábc-1");
    EXPECT_EQ(to_upper_ascii("ábc-1"), "áBC-1");

    struct Case
    {
        const char* input;
        const char* upper;
    };
    const Case upper_cases[] = {
        {"sincronización", "SINCRONIZACIÓN"},
        {"año ñandú", "AÑO ÑANDÚ"},
        {"straße", "STRASSE"},
        {"istanbul", "ISTANBUL"}, // root locale: no dotted capital I
        {"\xEF\xAC\x81n", "FIN"}, // the fi ligature expands
        {"retry_pending", "RETRY_PENDING"},
        {"a\xFF", "A\xEF\xBF\xBD"},
    };
    for (const auto& c : upper_cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(to_upper(c.input), c.upper);
    }
}

TEST(TextTest, CleanTextIsWellFormedUtf8WithoutNul)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool clean;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"accents, tab and line end", "Llegó\ttarde\n", true},
        {"astral", "\xF0\x9F\x98\x80", true},
        {"control characters other than NUL", "a\x01\x1F\x7F", true},
        {"broken sequence and stray bytes", std::string("caf\xC3\x28 \xFF\xFE"), false},
        {"embedded NUL", std::string("antes\0despues", 13), false},
        {"trailing NUL", std::string("a\0", 2), false},
        {"surrogate half", "\xED\xA0\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"truncated", "a\xE2\x82", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_clean_text(c.text), c.clean);
        if (c.clean) {
            EXPECT_NO_THROW(require_clean_text(c.text));
            EXPECT_NO_THROW(require_clean_text(std::optional<std::string>(c.text)));
        } else {
            EXPECT_THAT([&] { require_clean_text(c.text); }, ThrowsMessage<ValueError>(StrEq(INVALID_TEXT_MESSAGE)));
            EXPECT_THROW(require_clean_text(std::optional<std::string>(c.text)), ValueError);
        }
    }
    EXPECT_NO_THROW(require_clean_text(std::optional<std::string>()));
}

// A name from a phone or the central service with a direction control in it shows reversed or out of order; every
// one of them goes, whatever surrounds it, and nothing else does.
TEST(TextTest, NamesLoseTheirBidirectionalControls)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"right-to-left override", "\u202EZEREP ASOJ", "ZEREP ASOJ"},
        {"every embedding and override", "\u202AA\u202BB\u202CC\u202DD\u202EE", "ABCDE"},
        {"isolates", "\u2066Ana\u2069 \u2067Ruiz\u2068\u2069", "Ana Ruiz"},
        {"marks", "\u200EJos\u00E9\u200F\u061C", "Jos\u00E9"},
        {"arabic text keeps its letters", "\u0645\u062D\u0645\u062F\u061C", "\u0645\u062D\u0645\u062F"},
        {"neighbours stay: zero-width joiner, no-break space, bom", "a\u200Db\u00A0c\uFEFF", "a\u200Db\u00A0c\uFEFF"},
        {"malformed bytes are left alone", std::string("Ana\xE2\x80 \xFF\u202E"), std::string("Ana\xE2\x80 \xFF")},
        {"nothing to strip", "Mar\u00EDa P\u00E9rez", "Mar\u00EDa P\u00E9rez"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_bidi_controls(c.text), c.shown);
    }
}

TEST(TextTest, DurationTexts)
{
    struct Case
    {
        std::optional<long long> minutes;
        const char* hm;
        const char* minutes_text;
        const char* remaining;
    };
    const Case cases[] = {
        {125, "2h 05m", "2h 05m (125 min)", "2h 05m (125 min)"},
        {0, "0h 00m", "0h 00m (0 min)", "0h 00m (0 min)"},
        {1500, "25h 00m", "25h 00m (1500 min)", "25h 00m (1500 min)"},
        {-75, "-1h 15m", "-1h 15m (-75 min)", "Exceso 1h 15m (75 min)"},
        {-30, "-0h 30m", "-0h 30m (-30 min)", "Exceso 0h 30m (30 min)"},
        {std::numeric_limits<long long>::min(),
         "-153722867280912930h 08m",
         "-153722867280912930h 08m (-9223372036854775808 min)",
         "Exceso 153722867280912930h 08m (9223372036854775808 min)"},
        {std::nullopt, nullptr, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes_text);
        if (c.minutes) {
            EXPECT_EQ(format_hm(*c.minutes), c.hm);
            EXPECT_EQ(format_minutes(*c.minutes), c.minutes_text);
        }
        EXPECT_EQ(format_minutes(c.minutes), c.minutes_text);
        EXPECT_EQ(format_remaining(c.minutes), c.remaining);
    }
}

// Fixed-point texts are those printf writes: halves, values just off a half, signs, zero, magnitudes from 1e-7 to
// the largest double, and random doubles of every exponent, at 0 to 6 decimals.
TEST(TextTest, FixedDecimalTextsArePrintfTexts)
{
    // printf as the C locale has it: the suite also runs under a decimal-comma locale.
    const test::ScopedProcessLocale c_locale("C");
    const auto printf_text = [](double value, int decimals) {
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
        return std::string(buffer);
    };
    std::vector<double> values = {0.0,     -0.0,    0.125,      0.375,     2.675,
                                  -2.675,  0.5,     1.5,        2.5,       -0.5,
                                  -0.001,  1e-7,    99.995,     1e15,      1e22,
                                  1e300,   -1e300,  123456.785, 0.0049999, 0.005,
                                  1.0 / 3, 2.0 / 3, 1e-300,     5e-324,    std::numeric_limits<double>::max()};
    std::mt19937_64 random(51);
    std::uniform_int_distribution<int> exponent(-12, 18);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    for (int i = 0; i < 2000; ++i) {
        values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    }
    for (const double value : values) {
        for (int decimals = 0; decimals <= 6; ++decimals) {
            EXPECT_EQ(fixed_decimal_text(value, decimals), printf_text(value, decimals)) << value << " " << decimals;
        }
    }
    EXPECT_EQ(fixed_decimal_text(std::numeric_limits<double>::infinity(), 2),
              printf_text(std::numeric_limits<double>::infinity(), 2));
    EXPECT_EQ(percent_text(-1e-9), "0.00");
    EXPECT_EQ(percent_text(0.17505), "17.51");
}

TEST(TextTest, MoneyTexts)
{
    struct Case
    {
        double amount;
        const char* expected;
    };
    const Case cases[] = {
        {1234.567, "$1,234.57"},
        {1234567.891, "$1,234,567.89"},
        {0.0, "$0.00"},
        {-1234.5, "$-1,234.50"},
        {2.675, "$2.67"}, // the stored double is just below the half
        {0.125, "$0.12"}, // an exact half goes to the even cent
        {0.375, "$0.38"},
        {-0.001, "$0.00"},
        {100000.0, "$100,000.00"},
        {1e15, "$1,000,000,000,000,000.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(format_money(c.amount), c.expected);
    }
    EXPECT_THROW(format_money(std::numeric_limits<double>::quiet_NaN()), ValueError);
}

} // namespace
} // namespace velmora::domain
