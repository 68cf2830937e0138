/*
 * Turns valued attendance cycles into the results table: daily texts as loaded and as compensated,
 * totals per employee, and the mode in force for each. A full build settles the profiles and modes
 * first, then compensates whole employees in groups, writing texts and collecting totals as it
 * goes. Changing one employee's mode starts from a copy of the shown table and replaces only that
 * employee's texts and total, or returns null when the range must be loaded again.
 */
#include "velmora/application/services/valuation/results_view.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "velmora/application/services/valuation/report_service.h"
#include "velmora/application/services/valuation/results_view_texts.h"
#include "velmora/domain/text.h"

namespace velmora::application {

namespace {

// Compares the text exactly, so both `mode` and the profile's list must already be normalised.
bool offers(const CompensationAdjustmentProfile& profile, const std::string& mode)
{
    return std::find(profile.available_modes.begin(), profile.available_modes.end(), mode) !=
           profile.available_modes.end();
}

// Fills the gaps in what the report returns: an employee with rows but no profile gets a default
// one, so that a mode can be settled for every positive id.
std::map<std::int64_t, CompensationAdjustmentProfile> profiles_of(const ReportService& report,
                                                                  const std::vector<AttendanceCycleRow>& rows)
{
    std::map<std::int64_t, CompensationAdjustmentProfile> profiles = report.get_compensation_adjustment_profiles(rows);
    for (const AttendanceCycleRow& row : rows) {
        if (row.employee_id > 0 && profiles.find(row.employee_id) == profiles.end()) {
            CompensationAdjustmentProfile fallback;
            fallback.employee_id = row.employee_id;
            profiles.emplace(row.employee_id, std::move(fallback));
        }
    }
    // The loop above only guards the entries it adds; this also removes non-positive ids the
    // report itself may have returned.
    std::erase_if(profiles, [](const auto& entry) { return entry.first <= 0; });
    return profiles;
}

/// The per-employee totals in the order `summarize_attendance_cycles` gives them for all of `rows`: by lower-case
/// name, employees of equal names in the order they first appear.
std::vector<AttendanceCycleSummaryRow>
in_summary_order(const std::vector<AttendanceCycleRow>& rows,
                 std::unordered_map<std::int64_t, AttendanceCycleSummaryRow>& by_employee)
{
    std::vector<AttendanceCycleSummaryRow> out;
    out.reserve(by_employee.size());
    // The map has no useful order, so the rows supply it. Each total is taken out at the
    // employee's first row: rows of employees 7, 3, 7 give the totals of 7, then 3, and the second
    // 7 finds nothing.
    for (const AttendanceCycleRow& row : rows) {
        const auto found = by_employee.find(row.employee_id);
        if (found != by_employee.end()) {
            out.push_back(std::move(found->second));
            by_employee.erase(found);
        }
    }
    return in_name_order(std::move(out));
}

/// Compensates the rows a few employees at a time (each employee's compensation reads only the employee's own
/// rows), writes both texts of every row and gives the totals of the compensated rows.
std::vector<AttendanceCycleSummaryRow> compensate_in_groups(const ReportService& report,
                                                            const std::vector<AttendanceCycleRow>& rows,
                                                            const CompensationModes& modes,
                                                            std::size_t at_a_time,
                                                            ResultsDailyTexts& texts)
{
    // Employees in order of first appearance, kept apart because iterating `positions` would give
    // no dependable order.
    std::vector<std::int64_t> employees;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> positions;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto [entry, inserted] = positions.try_emplace(rows[i].employee_id);
        if (inserted) {
            employees.push_back(rows[i].employee_id);
        }
        entry->second.push_back(i);
    }
    DailyTextsWriter writer(texts);
    std::unordered_map<std::int64_t, AttendanceCycleSummaryRow> totals;
    std::vector<std::size_t> group;
    // Compensates the rows gathered in `group`, writes their texts at their original positions,
    // adds their totals and empties the group for the next employees. The row copies live only for
    // the length of one call.
    const auto compensate_group = [&] {
        // Each employee's rows keep their order among the company's.
        std::sort(group.begin(), group.end());
        std::vector<AttendanceCycleRow> loaded;
        loaded.reserve(group.size());
        for (const std::size_t index : group) {
            loaded.push_back(rows[index]);
        }
        const std::vector<AttendanceCycleRow> adjusted = report.apply_compensation_adjustment_modes(loaded, modes);
        // Relies on `adjusted` having one row for each loaded row, in the same order.
        for (std::size_t i = 0; i < group.size(); ++i) {
            writer.set(group[i], loaded[i], adjusted[i]);
        }
        for (AttendanceCycleSummaryRow& sum : ReportService::summarize_attendance_cycles(adjusted)) {
            // `emplace` would keep the first total of a repeated id; none is lost because all of
            // an employee's rows fall into one group.
            totals.emplace(sum.employee_id, std::move(sum));
        }
        group.clear();
    };
    for (const std::int64_t employee : employees) {
        const std::vector<std::size_t>& own = positions[employee];
        group.insert(group.end(), own.begin(), own.end());
        // Checked only after a whole employee is added, so a group may exceed the limit: with
        // 8192, employees of 5000 and 4000 rows are compensated together as 9000. A limit of 0
        // makes each employee a group.
        if (group.size() >= at_a_time) {
            compensate_group();
        }
    }
    // The last employees may not have reached the limit and would otherwise be left without texts
    // and totals.
    if (!group.empty()) {
        compensate_group();
    }
    return in_summary_order(rows, totals);
}

} // namespace

// Also rewrites each profile's mode list in normalised form, which later exact comparisons depend
// on.
CompensationModes reconcile_adjustment_modes(std::map<std::int64_t, CompensationAdjustmentProfile>& profiles,
                                             const CompensationModes& chosen)
{
    CompensationModes modes;
    for (auto& [employee_id, profile] : profiles) {
        std::vector<std::string> available;
        for (const std::string& mode : profile.available_modes) {
            available.push_back(normalize_adjustment_mode(mode));
        }
        if (available.empty()) {
            available = {ADJUSTMENT_MODE_NONE, ADJUSTMENT_MODE_AUTO};
        }
        profile.available_modes = std::move(available);
        const auto before = chosen.find(employee_id);
        // An employee without an earlier choice goes through the same normalising and availability
        // check as the others.
        std::string mode = normalize_adjustment_mode(before != chosen.end() ? before->second : std::string());
        // If "auto" was chosen but the list holds only "none", the result is "none". If "none" is
        // missing as well, the first mode is taken; the list can't be empty here because of the
        // default above.
        if (!offers(profile, mode)) {
            mode = offers(profile, ADJUSTMENT_MODE_NONE) ? std::string(ADJUSTMENT_MODE_NONE)
                                                         : profile.available_modes.front();
        }
        modes[employee_id] = mode;
    }
    return modes;
}

ResultsTable results_table_of(const ResultsView& view)
{
    ResultsTable table;
    auto daily = std::make_shared<ResultsDailyTexts>(view.loaded.size());
    DailyTextsWriter writer(*daily);
    // When the two lists differ in length, rows can't be paired by index, so the loaded row serves
    // for both texts.
    const bool compensated = view.adjusted.size() == view.loaded.size();
    for (std::size_t i = 0; i < view.loaded.size(); ++i) {
        writer.set(i, view.loaded[i], compensated ? view.adjusted[i] : view.loaded[i]);
    }
    table.daily = std::move(daily);
    table.summary = view.summary;
    table.profiles = view.profiles;
    table.modes = view.modes;
    return table;
}

ResultsTable load_results_table(const ReportService& report,
                                const domain::LocalDate& from,
                                const domain::LocalDate& to,
                                std::optional<std::int64_t> employee_id,
                                const CompensationModes& chosen,
                                std::size_t compensated_at_a_time)
{
    // The loaded cycles are a temporary that lasts until the table is built, so `table_of_cycles`
    // can take them by reference.
    return table_of_cycles(
        report, report.get_attendance_cycles(from, to, employee_id), chosen, compensated_at_a_time);
}

ResultsTable table_of_cycles(const ReportService& report,
                             const std::vector<AttendanceCycleRow>& rows,
                             const CompensationModes& chosen,
                             std::size_t compensated_at_a_time)
{
    ResultsTable table;
    table.profiles = profiles_of(report, rows);
    // Must come before compensation, which uses these modes, and after the profiles are complete,
    // since only employees with a profile receive a mode.
    table.modes = reconcile_adjustment_modes(table.profiles, chosen);
    auto daily = std::make_shared<ResultsDailyTexts>(rows.size());
    table.summary = compensate_in_groups(report, rows, table.modes, compensated_at_a_time, *daily);
    // Room can be given back only while the texts are still unshared, hence before the pointer
    // moves into the table.
    daily->trim();
    table.daily = std::move(daily);
    return table;
}

std::shared_ptr<const ResultsTable> with_employee_mode(const ReportService& report,
                                                       const ResultsTable& shown,
                                                       const domain::LocalDate& from,
                                                       const domain::LocalDate& to,
                                                       std::int64_t employee_id,
                                                       std::string mode)
{
    // The copy leaves `shown` untouched and points to the same daily texts until they are replaced
    // at the end.
    auto table = std::make_shared<ResultsTable>(shown);
    const auto profile = shown.profiles.find(employee_id);
    if (profile == shown.profiles.end()) {
        // An employee without a profile gets an unchanged copy, not null, because null tells the
        // caller to load the range again.
        return table;
    }
    mode = normalize_adjustment_mode(mode);
    table->modes[employee_id] = offers(profile->second, mode) ? mode : std::string(ADJUSTMENT_MODE_NONE);

    const std::vector<AttendanceCycleRow> rows = report.get_attendance_cycles(from, to, employee_id);
    std::vector<std::size_t> positions;
    const ResultsDailyTexts& before = *shown.daily;
    // Collects where the employee's cycles stand in the shown table. They are paired by index with
    // the newly read ones, so if rows 4 and 9 are theirs, the first new cycle must belong at 4 and
    // the second at 9.
    for (std::size_t row = 0; row < before.size(); ++row) {
        if (before.employee_id(row) == employee_id) {
            positions.push_back(row);
        }
    }
    if (positions.size() != rows.size()) {
        return nullptr;
    }
    // Equal counts aren't enough: one cycle may have gone and another come. Comparing the keys
    // pair by pair also catches a changed order or changed check times.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (before.key(positions[i]) != DailyTextsWriter::key_of(rows[i])) {
            return nullptr;
        }
    }
    const std::vector<AttendanceCycleRow> adjusted =
        report.apply_compensation_adjustment_modes(rows, {{employee_id, table->modes[employee_id]}});
    const std::vector<AttendanceCycleSummaryRow> totals = ReportService::summarize_attendance_cycles(adjusted);
    const auto summary = std::find_if(
        table->summary.begin(), table->summary.end(), [&](const auto& row) { return row.employee_id == employee_id; });
    // A new name could move the employee's line among the others: the range is loaded again instead.
    if (totals.size() != 1 || summary == table->summary.end() || summary->employee_name != totals[0].employee_name) {
        return nullptr;
    }
    *summary = totals[0];
    // Shares the text blocks of `before` but has its own row table, so the writer can redirect
    // this employee's rows while `shown` still reads its old texts.
    auto daily = std::make_shared<ResultsDailyTexts>(ResultsDailyTexts::copy_of(before));
    DailyTextsWriter writer(*daily);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        writer.set(positions[i], rows[i], adjusted[i]);
    }
    table->daily = std::move(daily);
    return table;
}

} // namespace velmora::application
