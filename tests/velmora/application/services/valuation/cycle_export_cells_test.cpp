#include "velmora/application/services/valuation/cycle_export_cells.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/application/services/valuation/cycle_export.h"

namespace velmora::application {
namespace {

using domain::SurchargeConcept;

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// Rows whose texts need every rule of a field: guards, quotes, replacement characters, money with thousands
/// separators and signs, a duration given as text, an open cycle.
std::vector<AttendanceCycleRow> awkward_rows()
{
    AttendanceCycleRow first;
    first.employee_name = "=Ana, \"la jefa\" \xff";
    first.employee_code = "A-1";
    first.work_date = {2026, 3, 23};
    first.schedule_name = " \xe2\x80\x83 ";
    first.cycle = 12;
    first.check_in = domain::LocalDateTime{{2026, 3, 23}, 21, 5, 0, 250};
    first.status = "INCOMPLETE";
    first.worked_minutes = 605;
    first.break_minutes = -3;
    first.overtime_display = "@ texto\r\nsuelto";
    first.negotiation_comment = "- paga | luego";
    first.valuation.base_work_value = -1234567.891;
    first.valuation.total_surcharge_value = 999.995;
    first.valuation.payment_timing = "+1, despues";
    first.valuation.valuation_status = domain::FixedText("Provisional");
    auto& night = first.valuation.concepts[static_cast<std::size_t>(SurchargeConcept::NIGHT)];
    night = {95, {}, 0.35, 35.0, {}, 41234.5, {}};
    auto& restday = first.valuation.concepts[static_cast<std::size_t>(SurchargeConcept::RESTDAY)];
    restday = {30, {}, 0.75, 75.0, {}, 1500.0, {}};
    auto& sunday = first.valuation.concepts[static_cast<std::size_t>(SurchargeConcept::SUNDAY_DAY)];
    sunday = {90, {}, 0.8, 80.0, {}, 4500.25, {}};

    AttendanceCycleRow second;
    second.employee_name = "Bruno";
    second.work_date = {2026, 3, 24};
    second.schedule_name = "Diurno";
    second.cycle = 1;
    second.check_in = domain::LocalDateTime{{2026, 3, 24}, 8, 0, 0, 0};
    second.check_out = domain::LocalDateTime{{2026, 3, 24}, 17, 0, 0, 0};
    second.worked_minutes = 480;
    second.status = "COMPLETE";
    return {first, second};
}

// The CSV file forms each cell straight into the writer's buffer; it must hold the bytes of the cycles' cells written
// through the writer of rows of cells, with costs and without.
TEST(CycleExportCellsTest, RecordsFormedInTheBufferAreTheCellsOfTheRows)
{
    const auto rows = awkward_rows();
    for (const bool costs : {true, false}) {
        SCOPED_TRACE(costs ? "with costs" : "without costs");
        test::TempDir dir;
        std::vector<reporting::SpreadsheetRow> cells;
        CycleCells fill(false, costs);
        for (const auto& row : rows) {
            cells.push_back(fill.fill(row));
        }
        const auto expected =
            read_file(reporting::export_rows_to_csv(cells, dir.path() / "celdas.csv", cycle_export_columns()));
        const auto written = read_file(reporting::stream_records_to_csv(
            cycle_csv_records(rows, costs), dir.path() / "registros.csv", cycle_export_columns()));
        EXPECT_EQ(written, expected);
        // The view's texts are the same cells.
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto texts = cycle_row_texts(rows[r], costs);
            ASSERT_EQ(texts.size(), cells[r].size());
            for (std::size_t i = 0; i < texts.size(); ++i) {
                EXPECT_EQ(reporting::cell_text(cells[r][i].second), texts[i]) << cells[r][i].first;
            }
        }
    }
}

} // namespace
} // namespace velmora::application
