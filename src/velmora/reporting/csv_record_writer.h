#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::reporting {

class StagedExportFile;

/// Writes the records of a CSV file field by field straight into the file's buffer, with the rules of every text
/// field of `export_rows_to_csv`: the apostrophe guard, bytes that start no valid UTF-8 sequence replaced, quotes only
/// around a field holding a comma, quote, CR, LF, semicolon or tab (or the one empty field of a one-column record).
/// A caller that forms its texts digit by digit forms them in the buffer itself, so a field costs no copy.
class CsvRecordWriter
{
public:
    CsvRecordWriter(StagedExportFile& file, std::size_t columns);
    CsvRecordWriter(const CsvRecordWriter&) = delete;
    CsvRecordWriter& operator=(const CsvRecordWriter&) = delete;

    /// A text field.
    void field(std::string_view text)
    {
        begin_field().append(text);
        end_field();
    }
    /// A text field formed in place: append its text to the returned buffer (nothing else), then call end_field.
    std::string& begin_field()
    {
        if (m_field++ != 0) {
            m_buffer.push_back(',');
        }
        m_start = m_buffer.size();
        return m_buffer;
    }
    void end_field();
    /// A field that is not a text (a number, a date): written like a text field but never guarded.
    void value_field(std::string_view text);
    /// Ends the record; throws std::logic_error when it does not hold one field per column.
    void end_record();
    /// Writes what the buffer holds.
    void flush();

private:
    /// Rewrites the field formed at m_start with its guard, replacements and quotes.
    void rewrite_field(bool guard);

    StagedExportFile& m_file;
    std::size_t m_columns;
    std::size_t m_field = 0;
    std::size_t m_start = 0;
    std::string m_buffer;
    // The field being rewritten, kept to reuse its storage.
    std::string m_text;
};

/// Writes the records of a streamed CSV file by calling the writer's fields and ends, in order, once.
using CsvRecordSource = std::function<void(CsvRecordWriter&)>;

/// Like stream_rows_to_csv, but the source writes its fields itself instead of handing over rows of cells. The
/// header record holds the labels; with no columns the file is empty and the source is never called.
std::filesystem::path stream_records_to_csv(const CsvRecordSource& records,
                                            const std::filesystem::path& output_path,
                                            const std::vector<std::string>& columns);

} // namespace velmora::reporting
