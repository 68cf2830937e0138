/*
 * Turns an employee's stored markings, schedule and settings into one result per day and stores it
 * in attendance_results. Projecting uses the settings as stored now; reprojecting uses terms
 * handed in for each day. Both gather a DayInput, either day by day through store_day or from one
 * shared read over the date span, and pass it to compute, which applies the domain rules without
 * writing. The work runs in the caller's session, so commit and rollback stay with the caller. The
 * order of dates matters, since a schedule-free day takes in minutes already stored for its week.
 */
#include "velmora/persistence/attendance_projection_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/flag_words.h"
#include "velmora/domain/labour_law.h"
#include "velmora/domain/marking_sequence.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/projected_day_rows.h"
#include "velmora/persistence/projection_markings.h"
#include "velmora/persistence/range_readings.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"

namespace velmora::persistence {

namespace {

using domain::kSettings;

/// The stored texts of the settings the projection reads; a key without a row is absent.
class StoredSettings
{
public:
    // Loads the settings in one query, so a run over many days does not look up each key again. A
    // key read below but left out of this query would quietly give its fallback, so a new setting
    // needs both a placeholder and its key here.
    static StoredSettings read(Session& session)
    {
        StoredSettings settings;
        auto row = session.query("SELECT key, value FROM app_settings WHERE key IN (?, ?, ?, ?, ?, ?, ?, ?)",
                                 kSettings.max_shift_hours.key,
                                 kSettings.max_break_minutes.key,
                                 kSettings.schedule_informative_only_mode.key,
                                 kSettings.workdays_per_week.key,
                                 kSettings.weekly_hours_limit.key,
                                 kSettings.weekly_hours_cutover_date.key,
                                 kSettings.weekly_hours_before_cutover.key,
                                 kSettings.weekly_hours_after_cutover.key);
        while (row.step()) {
            settings.m_values.emplace(row.column_text(0), row.column_text(1));
        }
        return settings;
    }

    /// The text read as a decimal number and truncated toward zero; anything else gives the fallback.
    std::int64_t whole(const domain::IntSetting& setting, std::int64_t fallback) const
    {
        const auto* text = find(setting.key);
        if (text == nullptr) {
            return fallback;
        }
        // Surrounding blanks are tolerated, other extra text is not: " 8.9 " gives 8, while "8h"
        // stops before the end of the text and gives the fallback.
        std::string trimmed = domain::trim(*text);
        std::string_view digits = trimmed;
        // from_chars accepts a leading minus but no plus, so one plus is dropped by hand. A second
        // sign is refused because "+-5" would otherwise pass as -5.
        if (!digits.empty() && digits.front() == '+') {
            digits.remove_prefix(1);
            if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
                return fallback;
            }
        }
        double value = 0.0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars also reads "inf" and "nan" successfully, hence the finiteness test; a text
        // such as "1e999" already fails with a range error. An empty text ends up here as well.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
            return fallback;
        }
        // Values no count of hours or minutes can reach fall back instead of overflowing.
        if (std::fabs(value) >= 1e15) {
            return fallback;
        }
        // The size check above keeps this cast within 64 bits. 7.9 becomes 7 and -7.9 becomes -7.
        return static_cast<std::int64_t>(std::trunc(value));
    }

    // Falls back to the catalogue's value. The two bounds of the day use the other overload, with
    // the writer's configured defaults.
    std::int64_t whole(const domain::IntSetting& setting) const
    {
        return whole(setting, setting.fallback);
    }

    /// True for "1", "on", "yes" and "true" (trimmed, any case); the fallback only when the row is missing.
    bool flag(const domain::FlagSetting& setting) const
    {
        const auto* text = find(setting.key);
        if (text == nullptr) {
            return setting.fallback;
        }
        return domain::parse_flag_word(*text, domain::kSettingFlagWords).value_or(false);
    }

    // Unlike flag, an unreadable text gives the fallback here too, not only a missing row.
    domain::LocalDate date(const domain::DateSetting& setting) const
    {
        const auto* text = find(setting.key);
        if (text == nullptr) {
            return setting.fallback;
        }
        return domain::parse_date(domain::trim(*text)).value_or(setting.fallback);
    }

private:
    // The pointer leads into m_values, which does not change after read, so it holds as long as
    // this object does.
    const std::string* find(std::string_view key) const
    {
        const auto found = m_values.find(std::string(key));
        return found == m_values.end() ? nullptr : &found->second;
    }

    std::map<std::string, std::string> m_values;
};

/// The schedule of the assignment covering the date, active or not: latest start, then the most recently created.
std::optional<WorkSchedule>
read_day_schedule(Session& session, std::int64_t employee_id, const domain::LocalDate& work_date)
{
    // Both ends of an assignment are inclusive, and a null end leaves it open. With one open from
    // 1 March and another from 10 to 15 March, 12 March takes the second and 16 March goes back to
    // the first. The numbered ?2 binds the date once for both comparisons.
    auto row = session.query("SELECT " + qualify_columns(kWorkScheduleColumns, "s") +
                                 " FROM employee_schedule_assignments a JOIN work_schedules s ON s.id = a.schedule_id "
                                 "WHERE a.employee_id = ?1 AND a.starts_on <= ?2 "
                                 "AND (a.ends_on IS NULL OR a.ends_on >= ?2) "
                                 "ORDER BY a.starts_on DESC, a.id DESC LIMIT 1",
                             employee_id,
                             work_date);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_work_schedule(row);
}

std::int64_t count_pending_requests(Session& session, std::int64_t employee_id, const domain::LocalDate& work_date)
{
    auto row = session.query("SELECT count(*) FROM attendance_adjustment_requests "
                             "WHERE employee_id = ? AND work_date = ? AND status = ?",
                             employee_id,
                             work_date,
                             domain::to_text(domain::AdjustmentStatus::PENDING));
    // count(*) without grouping yields one row even when nothing matches, so the result of step
    // needs no check.
    row.step();
    return row.column_int64(0);
}

// Counts a second kind of pending item, kept in its own table. Only reproject_day adds it in;
// project_days passes the pending requests alone to store_day.
std::int64_t count_pending_adjustments(Session& session, std::int64_t employee_id, const domain::LocalDate& work_date)
{
    auto row = session.query("SELECT count(*) FROM adjustments WHERE employee_id = ? AND work_date = ? AND status = ?",
                             employee_id,
                             work_date,
                             domain::to_text(domain::AdjustmentStatus::PENDING));
    row.step();
    return row.column_int64(0);
}

/// Whole hours of the weekly limit at the date: the manual limit when above 0, else the dated steps.
std::int64_t weekly_hours_limit(const StoredSettings& settings, const domain::LocalDate& work_date)
{
    // Zero or a negative number means no manual limit. A missing or unreadable row first gives the
    // catalogue's fallback, which then goes through the same test.
    const std::int64_t manual = settings.whole(kSettings.weekly_hours_limit);
    if (manual > 0) {
        return manual;
    }
    return domain::weekly_hours_limit_by_date(work_date,
                                              settings.date(kSettings.weekly_hours_cutover_date),
                                              settings.whole(kSettings.weekly_hours_before_cutover),
                                              settings.whole(kSettings.weekly_hours_after_cutover));
}

std::optional<std::int64_t> own_workdays(const std::optional<Employee>& employee)
{
    if (!employee || !employee->schedule_free_workdays_per_week) {
        return std::nullopt;
    }
    return *employee->schedule_free_workdays_per_week;
}

// Builds the settings from the terms the caller fixed for the day, where settings_of in
// project_days reads the stored ones. Terms carry the weekly limit in hours and the rules take
// minutes: 44 becomes 2640.
domain::DaySettings day_settings(const ReprocessingTerms& terms, std::optional<std::int64_t> employee_workdays)
{
    domain::DaySettings settings;
    settings.max_shift_hours = terms.max_shift_hours;
    settings.max_break_minutes = terms.max_break_minutes;
    settings.schedule_informative_only = terms.schedule_informative_only;
    settings.weekly_limit_minutes = terms.weekly_hours_limit * 60;
    settings.default_workdays_per_week = terms.workdays_per_week;
    settings.employee_workdays_per_week = employee_workdays;
    return settings;
}

} // namespace

// A null clock is replaced by the active one at construction, so the methods below use m_clock
// without testing it.
AttendanceProjectionWriter::AttendanceProjectionWriter(std::shared_ptr<const support::Clock> clock,
                                                       ProjectionDefaults defaults)
    : m_clock(clock ? std::move(clock) : support::active_clock())
    , m_defaults(std::move(defaults))
{}

std::optional<AttendanceResult> AttendanceProjectionWriter::project_day(Session& session,
                                                                        std::int64_t employee_id,
                                                                        const domain::LocalDate& work_date) const
{
    // One date in gives one entry out, so front() has an element; an unknown employee throws
    // before that.
    return std::move(project_days(session, employee_id, {work_date}).front());
}

std::vector<std::optional<AttendanceResult>> AttendanceProjectionWriter::project_days(
    Session& session, std::int64_t employee_id, const std::vector<domain::LocalDate>& work_dates) const
{
    // Returns before the look-up, so an empty list does not report an unknown employee.
    if (work_dates.empty()) {
        return {};
    }
    const auto employee = find_employee(session, employee_id);
    if (!employee) {
        throw domain::ValueError("Empleado no encontrado");
    }
    return project_days(session, *employee, work_dates);
}

// Returns one entry per requested date, in the given order and with repeats kept, empty where a
// day has no result; AttendanceEventWriter pairs entries with dates by index. The caller supplies
// the employee row, so its existence is not checked again here.
std::vector<std::optional<AttendanceResult>> AttendanceProjectionWriter::project_days(
    Session& session, const Employee& employee, const std::vector<domain::LocalDate>& work_dates) const
{
    std::vector<std::optional<AttendanceResult>> rows;
    if (work_dates.empty()) {
        return rows;
    }
    // The days write only day results, so the settings and the employee read for the first hold for every one.
    const StoredSettings stored = StoredSettings::read(session);
    // Evaluated per date because the weekly limit may depend on the cutover date; the other values
    // are the same for the whole call.
    const auto settings_of = [&](const domain::LocalDate& work_date) {
        domain::DaySettings settings;
        // The bounds of the day fall back to the configured values the installation seeded.
        settings.max_shift_hours = stored.whole(kSettings.max_shift_hours, m_defaults.max_shift_hours);
        settings.max_break_minutes = stored.whole(kSettings.max_break_minutes, m_defaults.max_break_minutes);
        settings.schedule_informative_only = stored.flag(kSettings.schedule_informative_only_mode);
        settings.weekly_limit_minutes = weekly_hours_limit(stored, work_date) * 60;
        settings.default_workdays_per_week = stored.whole(kSettings.workdays_per_week);
        settings.employee_workdays_per_week = employee.schedule_free_workdays_per_week;
        return settings;
    };
    rows.reserve(work_dates.size());
    if (!m_defaults.shared_day_reads) {
        // Without shared reads each day queries its own schedule, markings and pending requests. A
        // repeated date is computed and written again on this path.
        for (const auto& work_date : work_dates) {
            rows.push_back(store_day(session,
                                     employee.id,
                                     work_date,
                                     settings_of(work_date),
                                     count_pending_requests(session, employee.id, work_date)));
        }
        return rows;
    }
    // The dates of one call are consecutive or nearly (a marking's two days and the days back to an open check-in),
    // so one read over their span serves every one of them.
    const auto [first, last] = std::minmax_element(work_dates.begin(), work_dates.end());
    const RangeReadings readings =
        RangeReadings::read(session, employee.id, *first, *last, m_defaults.bounded_marking_reads, false);
    // Shared by compute, which takes the prior week's minutes from it, and by the write that
    // follows, so it is read once for the whole span.
    ProjectedDayRows stored_rows = ProjectedDayRows::read(session, employee.id, *first, *last);
    // A date computed again to the values it got earlier in the call is not written again: the row holds them,
    // stamped in this same unit of work.
    struct Written
    {
        std::optional<AttendanceResultValues> values;
        std::optional<AttendanceResult> row;
    };
    std::map<domain::LocalDate, Written> written;
    for (const auto& work_date : work_dates) {
        domain::DayInput input = readings.day_input(work_date);
        input.settings = settings_of(work_date);
        // A repeated date is computed again rather than skipped, since a day written in between
        // may have changed its prior-week minutes: in 9, 10, 8, 9 the second 9 comes after 8.
        auto values = compute(session, employee.id, std::move(input), &stored_rows);
        const auto earlier = written.find(work_date);
        if (earlier != written.end() && earlier->second.values == values) {
            // The earlier row is copied into the result so the date still has its entry. Two
            // passes that both found no result also compare equal and end here.
            rows.push_back(earlier->second.row);
            continue;
        }
        auto row = stored_rows.write(session, work_date, values, m_clock->local_now());
        // Has to follow the write, because values is moved away here; row is copied now and moved
        // into the result afterwards. Assigning over an older entry makes a third occurrence
        // compare with the latest pass.
        written.insert_or_assign(work_date, Written{std::move(values), row});
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<AttendanceResult> AttendanceProjectionWriter::reproject_day(Session& session,
                                                                          std::int64_t employee_id,
                                                                          const domain::LocalDate& work_date,
                                                                          const ReprocessingTerms& terms) const
{
    // Only the weekly workdays come from the employee row, so an unknown id does not throw here as
    // it does in project_days; the value is just left unset.
    domain::DaySettings settings = day_settings(terms, own_workdays(find_employee(session, employee_id)));
    // Free adjustments filed for the day keep it in review, besides pending correction requests.
    const std::int64_t pending = count_pending_requests(session, employee_id, work_date) +
                                 count_pending_adjustments(session, employee_id, work_date);
    return store_day(session, employee_id, work_date, settings, pending);
}

// Takes one set of terms per consecutive day, starting at from_date. A failing day does not throw:
// the run stops there, and the outcome carries the exception beside the rows finished before it,
// leaving the caller to decide on both. Failures of the shared reads other than a ValueError do
// leave as exceptions.
RangeReprojection AttendanceProjectionWriter::reproject_range(Session& session,
                                                              std::int64_t employee_id,
                                                              const domain::LocalDate& from_date,
                                                              const std::vector<ReprocessingTerms>& terms) const
{
    RangeReprojection outcome;
    if (terms.empty()) {
        return outcome;
    }
    outcome.rows.reserve(terms.size());
    // The last day is inclusive, hence the minus one: seven terms from 1 March end on 7 March.
    const domain::LocalDate to_date = domain::add_days(from_date, static_cast<int>(terms.size()) - 1);
    std::optional<Employee> employee;
    std::optional<RangeReadings> readings;
    if (m_defaults.shared_day_reads) {
        try {
            employee = find_employee(session, employee_id);
            readings =
                RangeReadings::read(session, employee_id, from_date, to_date, m_defaults.bounded_marking_reads, true);
        } catch (const domain::ValueError&) {
            // A stored correction that cannot be decoded: the day path fails on exactly the days it touches.
            readings.reset();
        }
    }
    std::optional<ProjectedDayRows> stored_rows;
    // stored_rows is set exactly when readings is, which allows the loop to dereference it after
    // testing readings alone.
    if (readings) {
        stored_rows = ProjectedDayRows::read_for_range(session, employee_id, from_date, to_date);
    }
    // The days of one range are written in one go and stamped with its one time.
    const domain::LocalDateTime processed_at = m_clock->local_now();
    domain::LocalDate date = from_date;
    for (const auto& day_terms : terms) {
        try {
            std::optional<AttendanceResult> stored;
            if (!readings) {
                // Queries everything for this day on its own and takes the time from the clock,
                // not from processed_at.
                stored = reproject_day(session, employee_id, date, day_terms);
            } else {
                domain::DayInput input = readings->day_input(date);
                input.settings = day_settings(day_terms, own_workdays(employee));
                // compute is an argument of write and so finishes first: the prior week's minutes
                // are taken before this day's row changes.
                stored = stored_rows->write(session,
                                            date,
                                            compute(session, employee_id, std::move(input), &*stored_rows),
                                            processed_at);
            }
            // Days without a result are left out, so rows can be shorter than terms and an index
            // does not give the date; the row's work_date does.
            if (stored) {
                outcome.rows.push_back(std::move(*stored));
            }
        } catch (...) {
            // Catches any exception type, so a database error is reported the same way as a
            // refused value. Later days are not attempted.
            outcome.failure = std::current_exception();
            return outcome;
        }
        date = domain::add_days(date, 1);
    }
    return outcome;
}

// Gathers the input of one day with queries of its own, then stores the result. The pending count
// is passed in because project_days and reproject_day count different things.
std::optional<AttendanceResult> AttendanceProjectionWriter::store_day(Session& session,
                                                                      std::int64_t employee_id,
                                                                      const domain::LocalDate& work_date,
                                                                      domain::DaySettings settings,
                                                                      std::int64_t pending_items) const
{
    domain::DayInput input;
    input.work_date = work_date;
    // Without an assignment the schedule stays unset; compute later passes it, with the settings,
    // to the test for a schedule-free day.
    if (const auto schedule = read_day_schedule(session, employee_id, work_date)) {
        input.schedule = to_day_schedule(*schedule);
    }
    // The setting chooses how candidate markings are read. In either case the selection that
    // follows decides which of them belong to work_date, so the list may hold markings of
    // neighbouring days.
    const ProjectionMarkings markings =
        m_defaults.bounded_marking_reads
            ? read_linking_markings(session, employee_id, work_date, work_date)
            : read_window_markings(session, employee_id, domain::build_schedule_free_window(work_date));
    input.kept = domain::select_schedule_free_events_for_day(markings.events, work_date);
    input.settings = std::move(settings);
    input.pending_items = pending_items;
    return store_input(session, employee_id, std::move(input));
}

// Applies the domain rules to one day and returns the values to store, or nothing when the day has
// no result. It writes no row, which lets project_days compare before writing. When rows is given,
// the prior week's minutes come from it; when it is null they are queried.
std::optional<AttendanceResultValues> AttendanceProjectionWriter::compute(Session& session,
                                                                          std::int64_t employee_id,
                                                                          domain::DayInput input,
                                                                          ProjectedDayRows* rows) const
{
    // Read in the caller's transaction, so the days a range run already rewrote count as they are now.
    if (domain::is_schedule_free_day(input.settings, input.schedule)) {
        // Filled only for schedule-free days; others skip the read and keep the field's default.
        input.prior_week_minutes = rows ? rows->prior_week_minutes(session, input.work_date)
                                        : stored_prior_week_minutes(session, employee_id, input.work_date);
    }
    auto day = domain::compute_day_result(input);
    // Counts computations, not stored rows, so days without a result and repeated dates are
    // included. Relaxed ordering suffices because the counter guards no other data.
    m_days_computed.fetch_add(1, std::memory_order_relaxed);
    if (!day) {
        return std::nullopt;
    }
    AttendanceResultValues values;
    values.schedule_id = day->schedule_id;
    values.first_check_in = day->first_check_in;
    values.last_check_out = day->last_check_out;
    values.worked_minutes = static_cast<int>(day->worked_minutes);
    values.break_minutes = static_cast<int>(day->break_minutes);
    values.lateness_minutes = static_cast<int>(day->lateness_minutes);
    values.overtime_minutes = static_cast<int>(day->overtime_minutes);
    values.status = day->status;
    values.novelty_notes = std::move(day->novelty_notes);
    values.source_event_count = day->source_event_count;
    values.processor_version = m_defaults.processor_version;
    return values;
}

std::optional<AttendanceResult>
AttendanceProjectionWriter::store_input(Session& session, std::int64_t employee_id, domain::DayInput input) const
{
    // Copied out first, because input is moved into compute before the date is needed again.
    const domain::LocalDate work_date = input.work_date;
    const auto values = compute(session, employee_id, std::move(input), nullptr);
    // A day can lose its result, for instance when the rules no longer yield one for its markings.
    // Its old row has to go too, or the former minutes would stay on record.
    if (!values) {
        session.execute(
            "DELETE FROM attendance_results WHERE employee_id = ? AND work_date = ?", employee_id, work_date);
        return std::nullopt;
    }
    return upsert_attendance_result(session, employee_id, work_date, *values, m_clock->local_now());
}

// The set drops duplicates and sorts ascending: markings on 10 and 11 March give 9, 10 and 10, 11,
// which become 9, 10, 11. Earlier days are thus projected before later ones that may take in their
// minutes.
std::vector<domain::LocalDate>
AttendanceProjectionWriter::affected_dates(const std::vector<domain::LocalDateTime>& event_times)
{
    std::set<domain::LocalDate> dates;
    for (const auto& time : event_times) {
        for (const auto& date : domain::marking_projection_dates(time)) {
            dates.insert(date);
        }
    }
    return {dates.begin(), dates.end()};
}

// Leaves out days without a result, so the rows cannot be matched to dates by position.
// AttendanceEventWriter calls affected_dates and project_days itself, which keeps the positions.
std::vector<AttendanceResult> AttendanceProjectionWriter::project_affected_dates(
    Session& session, std::int64_t employee_id, const std::vector<domain::LocalDateTime>& event_times) const
{
    std::vector<AttendanceResult> rows;
    for (auto& row : project_days(session, employee_id, affected_dates(event_times))) {
        if (row) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

} // namespace velmora::persistence
