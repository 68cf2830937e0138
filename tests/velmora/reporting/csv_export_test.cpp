#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/reporting/spreadsheet_export.h"

namespace velmora::reporting {
namespace {

std::string read_all(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::size_t count_entries(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

TEST(CsvExportTest, QuotesMinimallyGuardsCellsAndEndsRecordsWithCrLf)
{
    test::TempDir dir;
    const std::vector<SpreadsheetRow> rows = {
        {{"Nombre", std::string("Ana, \"la jefa\"")}, {"Minutos", std::int64_t{480}}},
        {{"Nota", std::string("linea 1\nlinea 2")}, {"Nombre", std::string("=HYPERLINK(\"x\")")}},
        {{"Nombre", std::string("Luis")}, {"Minutos", 7.5}, {"Nota", std::string("a=b")}},
    };
    const auto target = dir.path() / "sub" / "folder" / "out.csv";
    const auto written = export_rows_to_csv(rows, target);
    EXPECT_EQ(written, std::filesystem::weakly_canonical(target));
    // Columns in order of first appearance; missing values are empty fields.
    EXPECT_EQ(read_all(target),
              "Nombre,Minutos,Nota\r\n"
              "\"Ana, \"\"la jefa\"\"\",480,\r\n"
              "\"'=HYPERLINK(\"\"x\"\")\",,\"linea 1\nlinea 2\"\r\n"
              "Luis,7.5,a=b\r\n");
    // Nothing but the target is left in the folder.
    EXPECT_EQ(count_entries(target.parent_path()), 1u);
}

TEST(CsvExportTest, MalformedUtf8IsWrittenAsReplacementCharacters)
{
    test::TempDir dir;
    const std::vector<SpreadsheetRow> rows = {
        {{"Obs\xFF", std::string("caf\xC3\x28 \xFF\xFE")}, {"Nota", std::string("\xED\xA0\x80|\xC3\xB1|\t")}},
    };
    const auto path = dir.path() / "texto.csv";
    export_rows_to_csv(rows, path);
    const std::string content = read_all(path);
    EXPECT_TRUE(domain::is_valid_utf8(content));
    EXPECT_EQ(content,
              "Obs\xEF\xBF\xBD,Nota\r\n"
              "caf\xEF\xBF\xBD( \xEF\xBF\xBD\xEF\xBF\xBD,\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xC3\xB1|\t\r\n");
}

TEST(CsvExportTest, EmptyColumnListsAndEmptyRows)
{
    test::TempDir dir;
    struct Case
    {
        const char* name;
        std::vector<SpreadsheetRow> rows;
        std::optional<std::vector<std::string>> columns;
        std::string expected;
    };
    const Case cases[] = {
        {"no rows and no columns", {}, std::nullopt, ""},
        {"explicit empty column list", {{{"A", std::int64_t{1}}}}, std::vector<std::string>{}, ""},
        {"columns without rows", {}, std::vector<std::string>{"A", "-B"}, "A,'-B\r\n"},
        {"one empty field stays distinguishable", {{{"A", std::string()}}}, std::nullopt, "A\r\n\"\"\r\n"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / ("case" + std::to_string(index++) + ".csv");
        export_rows_to_csv(c.rows, path, c.columns);
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(read_all(path), c.expected);
    }
}

TEST(CsvExportTest, RefusesPathsThatNameNoFileAndKeepsTheTargetOnFailure)
{
    test::TempDir dir;
    EXPECT_THROW(export_rows_to_csv({}, dir.path(), std::vector<std::string>{"A"}), domain::ValueError);
    EXPECT_THROW(export_rows_to_csv({}, "", std::vector<std::string>{"A"}), domain::ValueError);

    // Through a symbolic link the file lands where the link points.
    const auto real = dir.path() / "real";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, dir.path() / "link");
    const auto written = export_rows_to_csv({}, dir.path() / "link" / "x.csv", std::vector<std::string>{"A"});
    EXPECT_EQ(written, std::filesystem::canonical(real) / "x.csv");
    EXPECT_EQ(read_all(real / "x.csv"), "A\r\n");
}

} // namespace
} // namespace velmora::reporting
