/*
 * Checks that the streaming exports take rows from a callback and write them as they come, in one
 * pass over each source. The sources count their own runs, and the CSV source also measures the
 * folder halfway through, while the export is still calling it. The finished files are then read
 * back: the CSV as raw bytes, the workbook as XML members taken out of its archive.
 */
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/reporting/spreadsheet_export.h"
#include "xlsx_reader.h"

namespace velmora::reporting {
namespace {

std::string read_all(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// Bytes already on disk in the folder, the target excluded.
std::uintmax_t staged_bytes(const std::filesystem::path& folder, const std::filesystem::path& target)
{
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Leaving out the target means that what is counted is data staged in other files of the
        // folder before the export finishes.
        if (entry.path() != target && entry.is_regular_file()) {
            bytes += entry.file_size();
        }
    }
    return bytes;
}

SpreadsheetRow numbered_row(int number)
{
    // There is no "Falta" cell, so a caller that asks for that column gets an empty last field, as
    // in "0,fila 0,".
    return {{"N", std::int64_t{number}}, {"Texto", std::string("fila ") + std::to_string(number)}};
}

TEST(StreamedExportTest, CsvRowsReachTheDiskWhileTheSourceIsStillProducing)
{
    test::TempDir dir;
    const auto target = dir.path() / "grande.csv";
    constexpr int kRows = 20'000;
    std::uintmax_t on_disk_midway = 0;
    int visits = 0;
    const RowSource source = [&](const RowVisitor& visit) {
        ++visits;
        for (int i = 0; i < kRows; ++i) {
            if (i == kRows / 2) {
                // Rows 0 to 9999 have been handed over by now, about 168 kB of CSV. The 64 KiB
                // threshold below therefore leaves room for output still in buffers, but not for
                // an export that holds all rows until the end.
                on_disk_midway = staged_bytes(dir.path(), target);
            }
            visit(numbered_row(i));
        }
    };
    const auto written = stream_rows_to_csv(source, target, {"N", "Texto", "Falta"});
    EXPECT_EQ(written, std::filesystem::weakly_canonical(target));
    EXPECT_EQ(visits, 1);
    EXPECT_GT(on_disk_midway, 64u * 1024u) << "earlier rows must already be written, not held";

    const std::string content = read_all(target);
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the whole file.
    EXPECT_EQ(content.rfind("N,Texto,Falta\r\n0,fila 0,\r\n1,fila 1,\r\n", 0), 0u);
    EXPECT_NE(content.find("\r\n19999,fila 19999,\r\n"), std::string::npos);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), kRows + 1);

    // No columns: an empty file, and the source is never asked.
    const auto empty = dir.path() / "vacio.csv";
    stream_rows_to_csv(source, empty, {});
    EXPECT_EQ(read_all(empty), "");
    EXPECT_EQ(visits, 1);
}

TEST(StreamedExportTest, WorkbookSheetsAreFilledFromTheirSourcesInOnePass)
{
    test::TempDir dir;
    std::map<std::string, int> visits;
    const auto counted = [&](const std::string& name, std::vector<SpreadsheetRow> rows) -> RowSource {
        // The returned source outlives this call, so it owns its name and rows; visits is held by
        // reference and must outlive the export.
        return [&visits, name, rows = std::move(rows)](const RowVisitor& visit) {
            ++visits[name];
            for (const auto& row : rows) {
                visit(row);
            }
        };
    };
    const std::string long_text(60, 'x');
    std::vector<StreamedSheet> sheets;
    // The two groups cover one and two columns, matching the three headers. Grouping makes the
    // header two rows high, so data starts at A3, the filter runs from row 2 to row 4 with two
    // data rows, and "Detalle" is merged over B1:C1. The ungrouped sheet below has one header row
    // and one data row, hence A1:A2.
    sheets.push_back({"Asistencia",
                      {"Jornada", "Nota", "Valor base"},
                      {{0, 1, "Jornada", {}}, {1, 2, "Detalle", {"Nota", "Valor"}}},
                      counted("Asistencia",
                              {{{"Jornada", domain::LocalDate{2026, 3, 2}}, {"Nota", long_text}, {"Valor base", 10.5}},
                               {{"Jornada", domain::LocalDate{2026, 3, 3}}, {"Nota", std::string("-")}}})});
    sheets.push_back({"", {"Base"}, {}, counted("Resumen", {{{"Base", 1.0}}})});
    const auto path = stream_sheets_to_excel(sheets, dir.path() / "libro.xlsx");

    EXPECT_EQ(visits, (std::map<std::string, int>{{"Asistencia", 1}, {"Resumen", 1}}));
    // A missing member becomes an empty string, so the searches below fail as ordinary
    // expectations.
    const auto first = test::read_zip_member(path, "xl/worksheets/sheet1.xml").value_or("");
    EXPECT_NE(first.find(R"(ySplit="2" topLeftCell="A3")"), std::string::npos);
    EXPECT_NE(first.find(R"(<autoFilter ref="A2:C4"/>)"), std::string::npos);
    EXPECT_NE(first.find(R"(<mergeCell ref="B1:C1"/>)"), std::string::npos);
    EXPECT_NE(first.find(">'-<"), std::string::npos) << "the cell guard applies to streamed rows";
    // The note is 60 characters long but the expected width starts with 48, so the width does not
    // simply follow the text length.
    EXPECT_NE(first.find(R"(<col min="2" max="2" width="48)"), std::string::npos) << "widths measured as rows pass";
    const auto second = test::read_zip_member(path, "xl/worksheets/sheet2.xml").value_or("");
    EXPECT_NE(second.find(R"(<autoFilter ref="A1:A2"/>)"), std::string::npos);
    const auto workbook = test::read_zip_member(path, "xl/workbook.xml").value_or("");
    EXPECT_NE(workbook.find(R"(name="Hoja")"), std::string::npos);
}

} // namespace
} // namespace velmora::reporting
