#include "velmora/reporting/csv_record_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <unistd.h>

#include "velmora/domain/errors.h"
#include "velmora/reporting/export_file.h"
#include "velmora/reporting/spreadsheet_export.h"

namespace velmora::reporting {

namespace {

constexpr std::size_t kFlushThreshold = 64 * 1024;

/// What calls for quotes: a comma, a quote or a line break, and the separators a spreadsheet may split on instead of
/// the comma (a semicolon where the decimal mark is a comma, as in Colombia; a tab), so no part of a field can reach
/// a cell of its own.
constexpr const char* kQuotedBytes = ",\"\r\n;\t";

/// Bytes that send a field to be rewritten: those that call for quotes, and every byte of a multi-byte sequence
/// (checked as UTF-8 then).
constexpr std::array<bool, 256> kRewriteBytes = [] {
    std::array<bool, 256> bytes{};
    for (const unsigned char c : std::string_view(kQuotedBytes)) {
        bytes[c] = true;
    }
    for (std::size_t c = 0x80; c < 256; ++c) {
        bytes[c] = true;
    }
    return bytes;
}();

bool needs_guard(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    // A printable ASCII first character is no white space, so it is the one the guard looks at.
    const auto first = static_cast<unsigned char>(text.front());
    if (first > 0x20 && first < 0x7f) {
        return first == '=' || first == '+' || first == '-' || first == '@';
    }
    return spreadsheet_text_needs_guard(text);
}

} // namespace

CsvRecordWriter::CsvRecordWriter(StagedExportFile& file, std::size_t columns)
    : m_file(file)
    , m_columns(columns)
{
    m_buffer.reserve(kFlushThreshold * 2);
}

void CsvRecordWriter::end_field()
{
    const std::string_view text = std::string_view(m_buffer).substr(m_start);
    const bool guard = needs_guard(text);
    // A record of one empty field is quoted so that it does not read as a blank line.
    bool rewrite = guard || (text.empty() && m_columns == 1);
    for (std::size_t i = 0; !rewrite && i < text.size(); ++i) {
        rewrite = kRewriteBytes[static_cast<unsigned char>(text[i])];
    }
    if (rewrite) {
        rewrite_field(guard);
    }
}

void CsvRecordWriter::value_field(std::string_view text)
{
    begin_field().append(text);
    bool rewrite = text.empty() && m_columns == 1;
    for (std::size_t i = 0; !rewrite && i < text.size(); ++i) {
        rewrite = kRewriteBytes[static_cast<unsigned char>(text[i])];
    }
    if (rewrite) {
        rewrite_field(false);
    }
}

void CsvRecordWriter::rewrite_field(bool guard)
{
    m_text.assign(m_buffer, m_start);
    m_buffer.resize(m_start);
    // The guard and the replaced bytes add none of the characters that call for quotes, so the raw text decides them.
    const bool needs_quotes =
        m_text.find_first_of(kQuotedBytes) != std::string::npos || (m_columns == 1 && m_text.empty() && !guard);
    if (!needs_quotes) {
        if (guard) {
            m_buffer.push_back('\'');
        }
        append_valid_utf8(m_buffer, m_text);
        return;
    }
    m_buffer.push_back('"');
    if (guard) {
        m_buffer.push_back('\'');
    }
    const std::size_t body = m_buffer.size();
    append_valid_utf8(m_buffer, m_text);
    // Quotes inside are doubled; the replacement characters hold none.
    const std::size_t quotes = static_cast<std::size_t>(std::count(m_buffer.begin() + body, m_buffer.end(), '"'));
    if (quotes != 0) {
        const std::size_t end = m_buffer.size();
        m_buffer.resize(end + quotes);
        std::size_t to = m_buffer.size();
        for (std::size_t from = end; from > body;) {
            const char c = m_buffer[--from];
            m_buffer[--to] = c;
            if (c == '"') {
                m_buffer[--to] = '"';
            }
        }
    }
    m_buffer.push_back('"');
}

void CsvRecordWriter::end_record()
{
    if (m_field != m_columns) {
        throw std::logic_error("CSV record with " + std::to_string(m_field) + " fields for " +
                               std::to_string(m_columns) + " columns");
    }
    m_field = 0;
    m_buffer += "\r\n";
    if (m_buffer.size() >= kFlushThreshold) {
        flush();
    }
}

void CsvRecordWriter::flush()
{
    std::size_t written = 0;
    while (written < m_buffer.size()) {
        const ssize_t n = ::write(m_file.descriptor(), m_buffer.data() + written, m_buffer.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw domain::OsError("No se pudo escribir el archivo de exportacion " + m_file.target().string());
        }
        written += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
}

namespace {

/// A cell as `cell_text(sanitize_spreadsheet_cell(value))` gives it, without copying a text cell first.
void write_cell(CsvRecordWriter& writer, const CellValue* value)
{
    if (value == nullptr) {
        writer.field({});
    } else if (const auto* text = std::get_if<std::string>(value)) {
        writer.field(*text);
    } else {
        writer.value_field(cell_text(*value));
    }
}

void write_header(CsvRecordWriter& writer, const std::vector<std::string>& labels)
{
    for (const auto& label : labels) {
        writer.field(label);
    }
    writer.end_record();
}

/// The header record, then each row the source hands over; the buffer goes to disk as it fills.
void write_records(StagedExportFile& file, const std::vector<std::string>& labels, const RowSource& rows)
{
    CsvRecordWriter writer(file, labels.size());
    write_header(writer, labels);
    const std::set<std::string_view> distinct(labels.begin(), labels.end());
    const bool unique_labels = distinct.size() == labels.size();
    rows([&](const SpreadsheetRow& row) {
        // Rows usually hold the columns in their order: while every entry so far sat at its column's position, the
        // entry at the next position is the first of its label (the labels being distinct), as find_cell would give.
        bool in_order = unique_labels;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            in_order = in_order && i < row.size() && row[i].first == labels[i];
            write_cell(writer, in_order ? &row[i].second : find_cell(row, labels[i]));
        }
        writer.end_record();
    });
    writer.flush();
}

} // namespace

std::filesystem::path stream_records_to_csv(const CsvRecordSource& records,
                                            const std::filesystem::path& output_path,
                                            const std::vector<std::string>& columns)
{
    StagedExportFile file(output_path);
    if (!columns.empty()) {
        CsvRecordWriter writer(file, columns.size());
        write_header(writer, columns);
        records(writer);
        writer.flush();
    }
    file.commit();
    return file.target();
}

std::filesystem::path stream_rows_to_csv(const RowSource& rows,
                                         const std::filesystem::path& output_path,
                                         const std::vector<std::string>& columns)
{
    StagedExportFile file(output_path);
    if (!columns.empty()) {
        write_records(file, columns, rows);
    }
    file.commit();
    return file.target();
}

std::filesystem::path export_rows_to_csv(const std::vector<SpreadsheetRow>& rows,
                                         const std::filesystem::path& output_path,
                                         const std::optional<std::vector<std::string>>& columns)
{
    StagedExportFile file(output_path);
    const auto labels = resolve_columns(rows, columns);
    if (!labels.empty()) {
        write_records(file, labels, [&](const RowVisitor& visit) {
            for (const auto& row : rows) {
                visit(row);
            }
        });
    }
    file.commit();
    return file.target();
}

} // namespace velmora::reporting
