#include <cerrno>
#include <cstdio>
#include <string>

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

    void append_field(std::string_view raw, bool first, bool only_field)
    {
        const std::string text = valid_utf8_text(raw);
        if (!first) {
            m_buffer.push_back(',');
        }
        // A record of one empty field is quoted so that it does not read as a blank line.
        const bool needs_quotes = text.find_first_of(",\"\r\n") != std::string::npos || (only_field && text.empty());
        if (!needs_quotes) {
            m_buffer += text;
            return;
        }
        m_buffer.push_back('"');
        for (const char c : text) {
            if (c == '"') {
                m_buffer.push_back('"');
            }
            m_buffer.push_back(c);
        }
        m_buffer.push_back('"');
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
};

/// The header record, then each row the source hands over; the buffer goes to disk as it fills.
void write_records(StagedExportFile& file, const std::vector<std::string>& labels, const RowSource& rows)
{
    BufferedWriter writer(file);
    const bool single = labels.size() == 1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        writer.append_field(sanitize_spreadsheet_text(labels[i]), i == 0, single);
    }
    writer.end_record();
    rows([&](const SpreadsheetRow& row) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const CellValue* value = find_cell(row, labels[i]);
            writer.append_field(value ? cell_text(sanitize_spreadsheet_cell(*value)) : std::string(), i == 0, single);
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
