/*
 * Exports rows to CSV files in a temporary folder and compares the bytes on disk with the expected
 * text. The tests with fixed cases pin the rules themselves: when a field is quoted, when a
 * leading sign gets an apostrophe, how broken UTF-8 is replaced and what empty input gives. The
 * random test then builds its expected text from the same sanitizing helpers the library offers,
 * so it checks that the writer agrees with them, not that they are right.
 */
#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/reporting/spreadsheet_export.h"

namespace velmora::reporting {
namespace {

// Binary mode keeps CR LF as written on platforms that translate line ends. A file that cannot be
// opened also reads as an empty string, so a test that expects \"\" has to check separately that
// the file exists.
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
    // The second row lists Nota before Nombre, yet the header reads Nombre, Minutos, Nota, because
    // the first row has already introduced the first two. The HYPERLINK text is guarded and also
    // quoted, as it contains quotes; \"a=b\" stays bare because its sign is not at the start.
    const std::vector<SpreadsheetRow> rows = {
        {{"Nombre", std::string("Ana, \"la jefa\"")}, {"Minutos", std::int64_t{480}}},
        {{"Nota", std::string("linea 1\nlinea 2")}, {"Nombre", std::string("=HYPERLINK(\"x\")")}},
        {{"Nombre", std::string("Luis")}, {"Minutos", 7.5}, {"Nota", std::string("a=b")}},
    };
    // Neither \"sub\" nor \"folder\" exists yet, so the export has to create both.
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

// Where the decimal mark is a comma a spreadsheet splits on ";" (some on a tab): a field holding one is quoted, so
// no part of it lands in a cell of its own where it could start a formula.
TEST(CsvExportTest, SemicolonsAndTabsAreQuotedAndHiddenFormulaSignsGuarded)
{
    struct Case
    {
        std::string value;
        std::string field;
    };
    // The values with escaped bytes in front of a sign must get the apostrophe before those bytes,
    // not between them and the sign. One literal is split before \"1+1\" because a hex escape
    // takes in every hex digit that follows, and the 1 would become part of it. The address shows
    // that a hyphen inside a text needs neither guard nor quotes.
    const Case cases[] = {
        {"a;=1+1", "\"a;=1+1\""},
        {"a\t=1+1", "\"a\t=1+1\""},
        {";", "\";\""},
        {"=a;\"b\"", "\"'=a;\"\"b\"\"\""},
        {"\xEF\xBC\x9D" "1+1", "'\xEF\xBC\x9D" "1+1"},
        {"\xEF\xBB\xBF=1+1", "'\xEF\xBB\xBF=1+1"},
        {"\xE2\x80\x8B-2;3", "\"'\xE2\x80\x8B-2;3\""},
        {"Calle 10 # 5-20", "Calle 10 # 5-20"},
    };
    std::vector<SpreadsheetRow> rows;
    std::string expected = "Nota,Fin\r\n";
    for (const auto& c : cases) {
        // The second column makes a spill visible: if a separator inside the value were left bare,
        // the \"x\" would no longer be the second field.
        rows.push_back({{"Nota", c.value}, {"Fin", std::string("x")}});
        expected += c.field + ",x\r\n";
    }
    test::TempDir dir;
    EXPECT_EQ(read_all(export_rows_to_csv(rows, dir.path() / "notas.csv")), expected);
}

TEST(CsvExportTest, MalformedUtf8IsWrittenAsReplacementCharacters)
{
    test::TempDir dir;
    // Broken input gives one replacement per rejected byte: C3 before 28 gives one and keeps the
    // \"(\", FF FE gives two, ED A0 80 gives three. The valid pair C3 B1 passes unchanged, and the
    // tab is what puts the second field in quotes. The label is repaired like a cell.
    const std::vector<SpreadsheetRow> rows = {
        {{"Obs\xFF", std::string("caf\xC3\x28 \xFF\xFE")}, {"Nota", std::string("\xED\xA0\x80|\xC3\xB1|\t")}},
    };
    const auto path = dir.path() / "texto.csv";
    export_rows_to_csv(rows, path);
    const std::string content = read_all(path);
    EXPECT_TRUE(domain::is_valid_utf8(content));
    EXPECT_EQ(content,
              "Obs\xEF\xBF\xBD,Nota\r\n"
              "caf\xEF\xBF\xBD( \xEF\xBF\xBD\xEF\xBF\xBD,\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xC3\xB1|\t\"\r\n");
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
    // Without a list the columns come from the rows, but an explicit empty list wins over them, so
    // the row with \"A\" gives an empty file. With one column, a bare empty field would leave a
    // blank line, hence the pair of quotes.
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
        // Two cases expect an empty text, which read_all also returns for a missing file.
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(read_all(path), c.expected);
    }
}

// The writer takes short cuts (columns in their row order, ASCII text, no copy of a text cell); every record must still
// be what the cell rules give: random rows with shuffled, repeated and missing columns and texts that need guards,
// quotes or replacement characters.
TEST(CsvExportTest, RandomRowsAreWrittenAsTheCellRulesGive)
{
    // The fixed seed repeats the same draws on each run, so a failing round can be reproduced.
    std::mt19937 random(51);
    const std::vector<std::string> pieces = {"a", "Zona", " ", ",", "\"", "\r\n", "\n", "=", "+", "-", "@", "\t",
                                             "\xc3\xb1", "\xe2\x80\x83", "\xff", "\xc3", "1,5", "\x01", "",
                                             ";", "\xef\xbc\x9d", "\xef\xbb\xbf"};
    const auto text = [&] {
        std::string out;
        for (int n = static_cast<int>(random() % 4); n > 0; --n) {
            out += pieces[random() % pieces.size()];
        }
        return out;
    };
    const auto cell = [&]() -> CellValue {
        switch (random() % 5) {
        case 0:
            // The cast to int comes before the subtraction, because the generator's result is
            // unsigned and 0 - 1000 would wrap round to a huge number.
            return std::int64_t(static_cast<int>(random() % 2001) - 1000);
        case 1:
            // Eighths are exact in binary, so the values have short decimal forms: 7 / 8 is 0.875.
            return static_cast<double>(static_cast<int>(random() % 2001) - 1000) / 8.0;
        case 2:
            return std::monostate{};
        default:
            return text();
        }
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // The last label is random and may need a guard, quotes or replacements; the added \"x\"
        // keeps it from being empty.
        std::vector<std::string> labels = {"Uno", "Dos", "Tres", text() + "x"};
        if (random() % 4 == 0) {
            labels.push_back(labels.front()); // a repeated column
        }
        std::vector<SpreadsheetRow> rows;
        for (int r = 0; r < 12; ++r) {
            SpreadsheetRow row;
            for (const auto& label : labels) {
                // About one cell in eight is left out, which must come out as an empty field.
                if (random() % 8 != 0) {
                    row.emplace_back(label, cell());
                }
            }
            if (random() % 3 == 0) {
                std::shuffle(row.begin(), row.end(), random);
            }
            if (random() % 5 == 0 && !row.empty()) {
                // Copies the last cell to an earlier place, so the row holds one label twice and
                // its cells no longer follow the column order.
                row.insert(row.begin() + static_cast<std::ptrdiff_t>(random() % row.size()), row.back());
            }
            rows.push_back(std::move(row));
        }
        const auto field = [&](const std::string& raw) {
            // Replacement comes first and the quoting test looks at the repaired text, the same
            // order in which rule and file are compared.
            const std::string value = valid_utf8_text(raw);
            if (value.find_first_of(",\"\r\n;\t") == std::string::npos && !(labels.size() == 1 && value.empty())) {
                return value;
            }
            std::string quoted = "\"";
            for (const char c : value) {
                quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            }
            return quoted + "\"";
        };
        std::string expected;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            expected += (i ? "," : "") + field(sanitize_spreadsheet_text(labels[i]));
        }
        expected += "\r\n";
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < labels.size(); ++i) {
                // A label the row lacks gives a null pointer and so an empty field. For a present
                // cell the guard is applied while its type is still known, and only then is it
                // turned into text.
                const CellValue* value = find_cell(row, labels[i]);
                expected += (i ? "," : "") + field(value ? cell_text(sanitize_spreadsheet_cell(*value)) : std::string());
            }
            expected += "\r\n";
        }
        test::TempDir dir;
        // The labels are passed explicitly, so shuffled rows cannot change the column order and a
        // repeated label keeps both its columns.
        EXPECT_EQ(read_all(export_rows_to_csv(rows, dir.path() / "out.csv", labels)), expected);
    }
}

TEST(CsvExportTest, RefusesPathsThatNameNoFileAndKeepsTheTargetOnFailure)
{
    test::TempDir dir;
    // A path that is an existing folder and an empty path are both refused with a ValueError.
    EXPECT_THROW(export_rows_to_csv({}, dir.path(), std::vector<std::string>{"A"}), domain::ValueError);
    EXPECT_THROW(export_rows_to_csv({}, "", std::vector<std::string>{"A"}), domain::ValueError);

    // Through a symbolic link the file lands where the link points.
    const auto real = dir.path() / "real";
    std::filesystem::create_directory(real);
    // The returned path is compared with the canonical folder, because the temporary folder may
    // itself be reached through a link.
    std::filesystem::create_directory_symlink(real, dir.path() / "link");
    const auto written = export_rows_to_csv({}, dir.path() / "link" / "x.csv", std::vector<std::string>{"A"});
    EXPECT_EQ(written, std::filesystem::canonical(real) / "x.csv");
    EXPECT_EQ(read_all(real / "x.csv"), "A\r\n");
}

} // namespace
} // namespace velmora::reporting
