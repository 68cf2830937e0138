/*
 * Reduces employees' daily overtime by week according to a chosen mode, and works out which modes
 * suit their rows. Both public paths first group rows into employee weeks, which fix the weekly
 * overtime total, the minutes that may be removed and the claims accepted. Applying a mode then
 * runs in a set order: claims, automatic reduction, placing the weekly overtime again. Only after
 * that are comments, display texts and surcharge values brought into line with the new minutes.
 * The steps edit the rows in place through indexes, so the row vector must not be reordered or
 * resized meanwhile.
 */
#include "velmora/application/services/valuation/compensation_modes.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "velmora/application/services/valuation/call_rules.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/text.h"

namespace velmora::application {

namespace {

using domain::LocalDate;

struct ModeLabels
{
    // Compared with normalized text, so it has to be trimmed and lower case.
    const char* mode;
    const char* label;
    const char* ui_label;
};

// The "none" entry must stay first, because `labels_of` falls back to index 0.
constexpr ModeLabels kModeLabels[] = {
    {ADJUSTMENT_MODE_NONE, "No ajustar horas no trabajadas", "No ajustar"},
    {ADJUSTMENT_MODE_SEMI_AUTO, "Semi ajuste manual / automatico", "Semi manual / auto"},
    {ADJUSTMENT_MODE_MANUAL, "Completamente manual", "Manual"},
    {ADJUSTMENT_MODE_AUTO, "Completamente automatico", "Automatico"},
};

// The reference points into the static table, so it stays valid. " AUTO " finds the "auto" entry,
// while an unknown text gets the entry of "none".
const ModeLabels& labels_of(std::string_view mode)
{
    const std::string normalized = normalize_adjustment_mode(mode);
    for (const auto& labels : kModeLabels) {
        if (normalized == labels.mode) {
            return labels;
        }
    }
    return kModeLabels[0];
}

// Compares exactly, as do the two checks below, so the mode must already be normalized.
bool takes_claims(const std::string& mode)
{
    return mode == ADJUSTMENT_MODE_MANUAL || mode == ADJUSTMENT_MODE_SEMI_AUTO;
}

// The semi-automatic mode passes both this check and `takes_claims`, so its weeks go through both
// reductions.
bool reduces_automatically(const std::string& mode)
{
    return mode == ADJUSTMENT_MODE_AUTO || mode == ADJUSTMENT_MODE_SEMI_AUTO;
}

// False for "none" and also for unknown texts, which therefore leave the rows' minutes alone.
bool adjusts(const std::string& mode)
{
    return takes_claims(mode) || mode == ADJUSTMENT_MODE_AUTO;
}

// Negative counts read as 0, so one row cannot lower the week's total.
std::int64_t row_overtime(const AttendanceCycleRow& row)
{
    return std::max<std::int64_t>(row.overtime_minutes, 0);
}

std::int64_t row_weekly_overtime(const AttendanceCycleRow& row)
{
    return std::max<std::int64_t>(row.weekly_overtime_minutes, 0);
}

bool has_fixed_schedule(const AttendanceCycleRow& row)
{
    // A name made only of blanks counts as no schedule.
    return !domain::trim(row.schedule_name.str()).empty();
}

/// One employee's Monday-to-Sunday week of rows. Fixed-schedule rows are never part of the index lists, so no
/// step can change them.
struct WeekContext
{
    std::int64_t employee_id = 0;
    LocalDate week_start;
    /// Latest work date first; within a day the highest cycle first.
    std::vector<std::size_t> row_indexes_desc{};
    // Same order inside a day as the list above. Manual reduction uses it to charge a claim only
    // to rows of the claimed day.
    std::map<LocalDate, std::vector<std::size_t>> row_indexes_by_day_desc{};
    /// Claimed minutes accepted for compensation, never more than the day's overtime or the week's reducible total.
    std::map<LocalDate, std::int64_t> manual_claim_by_day{};
    std::int64_t manual_claim_total_minutes = 0;
    // Daily overtime minus weekly overtime, at least 0. Days of 90 and 60 minutes with 50 weekly
    // minutes leave 100.
    std::int64_t reducible_total_minutes = 0;
    // Kept from before any change: the reductions must leave this much daily overtime, and the
    // redistribution hands it out again.
    std::int64_t weekly_overtime_total_minutes = 0;
};

using ClaimTotals = std::function<std::map<LocalDate, std::int64_t>(std::int64_t employee_id, const LocalDate&)>;

// Groups rows by employee and Monday, then totals each week and settles its claims. The contexts
// hold indexes into `rows`, and `claim_totals` is asked once per week, after the grouping.
std::vector<WeekContext> build_week_contexts(const std::vector<AttendanceCycleRow>& rows,
                                             const std::function<bool(std::int64_t)>& takes_part,
                                             const ClaimTotals& claim_totals)
{
    std::vector<WeekContext> contexts;
    std::vector<std::vector<std::size_t>> members;
    std::map<std::pair<std::int64_t, LocalDate>, std::size_t> position_of;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AttendanceCycleRow& row = rows[i];
        // Rows without a positive employee id belong to no week and stay unadjusted.
        if (row.employee_id <= 0 || !takes_part(row.employee_id)) {
            continue;
        }
        const auto key = std::make_pair(row.employee_id, domain::week_start(row.work_date));
        // The size before insertion is the position the new context will get. `contexts` and
        // `members` must grow together, because this one index serves both.
        const auto [it, inserted] = position_of.emplace(key, contexts.size());
        if (inserted) {
            WeekContext& context = contexts.emplace_back();
            context.employee_id = key.first;
            context.week_start = key.second;
            members.emplace_back();
        }
        members[it->second].push_back(i);
    }
    for (std::size_t c = 0; c < contexts.size(); ++c) {
        WeekContext& context = contexts[c];
        std::vector<std::size_t>& group = members[c];
        // Ascending by date and cycle, with ties kept in input order. The reverse walk below turns
        // this into latest first.
        std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
            return std::tie(rows[a].work_date, rows[a].cycle) < std::tie(rows[b].work_date, rows[b].cycle);
        });
        std::int64_t overtime_total = 0;
        std::map<LocalDate, std::int64_t> overtime_by_day;
        for (const std::size_t index : group) {
            const AttendanceCycleRow& row = rows[index];
            // Skipped before the totals, so fixed-schedule minutes neither add reducible time nor
            // use up weekly overtime.
            if (has_fixed_schedule(row)) {
                continue;
            }
            overtime_total += row_overtime(row);
            context.weekly_overtime_total_minutes += row_weekly_overtime(row);
            overtime_by_day[row.work_date] += row_overtime(row);
        }
        context.reducible_total_minutes =
            std::max<std::int64_t>(overtime_total - context.weekly_overtime_total_minutes, 0);

        const std::map<LocalDate, std::int64_t> claims = claim_totals(context.employee_id, context.week_start);
        std::int64_t capacity = context.reducible_total_minutes;
        // Later days claim the capacity first. With 100 reducible minutes, Friday at 90 overtime
        // and 80 claimed gets 80; Monday at 60 overtime and 50 claimed then gets only the
        // remaining 20.
        for (auto day = overtime_by_day.rbegin(); day != overtime_by_day.rend(); ++day) {
            const auto claim = claims.find(day->first);
            // Claims are looked up from days with overtime rows, so a claim on any other day is
            // ignored. The day's own overtime caps the rest.
            const std::int64_t wanted = claim == claims.end() ? 0 : std::min(claim->second, day->second);
            const std::int64_t accepted = std::min(wanted, capacity);
            // Keeps zero and negative amounts out of the map, where they would distort the total
            // and raise the capacity.
            if (accepted <= 0) {
                continue;
            }
            context.manual_claim_by_day[day->first] = accepted;
            context.manual_claim_total_minutes += accepted;
            capacity -= accepted;
        }

        for (auto it = group.rbegin(); it != group.rend(); ++it) {
            if (has_fixed_schedule(rows[*it])) {
                continue;
            }
            context.row_indexes_desc.push_back(*it);
            context.row_indexes_by_day_desc[rows[*it].work_date].push_back(*it);
        }
    }
    return contexts;
}

// Counts from the rows as they stand now, so after a manual reduction it returns only what is
// still left to remove. The weekly total comes from the context, since the reductions do not touch
// the weekly minutes.
std::int64_t week_reducible_minutes(const WeekContext& context, const std::vector<AttendanceCycleRow>& rows)
{
    std::int64_t overtime = 0;
    for (const std::size_t index : context.row_indexes_desc) {
        overtime += row_overtime(rows[index]);
    }
    return std::max<std::int64_t>(overtime - context.weekly_overtime_total_minutes, 0);
}

// Callers cap `minutes` at the row's overtime; a larger amount would make the count negative. The
// display text changes along with it.
void take_overtime(AttendanceCycleRow& row, std::int64_t minutes)
{
    row.overtime_minutes = row_overtime(row) - minutes;
    row.overtime_display = domain::MinutesText(row.overtime_minutes);
}

void apply_manual_reduction(const WeekContext& context, std::vector<AttendanceCycleRow>& rows)
{
    std::int64_t reducible = week_reducible_minutes(context, rows);
    for (auto day = context.manual_claim_by_day.rbegin(); day != context.manual_claim_by_day.rend(); ++day) {
        // The accepted claim is spent within its day, on the highest cycle first. A claim of 80
        // over rows of 50 and 40 takes 50 and then 30, leaving 0 and 10.
        std::int64_t amount = std::min(day->second, reducible);
        const auto found = context.row_indexes_by_day_desc.find(day->first);
        if (found == context.row_indexes_by_day_desc.end()) {
            continue;
        }
        for (const std::size_t index : found->second) {
            if (amount <= 0 || reducible <= 0) {
                break;
            }
            // Three limits hold at once: what the row has, what the week may still lose and what
            // is left of the day's claim.
            const std::int64_t given = std::min({row_overtime(rows[index]), reducible, amount});
            if (given > 0) {
                take_overtime(rows[index], given);
                amount -= given;
                reducible -= given;
            }
        }
    }
}

/// Afterwards the week has as much daily overtime as weekly overtime.
void apply_automatic_reduction(const WeekContext& context, std::vector<AttendanceCycleRow>& rows)
{
    // With 90 minutes on Friday, 60 on Monday and 50 weekly, 100 must go: Friday gives 90 and
    // Monday 10, which leaves 0 and 50. A week with no more daily than weekly overtime starts at 0
    // or less and stays as it is.
    std::int64_t left = week_reducible_minutes(context, rows);
    for (const std::size_t index : context.row_indexes_desc) {
        if (left <= 0) {
            break;
        }
        const std::int64_t given = std::min(row_overtime(rows[index]), left);
        if (given > 0) {
            take_overtime(rows[index], given);
            left -= given;
        }
    }
}

// Has to run after the reductions, because they may have emptied rows that carried weekly
// overtime. The weekly minutes are rebuilt from the latest row backwards, none getting more than
// its remaining daily overtime. In the example of 0 on Friday and 50 on Monday, all 50 weekly
// minutes land on Monday.
void redistribute_weekly_overtime(const WeekContext& context, std::vector<AttendanceCycleRow>& rows)
{
    std::int64_t left = context.weekly_overtime_total_minutes;
    for (const std::size_t index : context.row_indexes_desc) {
        AttendanceCycleRow& row = rows[index];
        row.weekly_overtime_minutes = std::min(row_overtime(row), left);
        row.weekly_overtime_display = domain::MinutesText(row.weekly_overtime_minutes);
        left -= row.weekly_overtime_minutes;
    }
}

/// Adds a note to a " | "-joined comment, once.
void append_negotiation_comment(AttendanceCycleRow& row, const std::string& raw_comment)
{
    const std::string comment = domain::trim(raw_comment);
    if (comment.empty()) {
        return;
    }
    if (row.negotiation_comment.empty()) {
        row.negotiation_comment = comment;
        return;
    }
    // The existing text is split and compared part by part, so a note that is merely contained in
    // a longer one is still added. Adding "b" to "a | b" leaves "a | b".
    std::vector<std::string> parts;
    const std::string_view separator = " | ";
    std::size_t position = 0;
    while (true) {
        const std::size_t found = row.negotiation_comment.find(separator, position);
        std::string part =
            domain::trim(std::string_view(row.negotiation_comment)
                             .substr(position, found == std::string::npos ? std::string::npos : found - position));
        // Blank parts are dropped, so the joined text has no doubled separators.
        if (!part.empty()) {
            parts.push_back(std::move(part));
        }
        if (found == std::string::npos) {
            break;
        }
        position = found + separator.size();
    }
    if (std::find(parts.begin(), parts.end(), comment) == parts.end()) {
        parts.push_back(comment);
    }
    std::string joined;
    for (const auto& part : parts) {
        joined += (joined.empty() ? "" : std::string(separator)) + part;
    }
    row.negotiation_comment = std::move(joined);
}

// Compares the row with its counts from before the adjustment and notes at most one thing: the
// minutes removed or, if none were, a changed weekly share. A row that kept both counts gets no
// note.
void append_compensation_comment(AttendanceCycleRow& row,
                                 const std::string& mode,
                                 std::int64_t source_overtime,
                                 std::int64_t source_weekly_overtime)
{
    if (!adjusts(mode)) {
        return;
    }
    const std::string prefix = "Asistencia mensual (" + std::string(labels_of(mode).ui_label) + "): ";
    // A row that went from 90 to 0 minutes reports 90.
    const std::int64_t reduced = std::max<std::int64_t>(source_overtime - row_overtime(row), 0);
    if (reduced > 0) {
        append_negotiation_comment(row, prefix + "compenso " + domain::row_minutes_text(reduced) + " de horas extra.");
    } else if (row_weekly_overtime(row) != source_weekly_overtime) {
        append_negotiation_comment(row,
                                   prefix + "redistribuyo el extra semanal a " +
                                       domain::row_minutes_text(row.weekly_overtime_minutes) + ".");
    }
}

} // namespace

std::string normalize_adjustment_mode(std::string_view mode)
{
    // Trimming comes before the empty check, so a mode of blanks also becomes "none".
    const std::string normalized = domain::to_lower_ascii(domain::trim(mode));
    return normalized.empty() ? std::string(ADJUSTMENT_MODE_NONE) : normalized;
}

std::string_view adjustment_mode_label(std::string_view mode)
{
    return labels_of(mode).label;
}

std::string_view adjustment_mode_ui_label(std::string_view mode)
{
    return labels_of(mode).ui_label;
}

std::map<std::int64_t, CompensationAdjustmentProfile>
ReportService::get_compensation_adjustment_profiles(const std::vector<AttendanceCycleRow>& rows) const
{
    // Every employee takes part and claims are loaded for each week, since no mode has been chosen
    // yet.
    const auto contexts = build_week_contexts(
        rows,
        [](std::int64_t) { return true; },
        [&](std::int64_t employee_id, const LocalDate& monday) {
            return m_negotiations.load_weekly_compensation_claim_totals(employee_id, monday);
        });
    std::map<std::int64_t, CompensationAdjustmentProfile> profiles;
    for (const auto& context : contexts) {
        // Created before the check below, so an employee with nothing to reduce still gets a
        // profile offering "none" and "auto".
        CompensationAdjustmentProfile& profile = profiles[context.employee_id];
        profile.employee_id = context.employee_id;
        // With no reducible minutes no claim was accepted either, so such a week has nothing to
        // add.
        if (context.reducible_total_minutes == 0) {
            continue;
        }
        profile.reducible_minutes += context.reducible_total_minutes;
        profile.manual_claim_minutes += context.manual_claim_total_minutes;
        profile.has_manual_claims = profile.has_manual_claims || context.manual_claim_total_minutes > 0;
    }
    for (auto& [employee_id, profile] : profiles) {
        profile.available_modes = {ADJUSTMENT_MODE_NONE, ADJUSTMENT_MODE_AUTO};
        if (profile.has_manual_claims && profile.reducible_minutes > 0) {
            // Accepted claims are capped week by week at the reducible minutes, so the sums are
            // equal only when every week is fully claimed. 100 of 100 gives "manual", 60 of 100
            // gives "semi_auto".
            profile.manual_status = profile.manual_claim_minutes >= profile.reducible_minutes
                                        ? ADJUSTMENT_MODE_MANUAL
                                        : ADJUSTMENT_MODE_SEMI_AUTO;
            profile.available_modes.push_back(profile.manual_status);
            profile.recommended_mode = profile.manual_status;
        }
        // Runs after the optional third mode is added, so both lists keep the same length and
        // order.
        for (const auto& mode : profile.available_modes) {
            profile.available_mode_labels.emplace_back(adjustment_mode_label(mode));
        }
    }
    return profiles;
}

std::vector<AttendanceCycleRow>
ReportService::apply_compensation_adjustment_modes(const std::vector<AttendanceCycleRow>& rows,
                                                   const CompensationModes& modes) const
{
    // The caller's rows stay as they were; only the copy is adjusted and revalued.
    std::vector<AttendanceCycleRow> copies = rows;
    apply_compensation_modes_in_place(copies, modes);
    return copies;
}

// `valued_now` tells that the rows already carry a valuation made from their present counts. Rows
// the modes leave unchanged can then keep it; otherwise every row is valued again.
void ReportService::apply_compensation_modes_in_place(std::vector<AttendanceCycleRow>& rows,
                                                      const CompensationModes& modes,
                                                      bool valued_now) const
{
    std::map<std::int64_t, std::string> mode_by_employee;
    for (const auto& [employee_id, mode] : modes) {
        // Normalized once here, so the exact comparisons in the mode checks work for text as the
        // user picked it.
        mode_by_employee.emplace(employee_id, normalize_adjustment_mode(mode));
    }
    const auto mode_of = [&](std::int64_t employee_id) -> const std::string& {
        // Static because the lambda returns a reference, which must outlive the call.
        static const std::string none = ADJUSTMENT_MODE_NONE;
        const auto found = mode_by_employee.find(employee_id);
        return found == mode_by_employee.end() ? none : found->second;
    };

    std::vector<std::int64_t> source_overtime;
    std::vector<std::int64_t> source_weekly_overtime;
    // The raw counts the valuation read, to tell which rows the modes changed.
    std::vector<std::pair<std::int64_t, std::int64_t>> valued_counts;
    // These copies must be taken before the week steps overwrite the counts. The comments compare
    // clamped values, while the valuation check needs the raw ones, since a negative count
    // replaced by 0 is a changed input.
    source_overtime.reserve(rows.size());
    source_weekly_overtime.reserve(rows.size());
    valued_counts.reserve(valued_now ? rows.size() : 0);
    for (const auto& row : rows) {
        source_overtime.push_back(row_overtime(row));
        source_weekly_overtime.push_back(row_weekly_overtime(row));
        if (valued_now) {
            valued_counts.emplace_back(row.overtime_minutes, row.weekly_overtime_minutes);
        }
    }

    // Employees left as computed need no week context, and only claim-taking modes read the claims.
    const auto contexts = build_week_contexts(
        rows,
        [&](std::int64_t employee_id) { return adjusts(mode_of(employee_id)); },
        [&](std::int64_t employee_id, const LocalDate& monday) {
            return takes_claims(mode_of(employee_id))
                       ? m_negotiations.load_weekly_compensation_claim_totals(employee_id, monday)
                       : std::map<LocalDate, std::int64_t>{};
        });
    // Claims go first so that the automatic step sees only the rest: in semi-automatic mode, 60
    // claimed of 100 reducible minutes leave 40 for it. The redistribution closes the week in each
    // adjusting mode, even if nothing was removed.
    for (const auto& context : contexts) {
        const std::string& mode = mode_of(context.employee_id);
        if (takes_claims(mode)) {
            apply_manual_reduction(context, rows);
        }
        if (reduces_automatically(mode)) {
            apply_automatic_reduction(context, rows);
        }
        redistribute_weekly_overtime(context, rows);
    }

    // One object for the whole loop, so rows sharing a date also share its settings reads.
    const CallRules rules(m_settings);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        AttendanceCycleRow& row = rows[i];
        append_compensation_comment(row, mode_of(row.employee_id), source_overtime[i], source_weekly_overtime[i]);
        // Refreshed for every row, including those outside any week context.
        row.overtime_display = domain::MinutesText(row.overtime_minutes);
        row.weekly_overtime_display = domain::MinutesText(row.weekly_overtime_minutes);
        // The valuation reads the date only for the hourly base of a row with no valued minutes; the report
        // valued the row at its anchor's date.
        const bool same_inputs = valued_now &&
                                 valued_counts[i] == std::make_pair(row.overtime_minutes, row.weekly_overtime_minutes) &&
                                 (row.valuation.base_work_minutes > 0 || cycle_anchor(row).date == row.work_date);
        if (!same_inputs) {
            // Must follow the week steps, because it values the row from its final overtime
            // counts.
            application::apply_surcharge_breakdown(row, row.work_date, rules);
        }
    }
}

} // namespace velmora::application
