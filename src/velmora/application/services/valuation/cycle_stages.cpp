/*
 * Builds the report rows of attendance cycles and works out their daily and weekly overtime in
 * stages. Rows are appended day by day with a parallel list of working data, where entry i of one
 * belongs to entry i of the other. Daily overtime is then set by one of two rules, the day's
 * cycles are numbered, and the weekly stage adds up the minutes that the daily stage left in the
 * working data. Ordering comes last: it drops rows outside the report's dates and rearranges the
 * rows but not the working data, so the shared index no longer holds afterwards.
 */
#include "velmora/application/services/valuation/cycle_stages.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/text.h"

namespace velmora::application {

namespace {

// Both joins the notes and marks where append_note splits a comment back into parts.
constexpr const char* kNoteSeparator = " | ";

/// Keeps the rows at the positions `order` names, in that order, and drops the others. Each cycle of the
/// permutation is followed with one row held aside, so a row is moved once (a row is large; swaps would move each
/// three times).
void permute_in_place(std::vector<AttendanceCycleRow>& rows, const std::vector<std::size_t>& order)
{
    // source[k]: the row that goes to position k; the rows left out fill the positions past the kept ones.
    std::vector<std::size_t> source(order);
    source.reserve(rows.size());
    std::vector<bool> kept(rows.size(), false);
    for (const std::size_t index : order) {
        kept[index] = true;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!kept[i]) {
            source.push_back(i);
        }
    }
    // No row can have this index, so it marks positions already filled by an earlier chain.
    constexpr std::size_t kPlaced = static_cast<std::size_t>(-1);
    for (std::size_t start = 0; start < rows.size(); ++start) {
        if (source[start] == kPlaced || source[start] == start) {
            continue;
        }
        // For source {2, 0, 1, 3}, A is held, C moves to 0, B to 2, and A is put down at 1, giving
        // C A B D. Holding the first row frees the place that the chain fills first.
        AttendanceCycleRow held = std::move(rows[start]);
        std::size_t at = start;
        while (true) {
            const std::size_t from = source[at];
            source[at] = kPlaced;
            if (from == start) {
                rows[at] = std::move(held);
                break;
            }
            rows[at] = std::move(rows[from]);
            at = from;
        }
    }
    // The kept rows now fill the front, so this cuts off only the dropped ones: C A B D becomes C
    // A.
    rows.resize(order.size());
}

} // namespace

void append_note(std::string& comment, const std::string& note)
{
    if (note.empty()) {
        return;
    }
    if (comment.empty()) {
        comment = note;
        return;
    }
    // Compares whole parts, not substrings: adding "b" to "a | bc" gives "a | bc | b", while
    // adding "a" changes nothing.
    std::size_t position = 0;
    const std::string separator = kNoteSeparator;
    while (true) {
        const std::size_t found = comment.find(separator, position);
        const std::string part =
            comment.substr(position, found == std::string::npos ? std::string::npos : found - position);
        if (part == note) {
            return;
        }
        if (found == std::string::npos) {
            break;
        }
        position = found + separator.size();
    }
    comment += separator + note;
}

void append_day_cycles(std::vector<AttendanceCycleRow>& rows,
                       std::vector<CycleWork>& work,
                       const domain::AttendanceInterpretation& interpretation,
                       const DayCycleFacts& facts,
                       const domain::ValuationRules& rules)
{
    // A null pointer is read as an absent list of weekdays; the static object gives the reference
    // something lasting to bind to.
    static const std::optional<std::vector<int>> no_weekdays;
    const std::optional<std::vector<int>>& active_weekdays =
        facts.active_weekdays != nullptr ? *facts.active_weekdays : no_weekdays;
    // A limit below one hour counts as one hour, so a setting of 0 gives 3600 seconds and not a
    // threshold that every open shift would pass at once.
    const long long longest_shift_seconds = std::max(1, facts.max_shift_hours) * 3600LL;
    for (const auto& cycle : interpretation.cycles) {
        // Rows and working data grow together, one entry each per cycle, which is what lets later
        // stages use one index for both. The reference is valid only until the next row is
        // appended.
        AttendanceCycleRow& row = rows.emplace_back();
        work.emplace_back().result_position = facts.result_position;
        row.employee_id = facts.employee_id;
        row.employee_name = facts.employee_name;
        row.employee_code = facts.employee_code;
        row.work_date = facts.work_date;
        row.schedule_name = facts.schedule_name;
        row.check_in = cycle.check_in;
        row.check_out = cycle.check_out;
        row.status = std::string(domain::to_text(cycle.status));
        for (const auto& issue : cycle.issues) {
            row.issues.push_back(issue.code);
        }
        row.worked_minutes = cycle.worked_minutes();
        row.break_minutes = cycle.break_minutes();
        // Only a cycle with a check-in and no check-out can be flagged, and the comparison is
        // strict: with a limit of 12 hours and a check-in at 08:00, an evaluation end of exactly
        // 20:00 is not yet over.
        row.open_shift_over_threshold = cycle.check_in && !cycle.check_out && cycle.evaluation_end &&
                                        *cycle.evaluation_end > domain::add_seconds(*cycle.check_in, longest_shift_seconds);
        // The work time cut into its pieces right away: the day's overtime reads only the worked minutes.
        row.segments.reserve(2 * cycle.work_intervals.size() + 1);
        for (const auto& interval : cycle.work_intervals) {
            // Intervals that are empty or run backwards add no segments.
            if (interval.end > interval.start) {
                domain::append_split_segments(row.segments,
                                              interval.start,
                                              interval.end,
                                              active_weekdays,
                                              facts.observed_weekday,
                                              facts.schedule_free,
                                              rules);
            }
        }
    }
}

std::int64_t schedule_free_day_target(std::int64_t weekly_limit_minutes, int workdays)
{
    // Without a positive weekly limit there is no daily target, and 0 is returned.
    if (weekly_limit_minutes <= 0) {
        return 0;
    }
    // Zero or negative workdays count as one, which also prevents a division by zero.
    const std::int64_t divisor = std::max(workdays, 1);
    const std::int64_t quotient = weekly_limit_minutes / divisor;
    const std::int64_t remainder = weekly_limit_minutes % divisor;
    // Rounds to the nearest minute, with exact halves going to the even one. Over 6 days, 2645
    // gives 440 remainder 5 and rounds up to 441; 2643 is a half and stays at 440; 2649 is a half
    // above 441 and goes to 442.
    if (remainder * 2 > divisor || (remainder * 2 == divisor && quotient % 2 == 1)) {
        return quotient + 1;
    }
    return quotient;
}

void set_daily_overtime_with_schedule(std::span<AttendanceCycleRow> rows,
                                      std::span<CycleWork> work,
                                      std::int64_t planned_minutes,
                                      bool apply_overtime)
{
    // Turning overtime off clears only the daily figure; the worked minutes still count toward the
    // week.
    if (!apply_overtime) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].overtime_minutes = 0;
            work[i].weekly_policy_worked_minutes = rows[i].worked_minutes;
        }
        return;
    }
    std::int64_t running = 0;
    std::int64_t previous_total = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        running += rows[i].worked_minutes;
        // Each cycle gets the growth of the day's excess since the previous cycle. With 480
        // planned and cycles of 300, 240 and 60, the excess runs 0, 60, 120, so the overtime is 0,
        // 60 and 60. The rows must therefore be one day's cycles in time order.
        const std::int64_t total = std::max<std::int64_t>(running - planned_minutes, 0);
        rows[i].overtime_minutes = std::max<std::int64_t>(total - previous_total, 0);
        previous_total = total;
        work[i].weekly_policy_worked_minutes = rows[i].worked_minutes;
    }
}

void set_daily_overtime_schedule_free(std::span<AttendanceCycleRow> rows,
                                      std::span<CycleWork> work,
                                      const domain::LocalDate& work_date,
                                      std::int64_t default_target_minutes,
                                      const WeeklyNegotiation& negotiation)
{
    const auto custom = negotiation.custom_daily_plan_minutes.find(work_date);
    const auto accepted = negotiation.accepted_daily_extra_minutes.find(work_date);
    const bool has_custom = custom != negotiation.custom_daily_plan_minutes.end();
    const bool has_accepted = accepted != negotiation.accepted_daily_extra_minutes.end();
    // A custom plan for the date replaces the default target, and a negative target counts as
    // zero.
    const std::int64_t target = std::max<std::int64_t>(has_custom ? custom->second : default_target_minutes, 0);
    std::int64_t worked = 0;
    for (const auto& row : rows) {
        worked += row.worked_minutes;
    }
    const std::int64_t extra = std::max<std::int64_t>(worked - target, 0);
    // An accepted amount can lower the day's extra but never raise it: 600 worked against a target
    // of 480 gives 120, and accepting 90 leaves 90, while accepting 200 still leaves 120.
    const std::int64_t overtime = has_accepted ? std::min(std::max<std::int64_t>(accepted->second, 0), extra) : extra;

    std::string note;
    // A custom plan equal to the default changes nothing and gets no note; an accepted amount is
    // noted even when it comes to zero.
    if (has_custom && target != default_target_minutes) {
        note = "Dashboard: meta diaria ajustada a " + domain::row_minutes_text(target) + ".";
    }
    if (has_accepted) {
        if (!note.empty()) {
            note += " ";
        }
        note += "Dashboard: se aceptaron " + domain::row_minutes_text(overtime) + " de extra del dia.";
    }
    std::int64_t left = overtime;
    // Overtime is assigned from the last cycle backwards, each taking at most its own worked
    // minutes. With cycles of 540 and 60 and 90 minutes of overtime, the last takes 60 and the
    // first 30.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const std::int64_t share = std::min(it->worked_minutes, left);
        it->overtime_minutes = share;
        left -= share;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AttendanceCycleRow& row = rows[i];
        // Once extra minutes are accepted for the day, they are left out of the weekly count, so
        // they aren't counted as weekly overtime too. In the 540 and 60 example the week counts
        // 510 and 0.
        work[i].weekly_policy_worked_minutes = has_accepted ? row.worked_minutes - row.overtime_minutes
                                                            : row.worked_minutes;
        work[i].day_note = note;
    }
}

void number_day_cycles(std::span<AttendanceCycleRow> rows)
{
    int number = 0;
    for (AttendanceCycleRow& row : rows) {
        // Numbers start at 1 for each day. The displays are fixed here from the current minutes,
        // so this has to run after the daily overtime is set.
        row.cycle = ++number;
        row.worked_display = domain::MinutesText(row.worked_minutes);
        row.break_display = domain::MinutesText(row.break_minutes);
        row.overtime_display = domain::MinutesText(row.overtime_minutes);
    }
}

void set_weekly_overtime(std::span<AttendanceCycleRow> rows,
                         std::span<const CycleWork> work,
                         const std::function<std::int64_t(const domain::LocalDate&)>& weekly_limit_minutes)
{
    // One employee's rows span a few weeks: a small map keeps each week's members in the rows' order.
    std::map<domain::LocalDate, std::vector<std::size_t>> weeks;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The week comes from the cycle's anchor, not from work_date. Positions are stored because
        // the rows themselves stay where they are.
        weeks[domain::week_start(cycle_anchor(rows[i]).date)].push_back(i);
    }
    std::vector<std::string> notes;
    for (auto& [monday, members] : weeks) {
        // Accumulation depends on time order; cycles with equal anchors keep the order of the
        // rows.
        std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
            return cycle_anchor(rows[a]) < cycle_anchor(rows[b]);
        });
        std::int64_t accumulated = 0;
        notes.clear();
        for (const std::size_t index : members) {
            const CycleWork& working = work[index];
            AttendanceCycleRow& row = rows[index];
            // Asked for each cycle's own date, so the limit may change within a week.
            const std::int64_t limit = std::max<std::int64_t>(weekly_limit_minutes(cycle_anchor(row).date), 0);
            const std::int64_t counted = std::max<std::int64_t>(working.weekly_policy_worked_minutes, 0);
            // Only the part beyond the room left is weekly overtime. With a limit of 2640, 2400
            // accumulated and 480 counted, the room is 240 and so is the overtime; the total
            // becomes 2880, and later cycles under the same limit are overtime in full.
            const std::int64_t room = std::max<std::int64_t>(limit - accumulated, 0);
            row.weekly_overtime_minutes = std::max<std::int64_t>(counted - room, 0);
            accumulated += counted;
            row.weekly_limit_minutes = limit;
            row.weekly_worked_accumulated_minutes = accumulated;
            row.weekly_remaining_minutes = std::max<std::int64_t>(limit - accumulated, 0);
            row.weekly_overtime_display = domain::MinutesText(row.weekly_overtime_minutes);
            row.weekly_remaining_display = domain::MinutesText(row.weekly_remaining_minutes);
            // The cycles of a day carry the same note, so each distinct text is kept once, in time
            // order.
            if (!working.day_note.empty() && std::find(notes.begin(), notes.end(), working.day_note) == notes.end()) {
                notes.push_back(working.day_note);
            }
        }
        std::string week_note;
        for (const auto& note : notes) {
            week_note += (week_note.empty() ? "" : kNoteSeparator) + note;
        }
        if (week_note.empty()) {
            continue;
        }
        for (const std::size_t index : members) {
            AttendanceCycleRow& row = rows[index];
            // The week's joined note goes only to cycles with daily or weekly overtime or a day
            // note of their own; the others keep their comment unchanged.
            if (row.overtime_minutes > 0 || row.weekly_overtime_minutes > 0 || !work[index].day_note.empty()) {
                append_note(row.negotiation_comment, week_note);
            }
        }
    }
}

void keep_in_report_order(std::vector<AttendanceCycleRow>& rows,
                          std::span<const CycleWork> work,
                          const domain::LocalDate& from_date,
                          const domain::LocalDate& to_date)
{
    // Each distinct name ranked once, so the sort compares small keys side by side instead of reaching into the
    // large rows for their texts; equal names share a rank.
    std::vector<domain::SharedText> names;
    {
        std::unordered_map<std::int64_t, domain::SharedText> by_employee;
        for (const AttendanceCycleRow& row : rows) {
            // Keeps the name from the employee's first row. The ranking loop below also reads the
            // first row, so its binary search finds exactly that name.
            by_employee.try_emplace(row.employee_id, row.employee_name);
        }
        names.reserve(by_employee.size());
        for (const auto& [id, name] : by_employee) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::unordered_map<std::int64_t, std::uint32_t> rank_of_employee;
    for (const AttendanceCycleRow& row : rows) {
        if (!rank_of_employee.contains(row.employee_id)) {
            rank_of_employee.emplace(
                row.employee_id,
                static_cast<std::uint32_t>(std::lower_bound(names.begin(), names.end(), row.employee_name) -
                                           names.begin()));
        }
    }
    // Each key packed into integers: the date (descending) and name rank in one word, then the cycle and the
    // result's position, so a comparison is a few integer compares.
    struct Key
    {
        std::uint64_t date_and_name = 0;
        std::uint32_t cycle = 0;
        std::size_t result_position = 0;
        std::size_t index = 0;
    };
    const auto date_and_name = [](const domain::LocalDate& date, std::uint32_t name_rank) {
        // yyyymmdd is below 2^27 for every date of the calendar.
        const auto ymd = static_cast<std::uint64_t>(date.year) * 10000 + static_cast<std::uint64_t>(date.month) * 100 +
                         static_cast<std::uint64_t>(date.day);
        // Subtracting from the largest 27-bit value turns the date order around: 20000102 gives
        // 114217625 and 20000101 gives 114217626, so the later day sorts first. The name rank in
        // the low 32 bits decides only between equal dates.
        return (((std::uint64_t{1} << 27) - 1 - ymd) << 32) | name_rank;
    };
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AttendanceCycleRow& row = rows[i];
        // Both ends of the range are included. The filter belongs after the weekly stage, because
        // cycles outside the range can still use up the limit of a week that reaches into it.
        if (row.work_date >= from_date && row.work_date <= to_date) {
            keys.push_back({date_and_name(row.work_date, rank_of_employee.at(row.employee_id)),
                            static_cast<std::uint32_t>(row.cycle) ^ 0x8000'0000U, // signed order kept
                            work[i].result_position,
                            i});
        }
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return std::tie(a.date_and_name, a.cycle, a.result_position) <
               std::tie(b.date_and_name, b.cycle, b.result_position);
    });
    // Put in that order in place: sorting the rows themselves would move each one many times, and a second vector
    // would double the peak memory.
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const Key& key : keys) {
        order.push_back(key.index);
    }
    // Each index entered `keys` at most once, which gives permute_in_place the distinct positions
    // it needs; rows without a key are dropped there.
    permute_in_place(rows, order);
}

} // namespace velmora::application
