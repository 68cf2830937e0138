#pragma once

#include <filesystem>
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

/// UTF-8 CSV: comma separators, CR LF record ends, quotes only around fields holding a comma, quote, CR or LF. The
/// header record holds the labels; every label and value passes the cell guard. With no columns the file is empty.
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

} // namespace velmora::reporting
