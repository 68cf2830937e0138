#include <cerrno>
#include <cstdio>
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

class BufferedWriter
{
public:
    explicit BufferedWriter(StagedExportFile& file)
        : m_file(file)
    {
        m_buffer.reserve(kFlushThreshold * 2);
    }

    /// One field: the apostrophe guard when `guard`, bytes that start no valid UTF-8 sequence replaced, quoted when
    /// it holds a separator, a quote or a line break.
    void append_field(std::string_view raw, bool guard, bool first, bool only_field)
    {
        if (!first) {
            m_buffer.push_back(',');
        }
        // The guard and the replaced bytes add none of these characters, so the raw text decides the quotes. A
        // record of one empty field is quoted so that it does not read as a blank line.
        const bool needs_quotes =
            raw.find_first_of(",\"\r\n") != std::string_view::npos || (only_field && raw.empty() && !guard);
        if (!needs_quotes) {
            if (guard) {
                m_buffer.push_back('\'');
            }
            append_valid_utf8(m_buffer, raw);
            return;
        }
        m_text.clear();
        if (guard) {
            m_text.push_back('\'');
        }
        append_valid_utf8(m_text, raw);
        m_buffer.push_back('"');
        for (const char c : m_text) {
            if (c == '"') {
                m_buffer.push_back('"');
            }
            m_buffer.push_back(c);
        }
        m_buffer.push_back('"');
    }

    /// A cell as `cell_text(sanitize_spreadsheet_cell(value))` gives it, without copying a text cell first.
    void append_cell(const CellValue* value, bool first, bool only_field)
    {
        if (value == nullptr) {
            append_field({}, false, first, only_field);
        } else if (const auto* text = std::get_if<std::string>(value)) {
            append_field(*text, spreadsheet_text_needs_guard(*text), first, only_field);
        } else {
            append_field(cell_text(*value), false, first, only_field);
        }
    }

    void end_record()
    {
        m_buffer += "\r\n";
        if (m_buffer.size() >= kFlushThreshold) {
            flush();
        }
    }

    void flush()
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

private:
    StagedExportFile& m_file;
    std::string m_buffer;
    // The field being written, kept to reuse its storage.
    std::string m_text;
};

/// The header record, then each row the source hands over; the buffer goes to disk as it fills.
void write_records(StagedExportFile& file, const std::vector<std::string>& labels, const RowSource& rows)
{
    BufferedWriter writer(file);
    const bool single = labels.size() == 1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        writer.append_field(labels[i], spreadsheet_text_needs_guard(labels[i]), i == 0, single);
    }
    writer.end_record();
    const std::set<std::string_view> distinct(labels.begin(), labels.end());
    const bool unique_labels = distinct.size() == labels.size();
    rows([&](const SpreadsheetRow& row) {
        // Rows usually hold the columns in their order: while every entry so far sat at its column's position, the
        // entry at the next position is the first of its label (the labels being distinct), as find_cell would give.
        bool in_order = unique_labels;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            in_order = in_order && i < row.size() && row[i].first == labels[i];
            writer.append_cell(in_order ? &row[i].second : find_cell(row, labels[i]), i == 0, single);
        }
        writer.end_record();
    });
    writer.flush();
}

} // namespace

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
