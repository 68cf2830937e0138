#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/domain/date_time.h"

namespace velmora::reporting {

/// A span of time written as a duration cell (a count of days in the workbook).
struct CellDuration
{
    std::int64_t seconds = 0;

    auto operator<=>(const CellDuration&) const = default;
};

/// One exported value; std::monostate is a missing value (an empty field or cell).
using CellValue = std::variant<std::monostate,
                               std::string,
                               std::int64_t,
                               double,
                               bool,
                               domain::LocalDate,
                               domain::LocalDateTime,
                               CellDuration>;

/// One exported row: values by column label, in the order the caller gave them.
using SpreadsheetRow = std::vector<std::pair<std::string, CellValue>>;

/// The cell made an empty text, keeping the storage of the text it held: a row filled in place for every record of
/// an export then forms its texts without allocating.
std::string& reuse_text(CellValue& cell);

/// The value of `label` in the row, or nullptr when the row has none (the first entry wins on repeats).
const CellValue* find_cell(const SpreadsheetRow& row, std::string_view label);

/// Text that a spreadsheet could read as a formula gets an apostrophe in front: a leading TAB, CR or LF, or "=",
/// "+", "-" or "@" (or their full-width and small forms) as the first character after leading characters that show
/// as nothing (white space, controls, format characters, combining marks, default ignorable code points, the blank
/// braille pattern). Everything else is returned unchanged.
std::string sanitize_spreadsheet_text(std::string_view text);
/// Whether `sanitize_spreadsheet_text` puts the apostrophe in front of `text`.
bool spreadsheet_text_needs_guard(std::string_view text);
/// The guard on any value: only non-empty texts can change.
CellValue sanitize_spreadsheet_cell(const CellValue& value);

/// Well-formed UTF-8: each byte that starts no valid sequence becomes U+FFFD.
std::string valid_utf8_text(std::string_view text);
/// Appends `valid_utf8_text(text)` to `out`.
void append_valid_utf8(std::string& out, std::string_view text);
/// Text an XML 1.0 document can hold: like valid_utf8_text, and control characters other than TAB, LF and CR
/// (NUL included) and the non-characters U+FFFE and U+FFFF become U+FFFD too.
std::string xml_safe_text(std::string_view text);

/// The plain text form of a value as both writers print it: dates "YYYY-MM-DD", date-times "YYYY-MM-DD HH:MM:SS"
/// (plus microseconds when set), durations "H:MM:SS" with a leading day count from 24 hours on ("1 day, 9:20:00"),
/// reals in shortest round-trip form, booleans "True"/"False", a missing value "". Texts are returned as they are.
std::string cell_text(const CellValue& value);

/// The columns to write: the given labels, else every label of the rows in order of first appearance.
std::vector<std::string> resolve_columns(const std::vector<SpreadsheetRow>& rows,
                                         const std::optional<std::vector<std::string>>& columns);

} // namespace velmora::reporting
