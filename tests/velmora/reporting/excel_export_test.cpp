/*
 * Writes workbooks with export_rows_to_excel, takes single XML members out of the resulting zip
 * archive and searches their text. That covers header rows, merged cells, widths, styles, sheet
 * names, repaired texts and numbers under a locale with a decimal comma. The searched fragments
 * include the order in which attributes are written, so a change in the library's XML output can
 * break them without any change in the workbook's meaning. One test makes the export fail and
 * checks that the earlier file survives.
 */
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QXmlStreamReader>

#include "decimal_text.h"
#include "scoped_locale.h"
#include "temp_dir.h"
#include "velmora/domain/errors.h"
#include "velmora/reporting/spreadsheet_export.h"
#include "xlsx_reader.h"

namespace velmora::reporting {
namespace {

// A missing member is reported and then read as an empty text. The report matters: checks that
// something is absent would otherwise pass on that empty text.
std::string member(const std::filesystem::path& archive, const std::string& name)
{
    const auto text = test::read_zip_member(archive, name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or("");
}

/// Empty when the document is well-formed XML, else the parser's complaint.
std::string xml_error(const std::string& xml)
{
    QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
    // atEnd is also true once an error has occurred, so the loop stops at the first one.
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return reader.hasError() ? reader.errorString().toStdString() : std::string();
}

/// Stored column widths by 1-based column number.
std::map<int, double> column_widths(const std::string& sheet_xml)
{
    std::map<int, double> widths;
    const std::regex col(R"re(<col min="(\d+)" max="(\d+)" width="([0-9.]+)")re");
    for (auto it = std::sregex_iterator(sheet_xml.begin(), sheet_xml.end(), col); it != std::sregex_iterator(); ++it) {
        // One col element may cover a range: min 2 and max 3 give the same width to columns 2 and
        // 3.
        for (int c = std::stoi((*it)[1]); c <= std::stoi((*it)[2]); ++c) {
            // std::stod would follow the process locale, and one test runs under a decimal comma.
            // A width written with a comma does not match the pattern at all and is simply missing
            // from the map.
            widths[c] = test::decimal_value((*it)[3].str());
        }
    }
    return widths;
}

std::string style_of(const std::string& sheet_xml, const std::string& cell)
{
    std::smatch match;
    const std::regex pattern("<c r=\"" + cell + "\" s=\"(\\d+)\"");
    // A missing cell gives \"none\", so two missing cells would count as equal; the check that D3
    // and D4 differ rules that out.
    return std::regex_search(sheet_xml, match, pattern) ? match[1].str() : std::string("none");
}

class ExcelExportTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;
};

TEST_F(ExcelExportTest, GroupedHeaderFormatsWidthsFrozenRowsAndFilter)
{
    const std::vector<std::string> columns = {"Jornada", "Extra diaria", "Valor base", "Nota", "Observacion"};
    const std::string long_note(60, 'x');
    std::vector<SpreadsheetRow> rows;
    for (int day = 1; day <= 3; ++day) {
        rows.push_back({{"Jornada", domain::LocalDate{2025, 3, day}},
                        {"Extra diaria", CellDuration{2000 * 60}},
                        {"Valor base", 1234.5},
                        {"Nota", long_note},
                        {"Observacion", std::string("=1+1")}});
    }
    // The first number is a column counted from 0 and the second a span, so {1, 2} covers B and C.
    // The third group starts beyond the five columns and the fourth starts at C, which the first
    // already covers. The spaces round the first title must be trimmed.
    const std::vector<HeaderGroup> groups = {
        {1, 2, "  Rec. extra dom/fest nocturna ", {"Tiempo"}},
        {4, 1, "Obs", {}},
        {9, 2, "fuera de rango", {}},
        {2, 2, "solapado", {}},
    };
    const auto path = m_dir.path() / "libro.xlsx";
    export_rows_to_excel(rows, path, "Asistencia", columns, groups);

    const std::string sheet = member(path, "xl/worksheets/sheet1.xml");
    // Groups make the header two rows high: the freeze starts at row 3, and the filter runs from
    // row 2 to row 5, the last of three data rows.
    EXPECT_NE(sheet.find(R"(ySplit="2" topLeftCell="A3")"), std::string::npos);
    EXPECT_NE(sheet.find(R"(state="frozen")"), std::string::npos);
    EXPECT_NE(sheet.find(R"(<autoFilter ref="A2:E5"/>)"), std::string::npos);
    EXPECT_NE(sheet.find(R"(<mergeCell ref="B1:C1"/>)"), std::string::npos);
    EXPECT_EQ(sheet.find("<mergeCell ref=\"C1"), std::string::npos) << "overlapping group must be skipped";
    EXPECT_EQ(sheet.find("solapado"), std::string::npos);
    EXPECT_NE(sheet.find(">Rec. extra dom/fest nocturna<"), std::string::npos);
    EXPECT_NE(sheet.find(">Tiempo<"), std::string::npos);
    // 2000 minutes are 120,000 seconds, and divided by 86,400 that is 1.3888... days. The closing
    // tag is left out of the search so the last digits may differ.
    EXPECT_NE(sheet.find("<v>1.38888888888888"), std::string::npos) << "2000 minutes as a fraction of days";
    EXPECT_NE(sheet.find(">'=1+1<"), std::string::npos);
    EXPECT_NE(sheet.find(R"(<row r="1" ht="24")"), std::string::npos);
    EXPECT_NE(sheet.find(R"(<row r="2" ht="22")"), std::string::npos);

    // Character widths plus 2, kept between 11 and 48 (the library adds its own fraction for the cell padding).
    const auto widths = column_widths(sheet);
    // Column 1 is a 10 character date plus 2. Column 2 takes the 28 character group title plus 2.
    // The note's 60 characters are cut to 48. \"Observacion\" alone would give 13, so the 11 in
    // column 5 shows that the group title \"Obs\" is measured instead.
    ASSERT_EQ(widths.size(), 5u);
    EXPECT_EQ(static_cast<int>(widths.at(1)), 12);
    EXPECT_EQ(static_cast<int>(widths.at(2)), 30);
    EXPECT_EQ(static_cast<int>(widths.at(4)), 48);
    EXPECT_EQ(static_cast<int>(widths.at(5)), 11);

    // Every second data row is shaded: rows 3 and 5 share a style, row 4 differs.
    EXPECT_EQ(style_of(sheet, "D3"), style_of(sheet, "D5"));
    EXPECT_NE(style_of(sheet, "D3"), style_of(sheet, "D4"));

    const std::string styles = member(path, "xl/styles.xml");
    // The [h] in brackets counts hours past a day, so 2000 minutes show as 33h 20m. The quotes
    // appear escaped because this is XML text. Finding a code or colour here proves that it is
    // defined, not which cells use it.
    for (const char* code : {R"(formatCode="[h]&quot;h &quot;mm&quot;m&quot;")",
                             R"(formatCode="&quot;$&quot;#,##0.00")",
                             R"(formatCode="yyyy-mm-dd")",
                             "FFF9FBFF",
                             "FFE9EFFA",
                             "FFF3F6FC",
                             "FF2F3F5F",
                             "FFD9E2F1",
                             "FFE8EEF8"}) {
        SCOPED_TRACE(code);
        EXPECT_NE(styles.find(code), std::string::npos);
    }
}

TEST_F(ExcelExportTest, PlainHeaderAndExtraSheets)
{
    // The folder \"nuevo\" does not exist yet, so the export has to create it.
    const auto path = m_dir.path() / "nuevo" / "marcaciones.xlsx";
    // With no sheet name set, this sheet takes its title as its name. The second one has neither
    // and is expected as \"Hoja\".
    ExtraSheet by_title;
    by_title.title = "Resumen";
    by_title.rows = {{{"Base", 10.0}}};
    ExtraSheet unnamed;
    unnamed.columns = std::vector<std::string>{};
    export_rows_to_excel({}, path, "Marcaciones", std::vector<std::string>{"ID", "@Tipo"}, {}, {by_title, unnamed});

    const std::string workbook = member(path, "xl/workbook.xml");
    const auto first = workbook.find(R"(name="Marcaciones")");
    const auto second = workbook.find(R"(name="Resumen")");
    const auto third = workbook.find(R"(name="Hoja")");
    // These stop the test if a name is missing, since npos is the largest position and would make
    // the order checks below misleading.
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);

    const std::string sheet = member(path, "xl/worksheets/sheet1.xml");
    // Without groups the header is one row, and without data rows the filter covers just that row.
    EXPECT_NE(sheet.find(R"(ySplit="1" topLeftCell="A2")"), std::string::npos);
    EXPECT_NE(sheet.find(R"(<autoFilter ref="A1:B1"/>)"), std::string::npos);
    EXPECT_NE(sheet.find(">'@Tipo<"), std::string::npos);
    EXPECT_EQ(sheet.find("mergeCell"), std::string::npos);

    const std::string empty_sheet = member(path, "xl/worksheets/sheet3.xml");
    // The space after \"<c\" keeps elements such as \"<cols\" from matching.
    EXPECT_EQ(empty_sheet.find("<c "), std::string::npos);
    EXPECT_EQ(empty_sheet.find("autoFilter"), std::string::npos);
}

TEST_F(ExcelExportTest, TextsXmlCannotHoldAreReplacedSoTheWorkbookStaysWellFormed)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case
    {
        const char* name;
        std::string text;
        std::string written;
    };
    // XML 1.0 allows tab and line ends but no other control below the space, while DEL is allowed
    // and stays. The NUL case passes the length 13 (5 + 1 + 7), since the text would otherwise end
    // at the NUL. The 'b' is added separately because it would be read as part of the hex escape
    // before it.
    const Case cases[] = {
        {"broken UTF-8", "caf\xC3\x28 \xFF\xFE", "caf" + replacement + "( " + replacement + replacement},
        {"controls but DEL", std::string("a\x01\x1F\x7F") + 'b', "a" + replacement + replacement + "\x7F" + 'b'},
        {"NUL keeps what follows", std::string("antes\0despues", 13), "antes" + replacement + "despues"},
        {"non-characters", "x\xEF\xBF\xBEy\xEF\xBF\xBFz", "x" + replacement + "y" + replacement + "z"},
        {"surrogate half", "s\xED\xA0\x80", "s" + replacement + replacement + replacement},
        {"tab and line ends stay", "a\tb\nc", "a\tb\nc"},
    };
    std::vector<SpreadsheetRow> rows;
    std::vector<std::string> columns;
    // Each text serves both as a column label and as the cell in its own row, so headers and cells
    // are repaired alike.
    for (const auto& c : cases) {
        columns.push_back(c.text);
        rows.push_back({{c.text, c.text}});
    }
    // Group titles, subheaders and sheet names get bad bytes too. The names end up outside the
    // sheets, which is why the workbook and app members are parsed as well.
    const std::vector<HeaderGroup> groups = {{0, 2, "Grupo\x02", {"Sub\xFF"}}};
    ExtraSheet extra;
    extra.sheet_name = "Extra\x03\xFF";
    extra.rows = {{{"Nota\x04", std::string("v\x05")}}};
    const auto path = m_dir.path() / "control.xlsx";
    export_rows_to_excel(rows, path, "Hoja\xFE", columns, groups, {extra});

    for (const char* name :
         {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/workbook.xml", "docProps/app.xml"}) {
        SCOPED_TRACE(name);
        const std::string xml = member(path, name);
        EXPECT_EQ(xml_error(xml), "");
    }
    const std::string sheet = member(path, "xl/worksheets/sheet1.xml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The angle brackets on both sides require the text to be an element's whole content, so a
        // leftover byte would not match.
        EXPECT_NE(sheet.find(">" + c.written + "<"), std::string::npos);
    }
    EXPECT_NE(sheet.find(">Grupo" + replacement + "<"), std::string::npos);
    EXPECT_NE(sheet.find(">Sub" + replacement + "<"), std::string::npos);
    EXPECT_NE(member(path, "xl/workbook.xml").find("name=\"Hoja" + replacement + "\""), std::string::npos);
}

TEST_F(ExcelExportTest, FailureLeavesTheExistingTargetAndNoStagingFile)
{
    const auto path = m_dir.path() / "libro.xlsx";
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the export starts.
        std::ofstream(path) << "anterior";
    }
    // Excel does not allow a slash in a sheet name, which makes this a simple way to force a
    // failure.
    EXPECT_THROW(export_rows_to_excel({}, path, "mala/hoja", std::vector<std::string>{"A"}), domain::ValueError);
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "anterior");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// The workbook's numbers are XML text with a decimal point, whatever the decimal mark of the desktop's locale.
TEST_F(ExcelExportTest, NumbersAndWidthsKeepTheirDecimalPointUnderADecimalCommaLocale)
{
    const test::ScopedProcessLocale colombian;
    // If the comma locale were not active, the checks below would pass without proving anything,
    // so the test stops here.
    ASSERT_EQ(test::ScopedProcessLocale::decimal_point(), ",");
    const auto path = m_dir.path() / "coma.xlsx";
    export_rows_to_excel({{{"Valor base", 1234.5}, {"Trabajado", CellDuration{2000 * 60}}}}, path, "Asistencia");

    const std::string sheet = member(path, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<v>1234.5</v>"), std::string::npos);
    EXPECT_NE(sheet.find("<v>1.38888888888888"), std::string::npos);
    const auto widths = column_widths(sheet);
    EXPECT_EQ(widths.size(), 2U) << "every width reads as a decimal with a point";
    // None of the labels or values contains a comma, so one found anywhere in the sheet would come
    // from a number.
    EXPECT_EQ(sheet.find(','), std::string::npos) << sheet;
}

} // namespace
} // namespace velmora::reporting
