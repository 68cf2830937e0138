/*
 * Keeps the display texts of daily rows as length-prefixed blocks packed into large byte chunks. A
 * row holds an employee id and the places of its loaded and adjusted blocks, so merging or
 * filtering lists copies places and shares chunks without copying a text. Chunks before
 * m_first_own_chunk came from another list, and store and trim leave them alone. DailyTextsWriter
 * forms the blocks and stores them, the readers walk the lengths from a block's start, and
 * compare_daily_texts tells which rows differ between two lists.
 */
#include "velmora/application/services/valuation/results_view_texts.h"

#include <algorithm>
#include <string>
#include <variant>

#include "velmora/reporting/spreadsheet_cell.h"

namespace velmora::application {

namespace {

// A block holds the key and the 40 cells, each as its length (7 bits a byte, low bits first) and its bytes.
constexpr int kBlockTexts = ResultsDailyTexts::kCells + 1;

// A text of 300 bytes gets the length bytes 0xAC 0x02: the low seven bits (44) with the
// continuation bit, then 300 >> 7 = 2. Up to 127 bytes take a single length byte, and an empty
// text is just a zero byte.
void append_text(std::string& block, std::string_view text)
{
    std::size_t length = text.size();
    while (length >= 0x80U) {
        block += static_cast<char>((length & 0x7FU) | 0x80U);
        length >>= 7U;
    }
    block += static_cast<char>(length);
    block.append(text);
}

// Packs a chunk number and an offset into one value: chunk 2, offset 5 gives 0x200000005. The
// offset must stay below 2^32, or it would run into the chunk number.
std::uint64_t place(std::size_t chunk, std::size_t offset)
{
    return (static_cast<std::uint64_t>(chunk) << 32U) | static_cast<std::uint64_t>(offset);
}

} // namespace

ResultsDailyTexts::ResultsDailyTexts(std::size_t rows)
    : m_rows(rows)
{}

ResultsDailyTexts ResultsDailyTexts::copy_of(const ResultsDailyTexts& other)
{
    ResultsDailyTexts copy;
    copy.m_rows = other.m_rows;
    copy.m_chunks = other.m_chunks;
    // Counts every shared chunk as foreign, so the first store opens a new chunk even where the
    // last one has room; appending there would alter a chunk the other list holds too.
    copy.m_first_own_chunk = copy.m_chunks.size();
    return copy;
}

// Each flag takes the next row of one list, so the flags must hold as many of each kind as that
// list has rows. Too many of a kind make at() throw; too few leave rows out.
ResultsDailyTexts ResultsDailyTexts::interleaved(const ResultsDailyTexts& first,
                                                 const ResultsDailyTexts& second,
                                                 const std::vector<bool>& from_second)
{
    ResultsDailyTexts out;
    out.m_chunks = first.m_chunks;
    out.m_chunks.insert(out.m_chunks.end(), second.m_chunks.begin(), second.m_chunks.end());
    out.m_first_own_chunk = out.m_chunks.size();
    // The second list's chunks now come after the first's, so their numbers rise by the first's
    // count: with three chunks in the first, chunk 1 offset 40 becomes chunk 4 offset 40.
    const std::uint64_t shift = static_cast<std::uint64_t>(first.m_chunks.size()) << 32U;
    out.m_rows.reserve(from_second.size());
    std::size_t next_first = 0;
    std::size_t next_second = 0;
    for (const bool second_row : from_second) {
        if (second_row) {
            Row row = second.m_rows.at(next_second++);
            row.loaded += shift;
            // kSameAsLoaded is a marker and not a place; shifting it would turn it into a false
            // address.
            row.adjusted = row.adjusted == kSameAsLoaded ? kSameAsLoaded : row.adjusted + shift;
            out.m_rows.push_back(row);
        } else {
            out.m_rows.push_back(first.m_rows.at(next_first++));
        }
    }
    return out;
}

// All chunks are carried over, even those no kept row points into, so the places stay valid
// unchanged. The price is that dropped texts still take memory until compacted is used.
ResultsDailyTexts ResultsDailyTexts::kept(const ResultsDailyTexts& all, const std::vector<bool>& keep)
{
    ResultsDailyTexts out;
    out.m_chunks = all.m_chunks;
    out.m_first_own_chunk = out.m_chunks.size();
    for (std::size_t row = 0; row < all.m_rows.size(); ++row) {
        if (keep.at(row)) {
            out.m_rows.push_back(all.m_rows[row]);
        }
    }
    return out;
}

// Copies just the blocks that rows still point at into new chunks, in row order. The old chunks
// are freed once no other list shares them.
ResultsDailyTexts ResultsDailyTexts::compacted(const ResultsDailyTexts& all)
{
    ResultsDailyTexts out(all.m_rows.size());
    for (std::size_t row = 0; row < all.m_rows.size(); ++row) {
        const Row& from = all.m_rows[row];
        Row& to = out.m_rows[row];
        to.employee_id = from.employee_id;
        to.loaded = out.store(all.block(from.loaded));
        to.adjusted = from.adjusted == kSameAsLoaded ? kSameAsLoaded : out.store(all.block(from.adjusted));
    }
    out.trim();
    return out;
}

// Gives back the unused room at the end of the own chunks. Shrinking may move the bytes, so views
// taken from these chunks earlier must not be used afterwards.
void ResultsDailyTexts::trim()
{
    for (std::size_t chunk = m_first_own_chunk; chunk < m_chunks.size(); ++chunk) {
        m_chunks[chunk]->shrink_to_fit();
    }
}

// Appends within the reserved capacity only, so the bytes of a chunk do not move while it fills
// and views into it stay valid. A block larger than kChunkBytes gets a chunk reserved at its own
// size.
std::uint64_t ResultsDailyTexts::store(std::string_view block)
{
    const bool room =
        m_chunks.size() > m_first_own_chunk && m_chunks.back()->capacity() - m_chunks.back()->size() >= block.size();
    if (!room) {
        auto chunk = std::make_shared<std::vector<char>>();
        chunk->reserve(std::max(kChunkBytes, block.size()));
        m_chunks.push_back(std::move(chunk));
    }
    std::vector<char>& chunk = *m_chunks.back();
    const std::size_t offset = chunk.size();
    chunk.insert(chunk.end(), block.begin(), block.end());
    return place(m_chunks.size() - 1, offset);
}

// A block does not record its total length, so its end is found by stepping over all its texts.
// `at` must be a real place, which is why callers test for kSameAsLoaded first.
std::string_view ResultsDailyTexts::block(std::uint64_t at) const
{
    const std::vector<char>& chunk = *m_chunks[static_cast<std::size_t>(at >> 32U)];
    const std::size_t offset = static_cast<std::size_t>(at & 0xFFFFFFFFU);
    std::string_view rest(chunk.data() + offset, chunk.size() - offset);
    // The block's own length: the end of its last text.
    std::size_t end = 0;
    for (int index = 0; index < kBlockTexts; ++index) {
        const std::string_view text = cell_of(rest.substr(end), 0);
        end = static_cast<std::size_t>(text.data() + text.size() - rest.data());
    }
    return rest.substr(0, end);
}

// Steps over `index` texts and gives the next one as a view into the chunk. The view passed in may
// run on past the block to the chunk's end, so the index must lie within the block: 0 is the key
// and cell n is n + 1.
std::string_view ResultsDailyTexts::cell_of(std::string_view block, int index)
{
    std::size_t position = 0;
    for (int current = 0;; ++current) {
        std::size_t length = 0;
        unsigned shift = 0;
        while (true) {
            const auto byte = static_cast<unsigned char>(block[position++]);
            // Undoes append_text seven bits at a time: 0xAC 0x02 gives 44 + (2 << 7) = 300.
            length |= static_cast<std::size_t>(byte & 0x7FU) << shift;
            if ((byte & 0x80U) == 0) {
                break;
            }
            shift += 7;
        }
        if (current == index) {
            return block.substr(position, length);
        }
        position += length;
    }
}

// Reading the loaded block is enough, because set writes the same key at the head of both blocks.
std::string_view ResultsDailyTexts::key(std::size_t row) const
{
    const std::uint64_t at = m_rows[row].loaded;
    const std::vector<char>& chunk = *m_chunks[static_cast<std::size_t>(at >> 32U)];
    const std::size_t offset = static_cast<std::size_t>(at & 0xFFFFFFFFU);
    return cell_of(std::string_view(chunk.data() + offset, chunk.size() - offset), 0);
}

std::string_view ResultsDailyTexts::text(std::size_t row, int cell, bool adjusted) const
{
    const Row& entry = m_rows[row];
    const std::uint64_t at = adjusted && entry.adjusted != kSameAsLoaded ? entry.adjusted : entry.loaded;
    const std::vector<char>& chunk = *m_chunks[static_cast<std::size_t>(at >> 32U)];
    const std::size_t offset = static_cast<std::size_t>(at & 0xFFFFFFFFU);
    return cell_of(std::string_view(chunk.data() + offset, chunk.size() - offset), cell + 1);
}

// Compares bytes and not places, since two lists can hold equal texts in different chunks.
bool ResultsDailyTexts::same_row(std::size_t row, const ResultsDailyTexts& other, std::size_t other_row) const
{
    const Row& mine = m_rows[row];
    const Row& theirs = other.m_rows[other_row];
    if (mine.employee_id != theirs.employee_id || differs(row) != other.differs(other_row) ||
        block(mine.loaded) != other.block(theirs.loaded)) {
        return false;
    }
    return !differs(row) || block(mine.adjusted) == other.block(theirs.adjusted);
}

// Looks from the hint to the end and then from the start up to it: with five rows and hint 3 the
// order is 3, 4, 0, 1, 2. A hint past the end becomes a plain search from the start.
std::optional<std::size_t> ResultsDailyTexts::find(std::string_view wanted, std::size_t hint) const
{
    hint = std::min(hint, m_rows.size());
    for (std::size_t row = hint; row < m_rows.size(); ++row) {
        if (key(row) == wanted) {
            return row;
        }
    }
    for (std::size_t row = 0; row < hint; ++row) {
        if (key(row) == wanted) {
            return row;
        }
    }
    return std::nullopt;
}

// Counts reserved room, and shared chunks in full, so adding up the figures of lists that share
// chunks counts those more than once.
std::size_t ResultsDailyTexts::bytes() const
{
    std::size_t total = m_rows.capacity() * sizeof(Row);
    for (const auto& chunk : m_chunks) {
        total += chunk->capacity();
    }
    return total;
}

// Rows are compared by position, which makes sense only when both lists have the same keys in the
// same order; otherwise the change goes back as constructed, without runs.
ResultsDailyChange compare_daily_texts(const ResultsDailyTexts& before, const ResultsDailyTexts& after)
{
    ResultsDailyChange change;
    if (before.size() != after.size()) {
        return change;
    }
    for (std::size_t row = 0; row < after.size(); ++row) {
        if (before.key(row) != after.key(row)) {
            return change;
        }
    }
    for (std::size_t row = 0; row < after.size(); ++row) {
        if (after.same_row(row, before, row)) {
            continue;
        }
        // Runs are inclusive pairs, and a row right after the last run extends it: differing rows
        // 2, 3 and 5 give (2, 3) and (5, 5).
        if (!change.runs.empty() && change.runs.back().second + 1 == row) {
            change.runs.back().second = row;
        } else {
            change.runs.emplace_back(row, row);
        }
    }
    change.kind = change.runs.empty() ? ResultsDailyChange::Kind::UNCHANGED : ResultsDailyChange::Kind::TEXTS;
    return change;
}

DailyTextsWriter::DailyTextsWriter(ResultsDailyTexts& texts)
    : m_texts(texts)
{}

// The cycle number keeps several cycles of one day apart. The times are part of the key, so a
// corrected check-in makes it a different row for find and compare_daily_texts.
std::string DailyTextsWriter::key_of(const AttendanceCycleRow& row)
{
    return std::to_string(row.employee_id) + "|" + domain::format_date(row.work_date) + "|" +
           std::to_string(row.cycle) + "|" + row_time_text(row.check_in) + "|" + row_time_text(row.check_out);
}

// The cells must come out as exactly kCells texts, because block finds the end of a block by
// counting them.
void DailyTextsWriter::form(const AttendanceCycleRow& row, const std::string& key, std::string& block)
{
    block.clear();
    append_text(block, key);
    for (const auto& [label, value] : m_cells.fill(row)) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            append_text(block, *text);
        } else {
            append_text(block, reporting::cell_text(value));
        }
    }
}

// Both blocks get the key of the loaded row, so they are equal exactly when their cells are, even
// if the adjusted row's own times would give another key. The two buffers are members, so their
// memory is reused from row to row.
void DailyTextsWriter::set(std::size_t row, const AttendanceCycleRow& loaded, const AttendanceCycleRow& adjusted)
{
    const std::string key = key_of(loaded);
    form(loaded, key, m_loaded);
    form(adjusted, key, m_adjusted);
    ResultsDailyTexts::Row& entry = m_texts.m_rows[row];
    entry.employee_id = loaded.employee_id;
    entry.loaded = m_texts.store(m_loaded);
    // Equal blocks are stored once and marked, which saves the second copy and lets readers fall
    // back to the loaded texts.
    entry.adjusted = m_adjusted == m_loaded ? ResultsDailyTexts::kSameAsLoaded : m_texts.store(m_adjusted);
}

} // namespace velmora::application
