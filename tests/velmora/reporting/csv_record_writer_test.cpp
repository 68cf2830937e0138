/*
 * Checks the streaming CSV export, where a source callback is handed a writer and pushes fields
 * and record ends into it. A field can arrive whole, be formed in place between begin_field and
 * end_field, or come as a ready value that gets no guard. The tests compare the file with the cell
 * rules, measure how much output is held back while the source runs, and check that a record with
 * the wrong number of fields leaves the old file in place.
 */
#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/reporting/csv_record_writer.h"
#include "velmora/reporting/spreadsheet_cell.h"

namespace velmora::reporting {
namespace {

std::string read_all(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// A field as the cell rules give it: the guard (texts only), replacement characters, then quotes when needed.
std::string rule_field(const std::string& raw, bool text, bool single)
{
    // The guard depends on the kind of field: \"-B\" as a text becomes \"'-B\", while a value such
    // as \"-12\" keeps its bare sign. Quotes are decided last, on the guarded and repaired text.
    // An empty field is quoted only when it is the record's single one.
    const std::string value = valid_utf8_text(text ? sanitize_spreadsheet_text(raw) : raw);
    if (value.find_first_of(",\"\r\n;\t") == std::string::npos && !(single && value.empty())) {
        return value;
    }
    std::string quoted = "\"";
    for (const char c : value) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// Fields formed in place are rewritten after the fact when they need a guard, quotes or replacements; every record
// must read as the cell rules give it, whichever way its fields were handed over, across buffer flushes.
TEST(CsvRecordWriterTest, FieldsFormedInPlaceReadAsTheCellRulesGive)
{
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"a", "Zona", " ", ",", "\"", "\r\n", "\n", "=", "+", "-", "@", "\t",
                                             "\xc3\xb1", "\xe2\x80\x83", "\xff", "\xc3", "$1,234.50", "\x01", "",
                                             ";", "\xef\xbc\x9d", "\xef\xbb\xbf"};
    // Ready values: the leading minus must stay without an apostrophe, and the empty one still
    // needs quotes in a single column file.
    const std::vector<std::string> values = {"-12", "7.25", "", "0", "1e+20"};
    const auto text = [&] {
        std::string out;
        for (int n = static_cast<int>(random() % 4); n > 0; --n) {
            out += pieces[random() % pieces.size()];
        }
        return out;
    };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        // Every third round has exactly one column, so the rule for a lone empty field is met
        // often; the other rounds have one to five.
        const std::size_t columns = round % 3 == 0 ? 1 : 1 + random() % 5;
        // Some rounds are long enough for the buffer to go to disk several times.
        const int records = round % 5 == 0 ? 4000 : 10;
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < columns; ++i) {
            labels.push_back(text() + "c");
        }
        std::string expected;
        for (std::size_t i = 0; i < columns; ++i) {
            expected += (i ? "," : "") + rule_field(labels[i], true, columns == 1);
        }
        expected += "\r\n";
        // The source adds to the expected text as it writes, using the same random draws for both.
        // It therefore has to run exactly once per export, or the expected text would hold its
        // records twice.
        const CsvRecordSource source = [&](CsvRecordWriter& writer) {
            for (int r = 0; r < records; ++r) {
                for (std::size_t i = 0; i < columns; ++i) {
                    const bool single = columns == 1;
                    expected += i ? "," : "";
                    switch (random() % 3) {
                    case 0: {
                        const std::string raw = text();
                        writer.field(raw);
                        expected += rule_field(raw, true, single);
                        break;
                    }
                    case 1: {
                        std::string raw;
                        // The returned string is only appended to, and end_field closes the field
                        // before the next one starts. With no pieces drawn, the field stays empty.
                        std::string& out = writer.begin_field();
                        for (int n = static_cast<int>(random() % 3); n > 0; --n) {
                            const std::string piece = text();
                            out += piece;
                            raw += piece;
                        }
                        writer.end_field();
                        expected += rule_field(raw, true, single);
                        break;
                    }
                    default: {
                        const std::string& raw = values[random() % values.size()];
                        writer.value_field(raw);
                        expected += rule_field(raw, false, single);
                    }
                    }
                }
                writer.end_record();
                expected += "\r\n";
            }
        };
        test::TempDir dir;
        // The expected text is still incomplete when this line starts, as the export fills it in.
        // The comparison takes it by reference and runs after the export, so it sees the finished
        // text.
        EXPECT_EQ(read_all(stream_records_to_csv(source, dir.path() / "out.csv", labels)), expected);
    }
}

// The file holds everything but the last buffer while the source is still producing: what the export keeps in memory
// does not grow with its records.
TEST(CsvRecordWriterTest, RecordsReachTheDiskAsTheyAreWritten)
{
    test::TempDir dir;
    const auto target = dir.path() / "grande.csv";
    const std::string text(100, 'x');
    std::size_t produced = 0;
    std::uintmax_t most_held = 0;
    stream_records_to_csv(
        [&](CsvRecordWriter& writer) {
            for (int r = 0; r < 20'000; ++r) {
                writer.field(text);
                writer.end_record();
                // Each record is 100 characters plus CR LF, so 102 bytes.
                produced += text.size() + 2;
                if (r % 1000 == 999) {
                    std::uintmax_t staged = 0;
                    // Sums the whole folder, so the test need not know the staging file's name.
                    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                        staged += entry.file_size();
                    }
                    // The 3 is the header \"A\" with its CR LF. Were the folder ever to hold more
                    // than was produced, the unsigned subtraction would wrap and the limit below
                    // would fail.
                    most_held = std::max<std::uintmax_t>(most_held, produced + 3 - staged);
                }
            }
        },
        target,
        {"A"});
    // The records come to 20,000 times 102 bytes, about 2 MB, far above the 128 KiB limit, so an
    // export that kept them in memory could not pass.
    EXPECT_LE(most_held, 128u * 1024u) << "at most two buffers' worth may be held back";
    EXPECT_EQ(std::filesystem::file_size(target), produced + 3);
}

TEST(CsvRecordWriterTest, ARecordWithoutOneFieldPerColumnFailsAndKeepsTheTarget)
{
    test::TempDir dir;
    const auto target = dir.path() / "out.csv";
    std::ofstream(target, std::ios::binary) << "antes";
    struct Case
    {
        const char* name;
        int fields;
    };
    for (const Case& c : {Case{"too few", 1}, Case{"too many", 3}, Case{"none", 0}}) {
        SCOPED_TRACE(c.name);
        const CsvRecordSource source = [&](CsvRecordWriter& writer) {
            // The first record is correct, so the failure comes when output has already begun.
            writer.field("a");
            writer.field("b");
            writer.end_record();
            for (int i = 0; i < c.fields; ++i) {
                writer.field("x");
            }
            writer.end_record();
        };
        EXPECT_THROW(stream_records_to_csv(source, target, {"A", "B"}), std::logic_error);
        EXPECT_EQ(read_all(target), "antes");
        // The one entry left is the target itself.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no staging file left";
    }
    // No columns: an empty file, and the source is never asked.
    bool asked = false;
    // Unlike the failures above, this succeeds and replaces \"antes\" with an empty file.
    stream_records_to_csv([&](CsvRecordWriter&) { asked = true; }, target, {});
    EXPECT_EQ(read_all(target), "");
    EXPECT_FALSE(asked);
}

} // namespace
} // namespace velmora::reporting
