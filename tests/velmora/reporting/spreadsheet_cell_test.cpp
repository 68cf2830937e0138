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

} // namespace
} // namespace velmora::reporting
