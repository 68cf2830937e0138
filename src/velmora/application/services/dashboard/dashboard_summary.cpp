/*
 * Builds the dashboard's summary of one day: an hours row for each shown employee, the alerts, the
 * recent markings and the totals. get_daily_summary makes one SummaryRun and calls its stages in a
 * fixed order, since they share their results through the members. The stages load the week's
 * results, markings and settings in bulk; add_employee then turns each shown row into figures, an
 * hours entry and queued alerts, and finish prices the alerts and hands out the summary. The row
 * lists hold pointers into the run's own vectors, so those vectors must not change once filled.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "velmora/application/services/dashboard/dashboard_alerts.h"
#include "velmora/application/services/dashboard/dashboard_marking_source.h"
#include "velmora/application/services/dashboard/dashboard_overtime_cost.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/dashboard/dashboard_summary_stages.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/application/services/valuation/overtime_negotiation_bucket.h"
#include "velmora/domain/cycle_valuation.h"
#include "velmora/domain/day_result.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/dashboard_read_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"

namespace velmora::application {

namespace {

using persistence::AttendanceResult;

// Not the catalogue's 14: the rows, live minutes and open-shift alerts treat a missing or unreadable
// `max_shift_hours` as 16 hours, a wider window than the seeded limit.
constexpr int kMaxShiftHoursFallback = 16;

// Last microsecond of the date. As the reference time it makes a day other than today count as run
// to its end, and it also closes the windows of the day and the week.
domain::LocalDateTime end_of_day(const domain::LocalDate& date)
{
    return domain::make_date_time(date.year, date.month, date.day, 23, 59, 59, 999999);
}

// The work date is a parameter because the observed-Sunday alert speaks of the day shown, which
// can differ from the row's own date. Without a loaded employee the id serves as the name, so
// employee 17 is called "17", while code and photo keep their defaults.
AlertSubject subject_of(const AttendanceResult& result, const domain::LocalDate& work_date)
{
    AlertSubject subject;
    subject.employee_id = result.employee_id;
    subject.work_date = work_date;
    if (result.employee) {
        subject.employee_name = result.employee->full_name;
        subject.employee_code = result.employee->employee_id;
        subject.photo_data = result.employee->photo_data.value_or("");
    } else {
        subject.employee_name = std::to_string(result.employee_id);
    }
    return subject;
}

std::optional<std::string> time_text(const std::optional<domain::LocalDateTime>& value)
{
    return value ? std::optional<std::string>(domain::format_storage(*value)) : std::nullopt;
}

} // namespace

/// One run of the daily summary: the reads of its stages and what each stage leaves for the next. The rows stay where
/// the reads put them (a row with its employee and schedule is large) and the lists point into them, so a run is
/// neither copied nor moved.
class DashboardService::SummaryRun
{
public:
    SummaryRun(const DashboardService& service, const std::optional<domain::LocalDate>& target_date);
    SummaryRun(const SummaryRun&) = delete;
    SummaryRun& operator=(const SummaryRun&) = delete;

    void read_week();
    void gather_shown_results();
    void read_span_markings();
    void find_open_shifts();
    void read_day_events();
    void read_week_rules();
    /// The employee's hours row, its alerts and its share of the totals.
    void add_employee(const AttendanceResult& row);
    DashboardDailySummary finish();

    const std::vector<const AttendanceResult*>& shown() const
    {
        return m_kept.shown;
    }

private:
    /// What the alerts of a row are built from.
    struct RowAlertFigures
    {
        bool working = false;
        std::int64_t worked = 0;
        std::int64_t threshold = 0;
        // These two refer to locals of add_employee, so the struct is good only for the call to
        // queue_row_alerts and must not be kept.
        const DailyFigures& daily;
        const WeeklyProgress& week;
    };

    std::int64_t worked_at(const AttendanceResult& row) const;
    std::int64_t weekly_limit_minutes(const domain::LocalDate& date);
    domain::ObservedSunday observed_sunday(const AttendanceResult& row, const domain::LocalDate& date);
    domain::ObservedSunday infer_observed_sunday(const AttendanceResult& row) const;
    WeeklyProgress weekly_progress(std::int64_t employee_id, const domain::Json* accepted);
    const std::vector<const AttendanceResult*>& week_rows_of(std::int64_t employee_id) const;
    std::vector<const AttendanceResult*> rows_of(const domain::LocalDate& date) const;
    void queue_row_alerts(const AttendanceResult& row, const AlertSubject& subject, const RowAlertFigures& figures);

    const DashboardService& m_service;
    // The const members from here to m_day_end are initialised from one another, and C++ does this
    // in the order of declaration, not of the constructor's list. Moving m_day above m_clock_now,
    // or m_reference above m_is_today, would read a value not yet set.
    const domain::LocalDateTime m_clock_now;
    const domain::LocalDate m_day;
    const bool m_is_today;
    const domain::LocalDateTime m_reference;
    const bool m_informative_only;
    const std::int64_t m_max_shift_hours;
    const domain::LocalDate m_monday;
    const domain::LocalDate m_sunday;
    const domain::LocalDate m_yesterday;
    const domain::LocalDateTime m_day_start;
    const domain::LocalDateTime m_day_end;

    // The week's reads (read_week).
    std::vector<AttendanceResult> m_week;
    std::map<std::int64_t, std::vector<const AttendanceResult*>> m_week_rows;
    std::vector<const AttendanceResult*> m_of_day;
    std::vector<AttendanceResult> m_before_week;
    std::vector<const AttendanceResult*> m_of_yesterday;
    // Stays empty. week_rows_of returns a reference and needs a living object to refer to when an
    // employee has no row in the week.
    const std::vector<const AttendanceResult*> m_no_rows;

    // The results shown and the shifts open (gather_shown_results, find_open_shifts).
    std::vector<const AttendanceResult*> m_gathered;
    // Employees with a row gathered before the older open shifts are added; no older row is read
    // for them.
    std::set<std::int64_t> m_before_open;
    // Employees with at least one schedule-free row in the week or on the day before.
    std::set<std::int64_t> m_with_history;
    // Empty until read_span_markings knows the span. Later stages dereference it without a test.
    std::optional<SpanMarkings> m_markings;
    std::vector<AttendanceResult> m_open_rows;
    // Pairs of an employee and the moment asked about. An employee can be here with two moments,
    // so a lookup must use the moment of the question.
    std::set<OpenShiftProbe::Question> m_open;
    std::set<std::int64_t> m_active;
    ShownResults m_kept;

    // The day's markings, newest first (read_day_events).
    std::vector<domain::EffectiveAttendanceEvent> m_day_events;
    // Points into m_day_events, so it is filled only after that vector is sorted.
    std::map<std::int64_t, const domain::EffectiveAttendanceEvent*> m_latest_of_employee;

    // The rules and records of the week (read_week_rules) and the caches of the employees' loop.
    std::int64_t m_daily_threshold = 0;
    std::int64_t m_weekly_threshold = 0;
    std::int64_t m_daily_cap = 0;
    std::int64_t m_weekly_cap = 0;
    bool m_negotiation_enabled = false;
    int m_default_workdays = 0;
    std::map<domain::LocalDate, std::int64_t> m_weekly_limits;
    std::map<std::int64_t, OvertimeNegotiationBucket> m_records;
    // Without a value no rest day is inferred, and infer_observed_sunday returns its default
    // answer unless the employee's weekday is fixed.
    std::optional<domain::LocalDate> m_evaluation_end;
    std::set<std::int64_t> m_on_leave;
    std::map<std::int64_t, domain::ObservedSunday> m_observed_cache;
    std::map<std::int64_t, WeeklyProgress> m_progress_cache;
    // Built in read_week_rules and dereferenced in finish without a test.
    std::optional<OvertimeCostEstimator> m_costs;

    // What the loop builds.
    DashboardDailySummary m_summary;
    std::vector<PendingSummaryAlert> m_pending;
    std::int64_t m_total_overtime = 0;
    std::int64_t m_employees_with_overtime = 0;
    std::int64_t m_incomplete = 0;
};

// The day, the test for today and the reference come from one clock reading, so they cannot
// disagree when midnight passes during the run. Today is judged as of now, another day as of its
// end. For Wednesday the 10th the week runs from Monday the 8th to Sunday the 14th, and the day
// before is the 9th.
DashboardService::SummaryRun::SummaryRun(const DashboardService& service,
                                         const std::optional<domain::LocalDate>& target_date)
    : m_service(service)
    , m_clock_now(service.now())
    , m_day(target_date ? *target_date : m_clock_now.date)
    , m_is_today(m_day == m_clock_now.date)
    , m_reference(m_is_today ? m_clock_now : end_of_day(m_day))
    , m_informative_only(service.m_settings.get_bool(domain::kSettings.schedule_informative_only_mode))
    , m_max_shift_hours(service.m_settings.get_int(domain::kSettings.max_shift_hours.key, kMaxShiftHoursFallback))
    , m_monday(domain::week_start(m_day))
    , m_sunday(domain::add_days(m_monday, 6))
    , m_yesterday(domain::add_days(m_day, -1))
    , m_day_start(domain::at_midnight(m_day))
    , m_day_end(end_of_day(m_day))
{}

// The scan keeps the order of the week's read. A date outside the week gives an empty list, which
// read_week relies on when the day is a Monday.
std::vector<const AttendanceResult*> DashboardService::SummaryRun::rows_of(const domain::LocalDate& date) const
{
    std::vector<const AttendanceResult*> rows;
    for (const auto& row : m_week) {
        if (row.work_date == date) {
            rows.push_back(&row);
        }
    }
    return rows;
}

const std::vector<const AttendanceResult*>& DashboardService::SummaryRun::week_rows_of(std::int64_t employee_id) const
{
    const auto rows = m_week_rows.find(employee_id);
    return rows != m_week_rows.end() ? rows->second : m_no_rows;
}

// Company-wide reads: the week, which holds the day (and the day before unless the day is a Monday). The week comes
// by date descending, then employee: read backwards, each employee's rows are in date order, and a date's rows are
// in employee order, as the read of one date gives them.
void DashboardService::SummaryRun::read_week()
{
    m_week = m_service.m_results.list_between(m_monday, m_sunday);
    for (auto it = m_week.rbegin(); it != m_week.rend(); ++it) {
        // This is the address of the row inside m_week. The vector is complete before the first
        // pointer is taken, so no growth can invalidate one.
        m_week_rows[it->employee_id].push_back(&*it);
    }
    m_of_day = rows_of(m_day);
    // True only when the day is a Monday: for Monday the 8th the day before is the 7th, outside
    // the week of the 8th to the 14th. rows_of then finds nothing and this second read supplies
    // the rows. On other days m_before_week stays empty, so no row enters the list twice.
    if (m_yesterday < m_monday) {
        m_before_week = m_service.m_results.list_by_date(m_yesterday);
    }
    m_of_yesterday = rows_of(m_yesterday);
    for (const auto& row : m_before_week) {
        m_of_yesterday.push_back(&row);
    }
}

// The results shown: the day's, the day before's that reach into it, and (find_open_shifts) shifts still open from
// before.
void DashboardService::SummaryRun::gather_shown_results()
{
    m_gathered = m_of_day;
    for (const AttendanceResult* row :
         results_reaching_day(m_of_yesterday, m_day, m_informative_only, m_max_shift_hours)) {
        m_gathered.push_back(row);
    }
    // Taken before find_open_shifts adds older rows to m_gathered, because the set must hold only
    // employees already covered by the day or the day before.
    for (const auto* row : m_gathered) {
        m_before_open.insert(row->employee_id);
    }
}

// One read of every marking the worked minutes, the rest-day inference, the day's list and most open-shift questions
// need. Its span covers every row shown from the day before on: the older open rows shown are in the week or of the
// day before, or too old to widen it.
void DashboardService::SummaryRun::read_span_markings()
{
    domain::LocalDateTime span_start = std::min(domain::at_midnight(m_monday), m_day_start);
    domain::LocalDateTime span_end = std::max(end_of_day(m_sunday), m_day_end);
    // Only a schedule-free day looks at the markings before the span, so only its employee's are read.
    const auto consider = [&](const AttendanceResult& row) {
        if (row.work_date < std::min(m_monday, m_yesterday)) {
            return;
        }
        const bool schedule_free = m_informative_only || !row.schedule;
        if (schedule_free) {
            m_with_history.insert(row.employee_id);
        }
        // The span only widens. A schedule-free row needs markings from midnight of its date, a
        // scheduled one from the start of its own window. The end has to reach the row's reference
        // time, since worked_at asks for markings up to it and takes the separate per-row path
        // when they do not cover the row.
        span_start =
            std::min(span_start, schedule_free ? domain::at_midnight(row.work_date) : result_window(row, false).start);
        span_end = std::max(span_end, m_service.reference_now_for_result(row, m_reference));
    };
    // Unless the day is a Monday these rows are in m_week too and are considered twice. That
    // changes nothing, as the span takes a minimum and a maximum and the set ignores repeats.
    for (const AttendanceResult* row : m_of_yesterday) {
        consider(*row);
    }
    for (const auto& row : m_week) {
        consider(row);
    }
    m_markings.emplace(m_service.m_adjustments, m_service.m_reads, domain::EventWindow{span_start, span_end},
                       &m_with_history);
}

// Shifts open at the reference. The probe answers each employee on its own markings, so everyone is asked once. An
// older open row is shown only for an employee open now and without a row gathered above, and only the newest one,
// so only those rows are read instead of every open row of the look-back. Then one result per employee, the one
// closest to the day, each tested for an open shift at its own reference time.
void DashboardService::SummaryRun::find_open_shifts()
{
    const OpenShiftProbe probe(m_service.m_adjustments, m_service.m_reads);
    std::vector<OpenShiftProbe::Question> everyone;
    for (const std::int64_t id : m_service.m_reads.list_employee_ids()) {
        everyone.emplace_back(id, m_reference);
    }
    // Needs the markings, so read_span_markings must have run; dereferencing the empty optional
    // would be undefined behaviour.
    const std::set<OpenShiftProbe::Question> open_now = probe.open_shifts(everyone, &*m_markings);
    std::vector<std::int64_t> open_ids;
    for (const auto& [employee_id, moment] : open_now) {
        if (!m_before_open.contains(employee_id)) {
            open_ids.push_back(employee_id);
        }
    }
    m_open_rows = m_service.m_results.list_latest_open_rows_before(m_day, kOpenShiftLookbackDays, open_ids);
    // The employees asked about: those with a row of the day, of the day before or an open row.
    const auto ask = [&](std::int64_t employee_id) {
        // Keeps an answer only for an employee with a row in one of the three lists below. Someone
        // open now without such a row is not counted as active.
        if (open_now.contains({employee_id, m_reference})) {
            m_open.emplace(employee_id, m_reference);
        }
    };
    for (const AttendanceResult* row : m_of_day) {
        ask(row->employee_id);
    }
    for (const AttendanceResult* row : m_of_yesterday) {
        ask(row->employee_id);
    }
    for (const auto& row : m_open_rows) {
        ask(row.employee_id);
    }
    // Copied before the later questions are merged in, so m_active holds employees open at
    // m_reference and not those open only at their row's own reference time.
    for (const auto& [employee_id, moment] : m_open) {
        m_active.insert(employee_id);
    }
    for (const auto& row : m_open_rows) {
        m_gathered.push_back(&row);
    }
    m_kept = keep_one_result_per_employee(m_gathered, m_day);
    // add_employee appends one entry for each shown row, so this size avoids regrowth during the
    // loop.
    m_summary.hours_by_employee.reserve(m_kept.shown.size());

    std::vector<OpenShiftProbe::Question> more;
    for (const auto* row : m_kept.shown) {
        const OpenShiftProbe::Question question{row->employee_id,
                                                m_service.reference_now_for_result(*row, m_reference)};
        // Questions at m_reference were answered above, so only rows judged at another moment need
        // a second probe. Their answers join m_open, where add_employee looks them up with the
        // same employee and moment.
        if (question.second != m_reference) {
            more.push_back(question);
        }
    }
    m_open.merge(probe.open_shifts(more, &*m_markings));
}

// The day's markings with their corrections: count, recent list and each employee's latest.
void DashboardService::SummaryRun::read_day_events()
{
    m_day_events = m_markings->effective_in({m_day_start, m_day_end});
    // Comparing with > sorts in descending order: the latest time first and, at equal times, the
    // higher original id. The sort must come before the pointers below are taken, because it moves
    // the markings within the vector.
    std::sort(m_day_events.begin(), m_day_events.end(), [](const auto& a, const auto& b) {
        return std::tie(a.event_time, a.original_event_id) > std::tie(b.event_time, b.original_event_id);
    });
    for (const auto& event : m_day_events) {
        // try_emplace keeps the first marking it meets for an employee. With markings at 08:00 and
        // 17:00, the one at 17:00 comes first and the one at 08:00 leaves it in place.
        m_latest_of_employee.try_emplace(event.employee_id, &event);
    }
}

// Reads once what is the same for the whole loop. It depends on no earlier stage, only on the
// dates set by the constructor, but must run before add_employee and finish.
void DashboardService::SummaryRun::read_week_rules()
{
    SettingsService& settings = m_service.m_settings;
    m_daily_threshold = settings.get_int(domain::kSettings.global_alert_threshold_minutes);
    m_weekly_threshold = settings.get_int(domain::kSettings.global_weekly_alert_threshold_minutes);
    m_daily_cap = settings.get_daily_overtime_limit_minutes();
    m_weekly_cap = settings.get_weekly_overtime_limit_minutes();
    m_negotiation_enabled = settings.get_bool(domain::kSettings.overtime_negotiation_enabled);
    // Keeps the default a possible number of days in a week: a setting of 0 becomes 1 and one of 9
    // becomes 7.
    m_default_workdays = std::clamp(settings.get_workdays_per_week(), 1, 7);
    for (const auto& [id, text] :
         m_service.m_reads.list_weekly_setting_values(NEGOTIATION_SETTING_KEY_PREFIX, m_monday)) {
        m_records.emplace(id, parse_overtime_negotiation_bucket(text));
    }
    // Measured against the clock's today, not the day shown. When there is no end the leaves are
    // not read either, since infer_observed_sunday returns before it would need them.
    m_evaluation_end = domain::observed_sunday_evaluation_end(m_service.m_clock->today(), m_monday, m_sunday);
    if (m_evaluation_end) {
        m_on_leave = m_service.m_reads.employees_with_leave_between(m_monday, *m_evaluation_end);
    }
    m_costs.emplace(settings, m_service.m_report);
}

// Works from the markings already read when they cover the row up to its own reference time, and
// raises a negative result to 0. A row they do not cover goes through the service's calculation
// for a single result.
std::int64_t DashboardService::SummaryRun::worked_at(const AttendanceResult& row) const
{
    // The report's rule decides worked time; the bulk reads only save its queries.
    static_cast<void>(m_service.report());
    const bool schedule_free = m_informative_only || !row.schedule;
    const domain::LocalDateTime at = m_service.reference_now_for_result(row, m_reference);
    if (m_markings->covers(row, schedule_free, at)) {
        return std::max<std::int64_t>(worked_minutes_from(m_markings->of(row.employee_id), row, schedule_free, at),
                                      0);
    }
    return m_service.effective_worked_for_result(row, m_reference);
}

// Looked up by date because a shown row can be of another date than the day, and kept so that each
// date is asked of the settings once. A negative limit counts as 0; a limit of 42 hours gives 42 *
// 60 = 2520 minutes.
std::int64_t DashboardService::SummaryRun::weekly_limit_minutes(const domain::LocalDate& date)
{
    auto found = m_weekly_limits.find(date);
    if (found == m_weekly_limits.end()) {
        found = m_weekly_limits
                    .emplace(date, std::max<std::int64_t>(m_service.m_settings.get_weekly_hours_limit(date), 0) * 60)
                    .first;
    }
    return found->second;
}

// The inference of the summary's week from the bulk reads; other weeks ask the report's resolver.
domain::ObservedSunday DashboardService::SummaryRun::observed_sunday(const AttendanceResult& row,
                                                                     const domain::LocalDate& date)
{
    // On a Monday, a shift that began on Sunday belongs to the week before, which m_week does not
    // hold. The resolver's answer is not cached: the cache is keyed by employee alone, so it may
    // hold answers for the summary's week only.
    if (domain::week_start(date) != m_monday) {
        return m_service.report().observed_sunday_resolver().resolve(row.employee_id, date);
    }
    const auto cached = m_observed_cache.find(row.employee_id);
    if (cached != m_observed_cache.end()) {
        return cached->second;
    }
    return m_observed_cache.emplace(row.employee_id, infer_observed_sunday(row)).first->second;
}

// A fixed mode returns the employee's set weekday without looking at attendance. Otherwise the
// weekday is inferred from the week's rows and markings, provided there is an evaluation end. A
// row without a loaded employee is treated as dynamic.
domain::ObservedSunday DashboardService::SummaryRun::infer_observed_sunday(const AttendanceResult& row) const
{
    domain::ObservedSunday answer;
    const std::string mode =
        row.employee ? domain::normalize_observed_sunday_mode(row.employee->observed_sunday_mode) : "dynamic";
    if (mode == "fixed") {
        return {domain::fixed_observed_sunday_weekday(row.employee->observed_sunday_fixed_weekday), "fixed"};
    }
    if (!m_evaluation_end) {
        return answer;
    }
    std::optional<std::set<int>> excluded;
    // The resolver is asked for excluded weekdays only for an employee with leave in the evaluated
    // span, and only if the service has a report. For the others the optional stays empty.
    if (m_on_leave.contains(row.employee_id) && m_service.m_report) {
        excluded = m_service.m_report->observed_sunday_resolver().excluded_candidate_weekdays(
            row.employee_id, row.employee.get(), m_monday, *m_evaluation_end);
    }
    std::vector<domain::DayAttendance> days;
    for (const AttendanceResult* week_row : week_rows_of(row.employee_id)) {
        days.push_back(persistence::to_day_attendance(*week_row));
    }
    answer.weekday = infer_rest_weekday(days,
                                        m_markings->of(row.employee_id),
                                        row.employee.get(),
                                        m_monday,
                                        *m_evaluation_end,
                                        std::move(excluded));
    return answer;
}

// Passes worked_at as a callback, so the weekly and the daily figures rest on the same worked
// minutes. The cache ignores the accepted map: a second call for an employee would return the
// figures of the first. That holds because the shown list has one row per employee.
WeeklyProgress DashboardService::SummaryRun::weekly_progress(std::int64_t employee_id, const domain::Json* accepted)
{
    const auto cached = m_progress_cache.find(employee_id);
    if (cached != m_progress_cache.end()) {
        return cached->second;
    }
    const WeeklyProgress progress = weekly_progress_of(
        week_rows_of(employee_id),
        m_day,
        weekly_limit_minutes(m_day),
        [this](const AttendanceResult& row) { return worked_at(row); },
        accepted);
    return m_progress_cache.emplace(employee_id, progress).first->second;
}

void DashboardService::SummaryRun::add_employee(const AttendanceResult& row)
{
    // Static, so the references below have a living object to bind to when the employee has no
    // record for the week.
    static const domain::Json empty_map = domain::Json::object();
    const std::int64_t employee_id = row.employee_id;
    const bool schedule_free = m_informative_only || !row.schedule;
    const auto record = m_records.find(employee_id);
    const domain::Json& accepted_map =
        record == m_records.end() ? empty_map : record->second.accepted_daily_extra_minutes;
    const domain::Json& custom_map = record == m_records.end() ? empty_map : record->second.custom_daily_plan_minutes;
    const domain::ObservedSunday observed = observed_sunday(row, m_day);
    // The global threshold applies unless the row's schedule has its own. In informative-only mode
    // the schedule's value is passed over, because the row then counts as schedule-free.
    std::int64_t threshold = m_daily_threshold;
    if (!schedule_free && row.schedule->alert_threshold_minutes) {
        threshold = *row.schedule->alert_threshold_minutes;
    }
    // Must ask with the moment that find_open_shifts used for this row; another moment would find
    // nothing and show the employee as not working.
    const bool working = m_open.contains({employee_id, m_service.reference_now_for_result(row, m_reference)});
    const std::int64_t worked = worked_at(row);
    const int workdays = domain::resolve_employee_workdays_per_week(
        row.employee && row.employee->schedule_free_workdays_per_week
            ? std::optional<std::int64_t>(*row.employee->schedule_free_workdays_per_week)
            : std::nullopt,
        m_default_workdays);

    // A schedule-free row gets a daily share of the weekly limit in force on its own date: 42
    // hours over 5 workdays is 2520 / 5 = 504 minutes. A scheduled row passes 0 there.
    const DailyFigures daily =
        daily_figures_of(row,
                         schedule_free,
                         worked,
                         schedule_free ? divide_half_even(weekly_limit_minutes(row.work_date), workdays) : 0,
                         custom_map,
                         accepted_map);
    const WeeklyProgress week = weekly_progress(employee_id, schedule_free ? &accepted_map : nullptr);
    // The larger of the two and not their sum, so that minutes over both the daily and the weekly
    // limit count once: 60 daily and 45 weekly give 60, not 105.
    const std::int64_t overtime = std::max(daily.payable, week.overtime_of_day);
    const auto latest = m_latest_of_employee.find(employee_id);
    const domain::EffectiveAttendanceEvent* latest_event =
        latest != m_latest_of_employee.end() ? latest->second : nullptr;

    const AlertSubject subject = subject_of(row, row.work_date);
    queue_row_alerts(row, subject, RowAlertFigures{working, worked, threshold, daily, week});

    const int remaining_days =
        remaining_plan_days(week_rows_of(employee_id), m_monday, m_day, schedule_free, workdays, observed.weekday);
    // HoursFigures is filled by position. Several neighbours are plain minute counts, so two of
    // them swapped could still compile and would show wrong figures.
    fill_hours_entry(m_summary.hours_by_employee.emplace_back(),
                     row,
                     subject.employee_name,
                     subject.photo_data,
                     HoursFigures{worked,
                                  overtime,
                                  daily.payable,
                                  daily.excess,
                                  daily.remaining,
                                  daily.planned,
                                  week,
                                  m_daily_cap,
                                  m_weekly_cap,
                                  remaining_days,
                                  schedule_free ? workdays : m_default_workdays,
                                  live_status_of(working, latest_event),
                                  working,
                                  latest_event,
                                  observed});

    // A negative figure must not lower the total of the other employees, and only a figure above 0
    // counts the employee as having overtime.
    m_total_overtime += std::max<std::int64_t>(overtime, 0);
    m_employees_with_overtime += overtime > 0 ? 1 : 0;
    if (row.status != domain::AttendanceStatus::COMPLETE) {
        ++m_incomplete;
    }
    // The subject is built anew with m_day because this alert speaks of the day shown. The -1
    // stands where the daily and weekly alerts pass the observed weekday.
    if (auto alert = build_upcoming_observed_sunday_alert(subject_of(row, m_day), observed.weekday, observed.mode)) {
        alert->negotiable = false;
        m_pending.push_back({std::move(*alert), m_day, false, -1});
    }
}

// The row's daily, weekly and open-shift alerts, in that order, each with the shift it speaks of.
void DashboardService::SummaryRun::queue_row_alerts(const AttendanceResult& row,
                                                    const AlertSubject& subject,
                                                    const RowAlertFigures& figures)
{
    // with_shift makes to_json write the position and the first check-in, and setting negotiable
    // makes it write that key even when the value is false.
    const auto add_summary_keys = [&](DashboardAlert& alert, bool negotiable) {
        alert.position = row.employee ? row.employee->position : std::string();
        alert.first_check_in = time_text(row.first_check_in);
        alert.negotiable = negotiable;
        alert.with_shift = true;
    };
    // Resolved for the shift's own date: on Monday the 8th, a shift of Sunday the 7th takes the
    // rest day of the week from the 1st to the 7th, not of the week shown.
    const int observed_of_work_date = observed_sunday(row, row.work_date).weekday;
    const DailyFigures& daily = figures.daily;
    if (auto alert = build_daily_alert(subject,
                                       figures.working,
                                       figures.worked,
                                       daily.planned,
                                       daily.remaining,
                                       figures.threshold,
                                       daily.excess,
                                       daily.controlled)) {
        // Tests the schedule itself and not the schedule-free flag. In informative-only mode an
        // employee with a schedule is calculated as schedule-free, but the alert is still not
        // negotiable.
        const bool negotiable = m_negotiation_enabled && !row.schedule && alert->stage == alert_stage::DAILY_OVERTIME;
        add_summary_keys(*alert, negotiable);
        m_pending.push_back({std::move(*alert), row.work_date, true, observed_of_work_date});
    }
    const WeeklyProgress& week = figures.week;
    if (auto alert = build_weekly_alert(
            subject, figures.working, week.worked, week.limit, week.remaining, m_weekly_threshold)) {
        add_summary_keys(*alert, false);
        m_pending.push_back({std::move(*alert), row.work_date, false, observed_of_work_date});
    }
    // A setting of 0 or less counts as one hour, so the limit is at least 60 minutes; 16 hours
    // give 960. Reaching the limit exactly is enough for the alert, but only while the shift is
    // open.
    const std::int64_t safety_limit = std::max<std::int64_t>(m_max_shift_hours, 1) * 60;
    if (figures.working && figures.worked >= safety_limit) {
        DashboardAlert alert = build_open_shift_alert(subject, figures.worked, safety_limit);
        add_summary_keys(alert, false);
        m_pending.push_back({std::move(alert), row.work_date, false, -1});
    }
}

// Must be the last call and made once: the summary is moved out of the member, which a plain
// return of a member would copy.
DashboardDailySummary DashboardService::SummaryRun::finish()
{
    m_summary.pre_overtime_alerts =
        m_service.price_pending_alerts(m_pending, *m_costs, *m_markings, m_week, m_monday, m_reference);
    m_summary.recent_markings = recent_markings_of(m_day_events, m_kept, *m_markings, m_service.m_employees);

    m_summary.date = domain::format_date(m_day);
    m_summary.reference_datetime = domain::format_storage(m_reference);
    m_summary.is_current_day = m_is_today;
    m_summary.schedule_free_mode = m_informative_only;
    m_summary.active_employees = static_cast<std::int64_t>(m_active.size());
    m_summary.events_today = static_cast<std::int64_t>(m_day_events.size());
    m_summary.total_overtime_minutes = m_total_overtime;
    m_summary.total_overtime_display = domain::format_hm(m_total_overtime);
    m_summary.employees_with_overtime = m_employees_with_overtime;
    m_summary.incomplete_records = m_incomplete;
    m_summary.overtime_negotiation_enabled = m_negotiation_enabled;
    return std::move(m_summary);
}

DashboardDailySummary DashboardService::get_daily_summary(const std::optional<domain::LocalDate>& target_date) const
{
    SummaryRun run(*this, target_date);
    // read_week fills the lists that the next two stages walk. read_span_markings has to come
    // before the open-shift and day stages, which dereference the markings, and
    // gather_shown_results before find_open_shifts, which skips the employees it has noted.
    run.read_week();
    run.gather_shown_results();
    run.read_span_markings();
    run.find_open_shifts();
    run.read_day_events();
    run.read_week_rules();
    for (const AttendanceResult* row : run.shown()) {
        run.add_employee(*row);
    }
    return run.finish();
}

} // namespace velmora::application
