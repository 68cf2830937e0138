#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/compensation_modes.h"
#include "velmora/application/services/valuation/cycle_summary.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

class ReportService;

/// The cycles of one load and the same cycles compensated by each employee's mode, with the per-employee totals of
/// the compensated cycles and the modes each employee may choose.
struct ResultsView
{
    std::vector<AttendanceCycleRow> loaded;
    std::vector<AttendanceCycleRow> adjusted;
    std::vector<AttendanceCycleSummaryRow> summary;
    /// Every employee of the rows, with "none" and "auto" at least; modes are normalised keys.
    std::map<std::int64_t, CompensationAdjustmentProfile> profiles;
    /// The mode in force for every employee of the rows.
    CompensationModes modes;
};

/// The texts of the daily results table, formed once off the UI thread: for every cycle its row key and the 40 texts
/// `cycle_row_texts` gives with costs, as loaded and as compensated (kept once when both agree). A year of a large
/// company is a few hundred thousand rows, so they lie back to back in large blocks instead of a string per cell;
/// the view reads them a cell at a time. Never changed once shared.
class ResultsDailyTexts
{
public:
    static constexpr int kCells = 40;

    ResultsDailyTexts() = default;
    explicit ResultsDailyTexts(std::size_t rows);

    std::size_t size() const
    {
        return m_rows.size();
    }
    std::int64_t employee_id(std::size_t row) const
    {
        return m_rows[row].employee_id;
    }
    /// "employee id|work date|cycle|check-in|check-out" of the row as loaded: what identifies a cycle across loads.
    std::string_view key(std::size_t row) const;
    /// Text `cell` (0 to 39, the cycle sheet's columns) of the row as loaded, or as compensated when `adjusted`.
    std::string_view text(std::size_t row, int cell, bool adjusted) const;
    /// True when the compensated texts differ from the loaded ones.
    bool differs(std::size_t row) const
    {
        return m_rows[row].adjusted != kSameAsLoaded;
    }
    /// Same key and texts, loaded and compensated.
    bool same_row(std::size_t row, const ResultsDailyTexts& other, std::size_t other_row) const;
    /// The first row with `key`, looked for from `hint` on and then before it.
    std::optional<std::size_t> find(std::string_view key, std::size_t hint = 0) const;
    /// Bytes held, texts and row table.
    std::size_t bytes() const;

    /// The same rows as `other`, sharing its texts: a writer then replaces some of them.
    static ResultsDailyTexts copy_of(const ResultsDailyTexts& other);
    /// The rows of `first` and `second` interleaved, sharing their texts: row i comes from `second` where
    /// `from_second[i]`, else from `first`, each keeping its own order. `from_second` holds as many true values as
    /// `second` has rows and as many false ones as `first` has.
    static ResultsDailyTexts interleaved(const ResultsDailyTexts& first,
                                         const ResultsDailyTexts& second,
                                         const std::vector<bool>& from_second);
    /// The rows of `all` where `keep` is true, in order, sharing its texts.
    static ResultsDailyTexts kept(const ResultsDailyTexts& all, const std::vector<bool>& keep);
    /// The same rows written into texts of their own: the blocks no row reads any more are left behind.
    static ResultsDailyTexts compacted(const ResultsDailyTexts& all);
    /// Gives back the room reserved past the texts written; call it before the texts are shared.
    void trim();

private:
    friend class DailyTextsWriter;

    static constexpr std::uint64_t kSameAsLoaded = ~std::uint64_t{0};
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

    struct Row
    {
        std::uint64_t loaded = 0;
        std::uint64_t adjusted = kSameAsLoaded;
        std::int64_t employee_id = 0;
    };

    /// Appends a block (41 length-prefixed texts: the key, then the cells) and returns where it lies.
    std::uint64_t store(std::string_view block);
    std::string_view block(std::uint64_t at) const;
    static std::string_view cell_of(std::string_view block, int index);

    std::vector<Row> m_rows;
    /// Blocks are never moved once written; a copy shares the chunks written before and writes into new ones.
    std::vector<std::shared_ptr<std::vector<char>>> m_chunks;
    std::size_t m_first_own_chunk = 0;
};

/// What a results load leaves for the page: the daily texts, the per-employee totals of the compensated cycles (by
/// name, as `summarize_attendance_cycles` orders them), each employee's profile and mode in force.
struct ResultsTable
{
    std::shared_ptr<const ResultsDailyTexts> daily = std::make_shared<const ResultsDailyTexts>();
    std::vector<AttendanceCycleSummaryRow> summary;
    std::map<std::int64_t, CompensationAdjustmentProfile> profiles;
    CompensationModes modes;
};

/// How the daily texts of one table differ from another's: not at all, in the texts of some rows only (the same
/// keys in the same order), or in their rows.
struct ResultsDailyChange
{
    enum class Kind
    {
        UNCHANGED,
        TEXTS,
        ROWS,
    };
    Kind kind = Kind::ROWS;
    /// For TEXTS: the changed rows as [first, last] runs, in order.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
};

ResultsDailyChange compare_daily_texts(const ResultsDailyTexts& before, const ResultsDailyTexts& after);

/// The chosen modes kept where the employee still offers them: "none" when a mode is no longer available (or the
/// first available one when "none" is not); employees no longer among the profiles are dropped. Profiles whose
/// mode list is empty get "none" and "auto".
CompensationModes reconcile_adjustment_modes(std::map<std::int64_t, CompensationAdjustmentProfile>& profiles,
                                             const CompensationModes& chosen);

/// The table of a view whose compensated rows the caller holds already.
ResultsTable results_table_of(const ResultsView& view);

/// How many cycles a load compensates at a time.
inline constexpr std::size_t kCompensatedAtATime = 8192;

/// Loads the valued cycles of the range and builds their table, keeping the modes chosen before where they still
/// apply. Reads the database: run it off the UI thread. The compensated copies are made for whole employees, about
/// `compensated_at_a_time` cycles at a time, so the load holds the loaded cycles and the texts, never a second copy
/// of every cycle.
ResultsTable load_results_table(const ReportService& report,
                                const domain::LocalDate& from,
                                const domain::LocalDate& to,
                                std::optional<std::int64_t> employee_id,
                                const CompensationModes& chosen,
                                std::size_t compensated_at_a_time = kCompensatedAtATime);

/// The table of cycles `get_attendance_cycles` gave, as `load_results_table` builds it.
ResultsTable table_of_cycles(const ReportService& report,
                             const std::vector<AttendanceCycleRow>& rows,
                             const CompensationModes& chosen,
                             std::size_t compensated_at_a_time = kCompensatedAtATime);

/// `shown` with one employee's mode changed (an unavailable mode counts as "none"): the employee's cycles of the
/// range are valued again under the mode and take the place of theirs; the other rows are shared with `shown`.
/// Null when the employee's cycles on file are no longer those shown (the range is then to be loaded again).
std::shared_ptr<const ResultsTable> with_employee_mode(const ReportService& report,
                                                       const ResultsTable& shown,
                                                       const domain::LocalDate& from,
                                                       const domain::LocalDate& to,
                                                       std::int64_t employee_id,
                                                       std::string mode);

} // namespace velmora::application
