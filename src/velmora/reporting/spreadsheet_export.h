#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmora/reporting/spreadsheet_cell.h"

namespace velmora::reporting {

/// A title over a run of columns: `start` is the 0-based first column, `span` the number of columns (at least 1).
struct HeaderGroup
{
    int start = 0;
    int span = 1;
    std::string title;
    /// Second-row labels of the covered columns, in order; a missing or empty one shows the column's own label.
    std::vector<std::string> subtitles;
};

/// A further sheet of a workbook, named by `sheet_name`, else `title`, else "Hoja".
struct ExtraSheet
{
    std::string sheet_name;
    std::string title;
    std::vector<SpreadsheetRow> rows;
    std::optional<std::vector<std::string>> columns;
    std::vector<HeaderGroup> header_groups;
};

/// Receives the rows of a streamed export one at a time; a row need not outlive the call.
using RowVisitor = std::function<void(const SpreadsheetRow&)>;
/// Produces the rows of a streamed export, in order, by calling the visitor once per row.
using RowSource = std::function<void(const RowVisitor&)>;

/// One sheet of a streamed workbook ("Hoja" when unnamed): explicit columns (none leaves it empty) and a row source.
struct StreamedSheet
{
    std::string sheet_name;
    std::vector<std::string> columns;
    std::vector<HeaderGroup> header_groups;
    RowSource rows;
};

/// UTF-8 CSV: comma separators, CR LF record ends, quotes only around fields holding a comma, quote, CR, LF,
/// semicolon or tab. The header record holds the labels; every label and value passes the cell guard. With no columns
/// the file is empty.
/// Returns the canonical path written. The target is replaced only once the whole file is on disk.
std::filesystem::path export_rows_to_csv(const std::vector<SpreadsheetRow>& rows,
                                         const std::filesystem::path& output_path,
                                         const std::optional<std::vector<std::string>>& columns = std::nullopt);

/// An XLSX workbook: the rows on a first sheet named `sheet_name`, then each extra sheet in order; styled headers
/// (two rows with header groups), number formats chosen by column label, bounded column widths, frozen header rows
/// and an automatic filter. Returns the canonical path written; throws domain::OsError when it cannot be written.
std::filesystem::path export_rows_to_excel(const std::vector<SpreadsheetRow>& rows,
                                           const std::filesystem::path& output_path,
                                           const std::string& sheet_name = "Resultados",
                                           const std::optional<std::vector<std::string>>& columns = std::nullopt,
                                           const std::vector<HeaderGroup>& header_groups = {},
                                           const std::vector<ExtraSheet>& extra_sheets = {});

/// Like export_rows_to_csv with explicit columns, but each row goes to disk as the source hands it over, so an
/// export of any size keeps one row in memory.
std::filesystem::path stream_rows_to_csv(const RowSource& rows,
                                         const std::filesystem::path& output_path,
                                         const std::vector<std::string>& columns);

/// Like export_rows_to_excel, with every sheet (the first one included) streamed from its source in the given
/// order; the workbook keeps one row of a sheet in memory.
std::filesystem::path stream_sheets_to_excel(const std::vector<StreamedSheet>& sheets,
                                             const std::filesystem::path& output_path);

} // namespace velmora::reporting
