#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/cycle_summary.h"
#include "velmora/reporting/csv_record_writer.h"
#include "velmora/reporting/spreadsheet_export.h"

namespace velmora::application {

// Cells of the results export. Private to the valuation area: these speak the writers' types, which the
// application's public headers never expose.

/// Title, start, span and sub-labels of the two header rows of the cycle sheet.
std::vector<reporting::HeaderGroup> cycle_export_header_groups();

/// Fills one export row in place, so a long export reuses one row's labels and storage for every cycle.
class CycleCells
{
public:
    /// `typed`: dates, durations and numbers for the workbook; else the text forms of the CSV file. Without costs
    /// every money column holds "-".
    CycleCells(bool typed, bool include_costs);

    const reporting::SpreadsheetRow& fill(const AttendanceCycleRow& row);

private:
    class Typed;
    class ReusedTexts;

    void set(reporting::CellValue value);
    /// The next cell as an empty text, keeping the storage it had for the previous row.
    std::string& text_cell();

    bool m_typed;
    bool m_include_costs;
    std::size_t m_next = 0;
    reporting::SpreadsheetRow m_cells;
};

/// The records of the CSV file of the rows, each cell formed straight into the writer's buffer (the same texts as
/// `CycleCells` without `typed`).
reporting::CsvRecordSource cycle_csv_records(const std::vector<AttendanceCycleRow>& rows, bool include_costs);

/// The typed cells of one employee's line of the sheet "Resumen acumulado"; `mode_label` fills "Ajuste horas".
reporting::SpreadsheetRow
summary_export_cells(const AttendanceCycleSummaryRow& row, const std::string& mode_label, bool include_costs);

} // namespace velmora::application
