/*
 * Checks the guard that puts an apostrophe before text a spreadsheet could read as a formula, and
 * the plain printing of typed cell values. The guard is tried on bare strings and, in the first
 * two tests, on cell values, where text is prefixed but numbers, dates, durations and booleans are
 * not. The later tests vary what stands before the sign: characters that show nothing are looked
 * past, while a visible character ends the search.
 */
#include "velmora/reporting/spreadsheet_cell.h"

#include <gtest/gtest.h>

namespace velmora::reporting {
namespace {

TEST(SpreadsheetCellTest, GuardPrefixesFormulaLikeTextOnly)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string expected;
    };
    // A leading tab, carriage return or line feed is guarded even with no formula sign after it,
    // while leading spaces count only when a sign follows. The apostrophe goes before the whole
    // input, so the original spacing survives behind it.
    const Case cases[] = {
        {"equals", "=SUM(A1:A3)", "'=SUM(A1:A3)"},
        {"plus", "+57 300", "'+57 300"},
        {"minus", "-1", "'-1"},
        {"at", "@cmd", "'@cmd"},
        {"after spaces keeps the spaces", "  =1+1", "'  =1+1"},
        {"after a no-break space", "\xC2\xA0=1", "'\xC2\xA0=1"},
        {"tab", "\tnota", "'\tnota"},
        {"carriage return", "\rnota", "'\rnota"},
        {"line feed", "\nnota", "'\nnota"},
        {"marker further on", "a=b+c-d@e", "a=b+c-d@e"},
        {"plain", "Ana Pérez", "Ana Pérez"},
        {"empty", "", ""},
        {"blank only", "   ", "   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize_spreadsheet_text(c.input), c.expected);
        // std::get throws if the result holds another type, so this also checks that guarded text
        // stays text.
        EXPECT_EQ(std::get<std::string>(sanitize_spreadsheet_cell(CellValue{c.input})), c.expected);
    }
}

TEST(SpreadsheetCellTest, TypedValuesPassTheGuardUnchangedAndPrintPlainly)
{
    struct Case
    {
        const char* name;
        CellValue value;
        std::string text;
    };
    // The integer -5 stays as it is although the text "-1" is guarded above, because the guard
    // acts on strings. Durations are in seconds and split into whole days rounded down plus a
    // remainder from 0 to under 24 hours: 120000 is 86400 + 33600, so 1 day and 9:20:00, and -3600
    // is -86400 + 82800, so -1 day and 23:00:00.
    const Case cases[] = {
        {"negative integer", std::int64_t{-5}, "-5"},
        {"real", 2.5, "2.5"},
        {"integral real", 3.0, "3.0"},
        {"date", domain::LocalDate{2025, 3, 9}, "2025-03-09"},
        {"date-time", domain::LocalDateTime{{2025, 3, 9}, 8, 5, 0, 0}, "2025-03-09 08:05:00"},
        {"short duration", CellDuration{5400}, "1:30:00"},
        {"duration beyond a day", CellDuration{2000 * 60}, "1 day, 9:20:00"},
        {"negative duration", CellDuration{-3600}, "-1 day, 23:00:00"},
        {"missing", std::monostate{}, ""},
        {"boolean", true, "True"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize_spreadsheet_cell(c.value), c.value);
        EXPECT_EQ(cell_text(c.value), c.text);
    }
}

// Signs a reader takes for the start of a formula although the first character is not one of the four: behind
// characters that show as nothing, or in their full-width and small forms.
TEST(SpreadsheetCellTest, GuardLooksThroughInvisibleLeadsAndWideFormulaSigns)
{
    struct Case
    {
        const char* name;
        std::string input;
        bool guarded;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: without
    // the break, the 1 after \x9D would become part of the escape. The byte 0xFF cannot occur in
    // UTF-8; it stops the search, so the equals sign behind it is not reached.
    const Case cases[] = {
        {"full-width equals", "\xEF\xBC\x9D" "1+1", true},
        {"full-width plus", "\xEF\xBC\x8B" "57", true},
        {"full-width minus", "\xEF\xBC\x8D" "5", true},
        {"full-width at", "\xEF\xBC\xA0" "cmd", true},
        {"small equals", "\xEF\xB9\xA6" "1", true},
        {"byte order mark", "\xEF\xBB\xBF=1+1", true},
        {"zero-width space", "\xE2\x80\x8B=1+1", true},
        {"word joiner after blanks", "  \xE2\x81\xA0+1", true},
        {"direction override", "\xE2\x80\xAE-1", true},
        {"soft hyphen", "\xC2\xAD@x", true},
        {"control", "\x01=1", true},
        {"byte order mark before text", "\xEF\xBB\xBFnota", false},
        {"full-width sign further on", "a\xEF\xBC\x9D" "b", false},
        {"invisible only", "\xE2\x80\x8B\xEF\xBB\xBF", false},
        {"malformed byte first", "\xFF=1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The invisible lead is kept, not stripped: a guarded result is the input byte for byte
        // behind one apostrophe.
        EXPECT_EQ(sanitize_spreadsheet_text(c.input), c.guarded ? "'" + c.input : c.input);
    }
}

// Leads that show as nothing although no list of invisible characters names them: each before each formula sign,
// alone and together, is looked past; the same leads before ordinary text change nothing.
TEST(SpreadsheetCellTest, GuardLooksPastEveryLeadThatShowsNothingByItsClass)
{
    struct Lead
    {
        const char* name;
        std::string text;
    };
    const Lead leads[] = {
        {"Hangul filler U+3164", "\xE3\x85\xA4"},
        {"half-width Hangul filler U+FFA0", "\xEF\xBE\xA0"},
        {"blank braille pattern U+2800", "\xE2\xA0\x80"},
        {"combining acute accent U+0301", "\xCC\x81"},
        {"enclosing circle U+20DD", "\xE2\x83\x9D"},
        {"variation selector U+FE0F", "\xEF\xB8\x8F"},
        {"tag space U+E0020", "\xF3\xA0\x80\xA0"},
        {"Mongolian vowel separator U+180E", "\xE1\xA0\x8E"},
        {"ideographic space U+3000", "\xE3\x80\x80"},
        {"line separator U+2028", "\xE2\x80\xA8"},
        {"several together", "\xE3\x85\xA4\xE2\xA0\x80\xCC\x81\xEF\xB8\x8F\xF3\xA0\x80\xA0 "},
    };
    const char* const signs[] = {"=", "+", "-", "@", "\xEF\xBC\x9D", "\xEF\xB9\xA2"};
    for (const auto& lead : leads) {
        SCOPED_TRACE(lead.name);
        // Eleven leads before six signs make 66 formulas, and the nested traces name the pair that
        // fails.
        for (const char* sign : signs) {
            SCOPED_TRACE(sign);
            const std::string formula = lead.text + sign + "HYPERLINK(\"http://x\")";
            EXPECT_EQ(sanitize_spreadsheet_text(formula), "'" + formula);
        }
        // In the last of these the digit 1 is the first visible character, so the equals sign
        // after it no longer starts the text.
        for (const std::string& plain : {lead.text + "Ana Pérez", lead.text, lead.text + "1=1"}) {
            EXPECT_EQ(sanitize_spreadsheet_text(plain), plain);
        }
    }
    // Visible characters stop the search: letters with their marks, symbols, other braille patterns.
    for (const std::string plain : {"e\xCC\x81=1", "\xE2\xA0\x81=1", "\xE2\x98\x85=1", "\xE4\xB8\xAD=1"}) {
        SCOPED_TRACE(plain);
        // The accent that was looked past as a lead above does not matter here, since the letter e
        // before it has already ended the search.
        EXPECT_EQ(sanitize_spreadsheet_text(plain), plain);
    }
}

} // namespace
} // namespace velmora::reporting
