/*
 * Writes spreadsheet rows into an xlsx workbook of one or more sheets; a sheet with columns gets
 * one or two header rows, number formats, measured widths, frozen headers and an autofilter. Both
 * public functions take the same course: stage the file, close its descriptor, add the sheets
 * through WorkbookWriter, close the workbook, then commit the file. Within a sheet the header
 * comes first and the rows follow from top to bottom, because the library's constant-memory mode
 * cannot return to an earlier row. Errors leave as exceptions, so commit is reached only after a
 * successful close.
 */
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include <locale.h>

#include <xlsxwriter.h>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/reporting/export_file.h"
#include "velmora/reporting/spreadsheet_export.h"

namespace velmora::reporting {

namespace {

// Column widths are in the library's unit, roughly one character of the default font.
constexpr double kMinColumnWidth = 11;
constexpr double kMaxColumnWidth = 48;
// The library refuses a longer string with an error, which check would turn into a failed export;
// write_text cuts to this length first.
constexpr std::size_t kMaxCellCharacters = 32'767;
constexpr double kSecondsPerDay = 86'400.0;

// The size test must come first: with a text shorter than the suffix the subtraction would wrap
// around and compare would throw.
bool ends_with(const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_one_of(const std::string& label, std::initializer_list<std::string_view> names)
{
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return label == name; });
}

/// The number format of a column, chosen by its label; empty for the general format.
std::string number_format_for_label(const std::string& label)
{
    // The brackets in [h] let hours run past 24 instead of starting again at 0: 90,000 seconds are
    // stored as about 1.0417 days and show as 25h 00m.
    if (is_one_of(label, {"Extra diaria", "Extra semanal", "Descanso", "Trabajado"}) || ends_with(label, " - Tiempo")) {
        return R"([h]"h "mm"m")";
    }
    // A percent format multiplies by 100 for display, so these columns must hold fractions: 0.35
    // shows as 35.00%.
    if (ends_with(label, " - %")) {
        return "0.00%";
    }
    if (is_one_of(label,
                  {"Valor base",
                   "Total estimado",
                   "Total recargos",
                   "Valor confirmado",
                   "Valor provisional",
                   "Base",
                   "Total",
                   "Recargos",
                   "Confirmado",
                   "Provisional"}) ||
        ends_with(label, " - Valor")) {
        return R"("$"#,##0.00)";
    }
    if (label == "Jornada") {
        return "yyyy-mm-dd";
    }
    if (label == "Salida" || label == "Ingreso") {
        return "yyyy-mm-dd hh:mm";
    }
    if (label == "Bloque" || label == "Bloques") {
        return "0";
    }
    return {};
}

/// Without a column rule, typed cells still need a format to read as dates and durations.
std::string default_format_for_value(const CellValue& value)
{
    if (std::holds_alternative<domain::LocalDate>(value)) {
        return "yyyy-mm-dd";
    }
    if (std::holds_alternative<domain::LocalDateTime>(value)) {
        return "yyyy-mm-dd h:mm:ss";
    }
    if (std::holds_alternative<CellDuration>(value)) {
        return "[hh]:mm:ss";
    }
    return {};
}

// The library's seconds field is a double, so microseconds travel as its fraction: 30 s and
// 250,000 µs become 30.25.
lxw_datetime to_lxw(const domain::LocalDateTime& moment)
{
    return lxw_datetime{moment.date.year,
                        moment.date.month,
                        moment.date.day,
                        moment.hour,
                        moment.minute,
                        moment.second + moment.microsecond / 1'000'000.0};
}

[[noreturn]] void raise_write_error(const StagedExportFile& file, lxw_error error)
{
    throw domain::OsError("No se pudo escribir el libro de exportacion " + file.target().string() + ": " +
                          lxw_strerror(error));
}

/// The workbook library prints its numbers (cell values, column widths) with the C library's printf, which takes the
/// decimal mark of the locale, and the program runs in the user's: a Colombian desktop's decimal comma would make the
/// workbook unreadable. While one is written, its thread uses the C locale; other threads keep theirs.
class CLocaleOnThisThread
{
public:
    // If newlocale fails, the constructor throws before the thread's locale was touched; the
    // destructor then does not run, and there is nothing to restore.
    CLocaleOnThisThread()
        : m_c(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0)))
    {
        if (m_c == static_cast<locale_t>(0)) {
            throw domain::OsError("No se pudo preparar la escritura del libro de exportacion");
        }
        // uselocale installs the new locale and returns the one in force before, which may be the
        // special handle for the global locale; passing that handle back later restores it just as
        // well.
        m_previous = ::uselocale(m_c);
    }
    // The old locale goes back in before the C locale is freed, since a locale still in use by a
    // thread must not be freed. This has to run on the thread that built the object, because
    // uselocale affects the calling thread alone.
    ~CLocaleOnThisThread()
    {
        ::uselocale(m_previous);
        ::freelocale(m_c);
    }
    CLocaleOnThisThread(const CLocaleOnThisThread&) = delete;
    CLocaleOnThisThread& operator=(const CLocaleOnThisThread&) = delete;

private:
    locale_t m_c;
    locale_t m_previous = static_cast<locale_t>(0);
};

// Owns one open libxlsxwriter workbook. Sheets are added one at a time and in full, then close is
// called once; after that no sheet may be added, because the workbook and the formats belonging to
// it are gone.
class WorkbookWriter
{
public:
    WorkbookWriter(StagedExportFile& file)
        : m_file(file)
    {
        lxw_workbook_options options{};
        // Rows go to disk as they are written, so a large export never sits whole in memory.
        options.constant_memory = LXW_TRUE;
        // The library's temporary row files go to the target's folder instead of the system's
        // temporary directory.
        const std::string folder = file.target().parent_path().string();
        m_tmpdir = folder;
        options.tmpdir = m_tmpdir.data();
        m_workbook = workbook_new_opt(file.staging_path().c_str(), &options);
        if (m_workbook == nullptr) {
            throw domain::OsError("No se pudo crear el libro de exportacion " + file.target().string());
        }
        // Formats are created through m_workbook, so this has to wait until the workbook is known
        // to exist.
        m_header_top = header_format(0x2F3F5F, 0xE9EFFA);
        m_header_second = header_format(0x3B4E6F, 0xF3F6FC);
    }

    // Reached with an open workbook when an exception cut the export short. workbook_close is also
    // what frees the library's memory, so it is called even though its output is no longer wanted,
    // and its result is dropped because a destructor must not throw.
    ~WorkbookWriter()
    {
        if (m_workbook != nullptr) {
            workbook_close(m_workbook);
        }
    }

    WorkbookWriter(const WorkbookWriter&) = delete;
    WorkbookWriter& operator=(const WorkbookWriter&) = delete;

    void add_sheet(const std::string& given_name,
                   const std::vector<SpreadsheetRow>& rows,
                   const std::optional<std::vector<std::string>>& columns,
                   const std::vector<HeaderGroup>& groups)
    {
        // The columns are settled from all the rows up front; from there the rows in memory are
        // handed over one by one like a streamed source.
        add_sheet(given_name, resolve_columns(rows, columns), groups, [&](const RowVisitor& visit) {
            for (const auto& row : rows) {
                visit(row);
            }
        });
    }

    /// Widths are measured as the rows pass, so the sheet never needs its rows a second time.
    void add_sheet(const std::string& given_name,
                   const std::vector<std::string>& labels,
                   const std::vector<HeaderGroup>& groups,
                   const RowSource& rows)
    {
        const std::string name = xml_safe_text(given_name);
        // Refuses names over 31 characters, names with characters Excel forbids and names already
        // used in this workbook. It tests the cleaned name, the one the sheet will really carry.
        if (workbook_validate_sheet_name(m_workbook, name.c_str()) != LXW_NO_ERROR) {
            throw domain::ValueError("Nombre de hoja invalido: " + name);
        }
        lxw_worksheet* sheet = workbook_add_worksheet(m_workbook, name.c_str());
        if (sheet == nullptr) {
            throw domain::ValueError("Nombre de hoja invalido: " + name);
        }
        // Without columns the sheet stays in the workbook but empty, and the row source is not
        // called.
        if (labels.empty()) {
            return;
        }
        std::vector<std::size_t> widths(labels.size(), 0);
        // Row numbers start at 0: the data begins at row 1 under a plain header and at row 2 under
        // a grouped one.
        const lxw_row_t first_data_row = groups.empty() ? 1 : 2;
        write_header(sheet, labels, groups, widths);

        std::vector<std::string> column_formats;
        column_formats.reserve(labels.size());
        // Worked out once per column, from the raw label; the header shows the sanitized form,
        // which might no longer match the names in the rules.
        for (const auto& label : labels) {
            column_formats.push_back(number_format_for_label(label));
        }
        lxw_row_t row_number = first_data_row;
        std::size_t index = 0;
        rows([&](const SpreadsheetRow& row) {
            // The first data row has index 0 and stays plain; the second, fourth and so on are
            // shaded.
            const bool shaded = index % 2 == 1;
            for (std::size_t c = 0; c < labels.size(); ++c) {
                const CellValue* found = find_cell(row, labels[c]);
                // A row that lacks the column still gets a formatted cell with empty text, so
                // borders and shading run on without gaps.
                const CellValue value = found ? sanitize_spreadsheet_cell(*found) : CellValue{std::string()};
                // One branch returns a temporary, so the conditional yields a string of its own,
                // and binding it to a const reference keeps it alive until the end of this pass.
                const std::string& format_code =
                    column_formats[c].empty() ? default_format_for_value(value) : column_formats[c];
                write_cell(sheet, row_number, static_cast<lxw_col_t>(c), value, data_format(format_code, shaded));
                // Measures the plain text form of the value, not what its number format will
                // display.
                widths[c] = std::max(widths[c], domain::code_point_length(cell_text(value)));
            }
            ++index;
            ++row_number;
        });
        for (std::size_t c = 0; c < labels.size(); ++c) {
            // Two characters of padding, then the limits: a longest text of 5 gives 7 and is
            // raised to 11, 20 gives 22, and 60 gives 62 and is lowered to 48.
            const double width = std::clamp(static_cast<double>(widths[c]) + 2.0, kMinColumnWidth, kMaxColumnWidth);
            check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr));
        }
        worksheet_freeze_panes(sheet, first_data_row, 0);
        // The filter sits on the lowest header row. With a grouped header and 10 data rows,
        // first_data_row is 2 and row_number ends at 12, so the range runs from row 1 to row 11;
        // with no data it covers the header row alone.
        const lxw_row_t header_row = first_data_row - 1;
        const lxw_row_t last_row = std::max(header_row, row_number - 1);
        check(worksheet_autofilter(sheet, header_row, 0, last_row, static_cast<lxw_col_t>(labels.size() - 1)));
    }

    void close()
    {
        // workbook_close frees the workbook even when it reports an error, so the member is
        // cleared first; otherwise the destructor would close it a second time.
        lxw_workbook* workbook = std::exchange(m_workbook, nullptr);
        const lxw_error error = workbook_close(workbook);
        if (error != LXW_NO_ERROR) {
            raise_write_error(m_file, error);
        }
    }

private:
    // One header cell being planned. filled marks a position already settled by a group, so that
    // the later pass does not put the column's label there.
    struct HeaderCell
    {
        std::string text;
        bool filled = false;
    };

    // The library reports failures as return codes. Passing them through here stops the export,
    // for instance at a row beyond the sheet limit of 1,048,576, instead of silently losing the
    // cell.
    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR) {
            raise_write_error(m_file, error);
        }
    }

    lxw_format* header_format(lxw_color_t font, lxw_color_t fill)
    {
        lxw_format* format = workbook_add_format(m_workbook);
        format_set_bold(format);
        format_set_font_color(format, font);
        format_set_pattern(format, LXW_PATTERN_SOLID);
        format_set_bg_color(format, fill);
        format_set_border(format, LXW_BORDER_THIN);
        format_set_border_color(format, 0xD9E2F1);
        // Horizontal and vertical alignment are separate settings of the format, so the second
        // call does not undo the first.
        format_set_align(format, LXW_ALIGN_CENTER);
        format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
        format_set_text_wrap(format);
        return format;
    }

    // Returns one shared format per pair of number format and shading. Creating one per cell would
    // make the workbook's list of formats grow with the number of rows. The pointers belong to the
    // workbook and are valid until it closes.
    lxw_format* data_format(const std::string& number_format, bool shaded)
    {
        const auto key = std::make_pair(number_format, shaded);
        if (const auto it = m_data_formats.find(key); it != m_data_formats.end()) {
            return it->second;
        }
        lxw_format* format = workbook_add_format(m_workbook);
        format_set_border(format, LXW_BORDER_THIN);
        format_set_border_color(format, 0xE8EEF8);
        format_set_align(format, LXW_ALIGN_LEFT);
        format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
        if (shaded) {
            format_set_pattern(format, LXW_PATTERN_SOLID);
            format_set_bg_color(format, 0xF9FBFF);
        }
        if (!number_format.empty()) {
            format_set_num_format(format, number_format.c_str());
        }
        m_data_formats.emplace(key, format);
        return format;
    }

    void write_text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& raw, lxw_format* format)
    {
        // The library writes the bytes as they are: anything XML cannot hold would make the workbook unreadable,
        // and a NUL would end the text early.
        const std::string text = xml_safe_text(raw);
        const std::string cut = domain::code_point_length(text) > kMaxCellCharacters
                                    ? domain::cut_code_points(text, kMaxCellCharacters)
                                    : text;
        check(worksheet_write_string(sheet, row, col, cut.c_str(), format));
    }

    // Maps each kind of cell value to the matching library call; a value of any remaining kind
    // becomes a blank cell that keeps its format.
    void write_cell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const CellValue& value, lxw_format* format)
    {
        if (const auto* text = std::get_if<std::string>(&value)) {
            write_text(sheet, row, col, *text, format);
        } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            // Sheet numbers are doubles, so integers beyond 2^53 may lose their last digits.
            check(worksheet_write_number(sheet, row, col, static_cast<double>(*integer), format));
        } else if (const auto* real = std::get_if<double>(&value)) {
            check(worksheet_write_number(sheet, row, col, *real, format));
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            check(worksheet_write_boolean(sheet, row, col, *flag ? 1 : 0, format));
        } else if (const auto* date = std::get_if<domain::LocalDate>(&value)) {
            lxw_datetime moment = to_lxw(domain::at_midnight(*date));
            check(worksheet_write_datetime(sheet, row, col, &moment, format));
        } else if (const auto* date_time = std::get_if<domain::LocalDateTime>(&value)) {
            lxw_datetime moment = to_lxw(*date_time);
            check(worksheet_write_datetime(sheet, row, col, &moment, format));
        } else if (const auto* duration = std::get_if<CellDuration>(&value)) {
            // Spreadsheets count time in days, so seconds are divided by 86,400: 5,400 seconds
            // become 0.0625, which a time format shows as an hour and a half.
            check(worksheet_write_number(
                sheet, row, col, static_cast<double>(duration->seconds) / kSecondsPerDay, format));
        } else {
            check(worksheet_write_blank(sheet, row, col, format));
        }
    }

    // Writes the header and starts the widths with its texts. With groups, both rows are planned
    // in memory before anything is written. For labels A, B, C, D and a group at start 1 with span
    // 2, the top row holds A, the title merged over B and C, then D; the second holds A, two
    // subtitles or labels, then D.
    void write_header(lxw_worksheet* sheet,
                      const std::vector<std::string>& labels,
                      const std::vector<HeaderGroup>& groups,
                      std::vector<std::size_t>& widths)
    {
        const std::size_t count = labels.size();
        if (groups.empty()) {
            check(worksheet_set_row(sheet, 0, 24, nullptr));
            for (std::size_t c = 0; c < count; ++c) {
                const std::string text = sanitize_spreadsheet_text(labels[c]);
                write_text(sheet, 0, static_cast<lxw_col_t>(c), text, m_header_top);
                widths[c] = std::max(widths[c], domain::code_point_length(text));
            }
            return;
        }
        std::vector<HeaderCell> top(count);
        std::vector<HeaderCell> second(count);
        std::vector<bool> covered(count, false);
        std::map<std::size_t, std::size_t> merges; // first column -> last column
        for (const auto& group : groups) {
            // A group that starts outside the columns is left out; the others are fitted to them.
            if (group.start < 0 || static_cast<std::size_t>(group.start) >= count) {
                continue;
            }
            const std::size_t first = static_cast<std::size_t>(group.start);
            // A span of zero or less counts as 1, and the end is clipped to the last column: with
            // 4 columns, start 3 and span 5 give first 3 and last 3, a group of one column.
            const std::size_t span = static_cast<std::size_t>(std::max(1, group.span));
            const std::size_t last = std::min(first + span - 1, count - 1);
            // Overlapping merged ranges make a workbook that spreadsheet programs refuse to open.
            if (std::any_of(covered.begin() + first, covered.begin() + last + 1, [](bool b) { return b; })) {
                continue;
            }
            std::string title = domain::trim(group.title);
            if (title.empty()) {
                title = labels[first];
            }
            top[first] = {title, true};
            // The library rejects a merge of a single cell, so a one-column group is not merged
            // and shows its title in both rows instead.
            if (last > first) {
                merges[first] = last;
                for (std::size_t c = first; c <= last; ++c) {
                    const std::size_t offset = c - first;
                    const bool has_sub = offset < group.subtitles.size() && !group.subtitles[offset].empty();
                    second[c] = {has_sub ? group.subtitles[offset] : labels[c], true};
                    covered[c] = true;
                }
                for (std::size_t c = first + 1; c <= last; ++c) {
                    top[c].filled = true; // part of the merged range
                }
            } else {
                second[first] = {title, true};
                covered[first] = true;
            }
        }
        // Columns outside any group repeat their label in both rows, so the second row, which
        // carries the filter, has an entry for them too.
        for (std::size_t c = 0; c < count; ++c) {
            if (!top[c].filled) {
                top[c] = {labels[c], true};
            }
            if (!second[c].filled) {
                second[c] = {labels[c], true};
            }
        }
        check(worksheet_set_row(sheet, 0, 24, nullptr));
        for (std::size_t c = 0; c < count; ++c) {
            // Cleaned here because a merged title goes straight to the library without passing
            // through write_text.
            const std::string text = xml_safe_text(sanitize_spreadsheet_text(top[c].text));
            widths[c] = std::max(widths[c], domain::code_point_length(text));
            if (const auto it = merges.find(c); it != merges.end()) {
                check(worksheet_merge_range(sheet,
                                            0,
                                            static_cast<lxw_col_t>(c),
                                            0,
                                            static_cast<lxw_col_t>(it->second),
                                            text.c_str(),
                                            m_header_top));
                // Jumps to the last merged column, and the loop's own step then moves past it;
                // writing to those cells would put content inside the merged range.
                c = it->second;
                continue;
            }
            write_text(sheet, 0, static_cast<lxw_col_t>(c), text, m_header_top);
        }
        // Row 0 has to be complete by now: in constant-memory mode, touching row 1 sends row 0 to
        // disk.
        check(worksheet_set_row(sheet, 1, 22, nullptr));
        for (std::size_t c = 0; c < count; ++c) {
            const std::string text = sanitize_spreadsheet_text(second[c].text);
            widths[c] = std::max(widths[c], domain::code_point_length(text));
            write_text(sheet, 1, static_cast<lxw_col_t>(c), text, m_header_second);
        }
    }

    StagedExportFile& m_file;
    std::string m_tmpdir;
    // For the writer's whole life: the library also writes when the destructor closes an unfinished workbook.
    CLocaleOnThisThread m_c_locale;
    // Not null while the workbook is open and still has to be closed by this object. It is
    // declared after the locale member, so the locale is in place before the constructor opens the
    // workbook.
    lxw_workbook* m_workbook = nullptr;
    lxw_format* m_header_top = nullptr;
    lxw_format* m_header_second = nullptr;
    std::map<std::pair<std::string, bool>, lxw_format*> m_data_formats;
};

} // namespace

std::filesystem::path stream_sheets_to_excel(const std::vector<StreamedSheet>& sheets,
                                             const std::filesystem::path& output_path)
{
    StagedExportFile file(output_path);
    // The workbook library opens the staging path itself when it saves.
    file.close_descriptor();
    // Declared after the file, so it is destroyed first and an unfinished workbook is closed while
    // the staged file object still exists.
    WorkbookWriter writer(file);
    for (const auto& sheet : sheets) {
        // Calling an empty std::function throws, so a sheet without a row source gets one that
        // yields no rows and ends up with its header alone.
        const RowSource no_rows = [](const RowVisitor&) {
        };
        const std::string name = sheet.sheet_name.empty() ? std::string("Hoja") : sheet.sheet_name;
        writer.add_sheet(name, sheet.columns, sheet.header_groups, sheet.rows ? sheet.rows : no_rows);
    }
    // The xlsx file is put together only when the workbook closes, so committing earlier would not
    // have the finished workbook.
    writer.close();
    file.commit();
    return file.target();
}

std::filesystem::path export_rows_to_excel(const std::vector<SpreadsheetRow>& rows,
                                           const std::filesystem::path& output_path,
                                           const std::string& sheet_name,
                                           const std::optional<std::vector<std::string>>& columns,
                                           const std::vector<HeaderGroup>& header_groups,
                                           const std::vector<ExtraSheet>& extra_sheets)
{
    StagedExportFile file(output_path);
    // The workbook library opens the staging path itself when it saves.
    file.close_descriptor();
    WorkbookWriter writer(file);
    writer.add_sheet(sheet_name, rows, columns, header_groups);
    for (const auto& extra : extra_sheets) {
        // The first non-empty one wins: the sheet's name, then its title, then a fixed fallback.
        const std::string name = !extra.sheet_name.empty() ? extra.sheet_name
                                 : !extra.title.empty()    ? extra.title
                                                           : std::string("Hoja");
        writer.add_sheet(name, extra.rows, extra.columns, extra.header_groups);
    }
    writer.close();
    file.commit();
    return file.target();
}

} // namespace velmora::reporting
