// The valuation call: its reads, then each employee's days, weeks and valuation, then the report order.
#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

#include "velmora/application/services/valuation/attendance_week.h"
#include "velmora/application/services/valuation/call_rules.h"
#include "velmora/application/services/valuation/cycle_stages.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/attendance_interpretation.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/day_result.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"

namespace velmora::application {

namespace {

using persistence::AttendanceResult;

// Not the catalogue's 14: the rows, live minutes and open-shift alerts treat a missing or unreadable
// `max_shift_hours` as 16 hours, a wider window than the seeded limit.
constexpr int kMaxShiftHoursFallback = 16;

/// The stored rest-day mode, trimmed and in lower case; empty without an employee.
std::string rest_day_mode(const persistence::Employee* employee)
{
    return employee ? domain::to_lower_ascii(domain::trim(employee->observed_sunday_mode)) : std::string();
}

/// An unset mode counts as "dynamic": the rest day is inferred from the week's attendance.
bool infers_rest_day(const persistence::Employee* employee)
{
    const std::string mode = rest_day_mode(employee);
    return mode.empty() || mode == "dynamic";
}

/// The markings a day reads: the schedule-free window without schedule fields, else the schedule's window.
domain::EventWindow day_window(const AttendanceResult& result, bool schedule_free)
{
    if (schedule_free) {
        return domain::build_schedule_free_window(result.work_date);
    }
    const persistence::WorkSchedule& schedule = *result.schedule;
    return domain::build_event_window(
        result.work_date,
        domain::ScheduleWindowFields{schedule.expected_check_in, schedule.expected_check_out, schedule.allow_overnight});
}

/// The day results of the call's whole weeks: of one employee, of the employees of `among`, or of the company.
std::vector<AttendanceResult> read_day_results(const persistence::AttendanceResultRepository& results,
                                               const domain::LocalDate& first_day,
                                               const domain::LocalDate& last_day,
                                               std::optional<std::int64_t> employee_id,
                                               const std::set<std::int64_t>* among,
                                               const HeldResults& held_results)
{
    const std::vector<AttendanceResult>* company =
        among != nullptr && held_results ? held_results(first_day, last_day) : nullptr;
    if (company == nullptr) {
        return among != nullptr ? results.list_between_of(first_day, last_day, *among)
                                : results.list_day_facts_between(first_day, last_day, employee_id);
    }
    // The company's rows in the same order as `list_between_of`, which gives the rows of the company read.
    std::vector<AttendanceResult> rows;
    for (const auto& row : *company) {
        if (among->contains(row.employee_id)) {
            rows.push_back(row);
        }
    }
    return rows;
}

/// The employee's own texts and rest-day mode, shared by every row of the call.
struct EmployeeTexts
{
    domain::SharedText name;
    domain::SharedText code;
    bool fixed_rest_day = false;
    bool inferred_rest_day = true;
};

/// The schedule's name and working weekdays, read once per call.
struct ScheduleFacts
{
    domain::SharedText name;
    std::optional<std::vector<int>> active_weekdays;
};

/// What every employee of the call shares.
struct CallContext
{
    const CallRules& rules;
    const ObservedSundayResolver& resolver;
    const OvertimeNegotiationRecords& negotiation_records;
    const persistence::AssignmentRepository& assignments;
    domain::LocalDate context_start;
    domain::LocalDate last_day;
    domain::LocalDate to_date;
    domain::LocalDateTime reference;
    bool informative_only = false;
    int max_shift_hours = kMaxShiftHoursFallback;
    int default_workdays = 5;

    bool schedule_free(const AttendanceResult& result) const
    {
        return informative_only || !result.schedule;
    }
};

/// One employee's valuation: its results in the read's order (dates descending), its markings, and what its days
/// share within a week (the results of the week, the rest day, the negotiation).
class EmployeeValuation
{
public:
    EmployeeValuation(const CallContext& call,
                      const std::vector<AttendanceResult>& results,
                      std::span<const std::size_t> positions,
                      const EmployeeMarkings& markings)
        : m_call(call)
        , m_results(results)
        , m_positions(positions)
        , m_markings(markings)
        , m_employee_id(results[positions.front()].employee_id)
    {
        for (const std::size_t position : positions) {
            const AttendanceResult& result = results[position];
            m_week_days[domain::week_start(result.work_date)].push_back(persistence::to_day_attendance(result));
        }
    }

    /// Appends the rows of every day up to the call's last date, then values the employee's weeks.
    void value(std::vector<AttendanceCycleRow>& rows,
               std::vector<CycleWork>& work,
               std::unordered_map<const persistence::Employee*, EmployeeTexts>& employee_texts,
               std::unordered_map<const persistence::WorkSchedule*, ScheduleFacts>& schedule_facts)
    {
        const std::size_t first_row = rows.size();
        for (const std::size_t position : m_positions) {
            const AttendanceResult& result = m_results[position];
            // The days after `to_date` were read for the rest-day inference only.
            if (result.work_date <= m_call.to_date) {
                value_day(result,
                          position,
                          texts_of(employee_texts, result.employee.get()),
                          facts_of(schedule_facts, result.schedule.get()),
                          rows,
                          work);
            }
        }
        const std::span<AttendanceCycleRow> own(rows.begin() + static_cast<std::ptrdiff_t>(first_row), rows.end());
        const std::span<const CycleWork> own_work(work.begin() + static_cast<std::ptrdiff_t>(first_row), work.end());
        const CallRules& rules = m_call.rules;
        set_weekly_overtime(own, own_work, [&rules](const domain::LocalDate& date) {
            return static_cast<std::int64_t>(rules.weekly_hours_limit(date)) * 60;
        });
        for (AttendanceCycleRow& row : own) {
            apply_surcharge_breakdown(row, cycle_anchor(row).date, rules);
        }
    }

private:
    static const EmployeeTexts& texts_of(std::unordered_map<const persistence::Employee*, EmployeeTexts>& cache,
                                         const persistence::Employee* employee)
    {
        auto [it, inserted] = cache.try_emplace(employee);
        if (inserted) {
            if (employee != nullptr) {
                it->second.name = domain::SharedText(employee->full_name);
                it->second.code = domain::SharedText(employee->employee_id);
            }
            it->second.fixed_rest_day = rest_day_mode(employee) == "fixed";
            it->second.inferred_rest_day = infers_rest_day(employee);
        }
        return it->second;
    }

    static const ScheduleFacts& facts_of(std::unordered_map<const persistence::WorkSchedule*, ScheduleFacts>& cache,
                                         const persistence::WorkSchedule* schedule)
    {
        auto [it, inserted] = cache.try_emplace(schedule);
        if (inserted && schedule != nullptr) {
            it->second.name = domain::SharedText(schedule->name);
            it->second.active_weekdays =
                domain::parse_active_weekdays(std::optional<std::string>(schedule->active_weekdays_json));
        }
        return it->second;
    }

    const MarkingOverlay& overlay()
    {
        if (!m_overlay) {
            m_overlay.emplace(m_markings);
        }
        return *m_overlay;
    }

    /// The day's rest weekday: the employee's fixed one, the week's inferred one, or the assignment's.
    int observed_weekday(const AttendanceResult& result, const EmployeeTexts& names)
    {
        const persistence::Employee* employee = result.employee.get();
        if (names.fixed_rest_day) {
            return domain::fixed_observed_sunday_weekday(employee->observed_sunday_fixed_weekday);
        }
        if (!names.inferred_rest_day) {
            const auto assignment = m_call.assignments.get_active_assignment_for_date(m_employee_id, result.work_date);
            return assignment ? domain::fixed_observed_sunday_weekday(assignment->observed_sunday_weekday) : 6;
        }
        const domain::LocalDate monday = domain::week_start(result.work_date);
        const auto known = m_rest_days.find(monday);
        if (known != m_rest_days.end()) {
            return known->second;
        }
        // The employee's leaves read once for every week of the call.
        if (!m_leaves) {
            m_leaves = m_call.resolver.leave_ranges(m_employee_id, m_call.context_start, m_call.last_day);
        }
        const int weekday = m_call.resolver.infer_dynamic_from_events(m_employee_id,
                                                                      result.work_date,
                                                                      m_week_days.at(monday),
                                                                      overlay().in(calendar_week_window(monday), m_scratch),
                                                                      employee,
                                                                      &*m_leaves);
        return m_rest_days.emplace(monday, weekday).first->second;
    }

    /// The negotiation of the week holding `monday`; the employee's records are read once for all its weeks.
    const WeeklyNegotiation& negotiation(const domain::LocalDate& monday)
    {
        const auto known = m_negotiations.find(monday);
        if (known != m_negotiations.end()) {
            return known->second;
        }
        if (!m_negotiation_texts) {
            m_negotiation_texts = m_call.negotiation_records.load_record_texts(m_employee_id);
        }
        return m_negotiations
            .emplace(monday,
                     OvertimeNegotiationRecords::weekly_dashboard_negotiation(*m_negotiation_texts, m_employee_id, monday))
            .first->second;
    }

    void value_day(const AttendanceResult& result,
                   std::size_t position,
                   const EmployeeTexts& names,
                   const ScheduleFacts& schedule,
                   std::vector<AttendanceCycleRow>& rows,
                   std::vector<CycleWork>& work)
    {
        const persistence::Employee* employee = result.employee.get();
        const bool schedule_free = m_call.schedule_free(result);
        const int observed = observed_weekday(result, names);

        std::vector<domain::EffectiveAttendanceEvent> events;
        if (schedule_free) {
            events = overlay().schedule_free_day(day_window(result, true), result.work_date, m_scratch);
        } else {
            const std::span<const domain::EffectiveAttendanceEvent> in_window =
                overlay().in(day_window(result, false), m_scratch);
            events.assign(in_window.begin(), in_window.end());
        }
        const bool allow_multiple_breaks = schedule_free || result.schedule->allow_multiple_breaks;
        const domain::AttendanceInterpretation interpretation =
            domain::interpret_attendance_events(std::move(events), m_call.reference, allow_multiple_breaks);

        const std::size_t day_begin = rows.size();
        append_day_cycles(rows,
                          work,
                          interpretation,
                          DayCycleFacts{m_employee_id,
                                        result.work_date,
                                        names.name,
                                        names.code,
                                        schedule.name,
                                        schedule_free ? nullptr : &schedule.active_weekdays,
                                        observed,
                                        schedule_free,
                                        m_call.max_shift_hours,
                                        position},
                          m_call.rules);
        const std::span<AttendanceCycleRow> day_rows(rows.begin() + static_cast<std::ptrdiff_t>(day_begin), rows.end());
        const std::span<CycleWork> day_work(work.begin() + static_cast<std::ptrdiff_t>(day_begin), work.end());
        if (!day_rows.empty()) {
            if (schedule_free) {
                const int workdays = domain::resolve_employee_workdays_per_week(
                    employee && employee->schedule_free_workdays_per_week
                        ? std::optional<std::int64_t>(*employee->schedule_free_workdays_per_week)
                        : std::nullopt,
                    std::clamp(m_call.default_workdays, 1, 7));
                const std::int64_t limit_minutes =
                    std::max<std::int64_t>(m_call.rules.weekly_hours_limit(result.work_date), 0) * 60;
                set_daily_overtime_schedule_free(day_rows,
                                                 day_work,
                                                 result.work_date,
                                                 schedule_free_day_target(limit_minutes, workdays),
                                                 negotiation(domain::week_start(result.work_date)));
            } else {
                const persistence::WorkSchedule& fixed = *result.schedule;
                set_daily_overtime_with_schedule(
                    day_rows,
                    day_work,
                    fixed.apply_overtime
                        ? domain::planned_minutes_for_day(result.work_date, persistence::to_day_schedule(fixed))
                        : 0,
                    fixed.apply_overtime);
            }
        }
        number_day_cycles(day_rows);
    }

    const CallContext& m_call;
    const std::vector<AttendanceResult>& m_results;
    std::span<const std::size_t> m_positions;
    const EmployeeMarkings& m_markings;
    std::int64_t m_employee_id = 0;
    std::map<domain::LocalDate, std::vector<domain::DayAttendance>> m_week_days;
    std::optional<MarkingOverlay> m_overlay;
    std::optional<LeaveRanges> m_leaves;
    std::map<domain::LocalDate, int> m_rest_days;
    std::optional<std::map<std::string, std::string, std::less<>>> m_negotiation_texts;
    std::map<domain::LocalDate, WeeklyNegotiation> m_negotiations;
    std::vector<domain::EffectiveAttendanceEvent> m_scratch;
};

/// The span of markings each employee's days read.
std::map<std::int64_t, domain::EventWindow> cycle_marking_spans(const std::vector<AttendanceResult>& results,
                                   const domain::LocalDate& to_date,
                                   bool informative_only)
{
    // One read of markings and corrections per employee, spanning every day window of the call and, where the rest
    // day is inferred, the whole weeks of its rows.
    std::map<std::int64_t, domain::EventWindow> spans;
    const auto widen = [&](std::int64_t id, const domain::EventWindow& window) {
        auto [it, inserted] = spans.emplace(id, window);
        if (!inserted) {
            it->second.start = std::min(it->second.start, window.start);
            it->second.end = std::max(it->second.end, window.end);
        }
    };
    // The stored mode read once per employee rather than once per day.
    std::unordered_map<const persistence::Employee*, bool> inferring;
    for (const auto& result : results) {
        if (result.work_date > to_date) {
            continue;
        }
        widen(result.employee_id, day_window(result, informative_only || !result.schedule));
        auto [mode, inserted] = inferring.try_emplace(result.employee.get(), false);
        if (inserted) {
            mode->second = infers_rest_day(result.employee.get());
        }
        if (mode->second) {
            widen(result.employee_id, calendar_week_window(domain::week_start(result.work_date)));
        }
    }
    return spans;
}

/// Each employee's markings over its span: the company's call reads every employee's markings at once; a call for
/// one or some employees takes those the caller holds and reads the others. Every window read later lies inside the
/// employee's span, and a window keeps only the markings stored in it with their own corrections, so a held list
/// covering the span gives the same events as the read. `read` keeps the lists read.
std::map<std::int64_t, const EmployeeMarkings*> markings_of_spans(const persistence::RawEventRepository& raw_events,
                                                                  const persistence::AdjustmentRepository& adjustments,
                                                                  const std::map<std::int64_t, domain::EventWindow>& spans,
                                                                  bool whole_company,
                                                                  const HeldMarkings& held,
                                                                  std::map<std::int64_t, EmployeeMarkings>& read)
{
    if (whole_company) {
        read = read_markings_of(raw_events, adjustments, spans);
    }
    std::map<std::int64_t, const EmployeeMarkings*> markings;
    for (const auto& [id, span] : spans) {
        const auto batched = read.find(id);
        const EmployeeMarkings* source = batched != read.end() ? &batched->second : (held ? held(id, span) : nullptr);
        if (source == nullptr) {
            source = &read.emplace(id, read_employee_markings(raw_events, adjustments, id, span)).first->second;
        }
        markings.emplace(id, source);
    }
    return markings;
}

} // namespace

std::vector<AttendanceCycleRow>
ReportService::value_cycles(const domain::LocalDate& from_date,
                            const domain::LocalDate& to_date,
                            std::optional<std::int64_t> employee_id,
                            const std::set<std::int64_t>* among,
                            const std::optional<domain::LocalDateTime>& reference_now,
                            const HeldMarkings& held,
                            const HeldResults& held_results) const
{
    if (to_date < from_date) {
        return {};
    }
    const domain::LocalDate context_start = domain::week_start(from_date);
    // The rest-day inference counts every day of a row's week, also those after `to_date`, so one read covers the
    // weeks whole; the days past `to_date` give no cycles. Everything below is per employee (its weeks, markings,
    // rest day and overtime), so leaving the others out changes none of the rows kept.
    const domain::LocalDate last_day = calendar_week_window(domain::week_start(to_date)).end.date;
    const std::vector<AttendanceResult> results =
        read_day_results(m_results, context_start, last_day, employee_id, among, held_results);

    const CallRules rules(m_settings);
    const domain::LocalDateTime reference = open_cycles_valued_until(to_date, reference_now ? *reference_now : now());
    const CallContext call{rules,
                           *m_observed_sunday,
                           m_negotiations,
                           m_assignments,
                           context_start,
                           last_day,
                           to_date,
                           reference,
                           rules.schedule_informative_only_mode(),
                           rules.max_shift_hours(kMaxShiftHoursFallback),
                           rules.workdays_per_week()};

    const std::map<std::int64_t, domain::EventWindow> spans =
        cycle_marking_spans(results, to_date, call.informative_only);
    std::map<std::int64_t, EmployeeMarkings> read_markings;
    const std::map<std::int64_t, const EmployeeMarkings*> markings = markings_of_spans(
        m_raw_events, m_adjustments, spans, !employee_id && among == nullptr, held, read_markings);

    // Each employee valued on its own, its results kept in the read's order: its rows lie together, and its weeks
    // need no lookup across the company.
    std::vector<std::size_t> by_employee(results.size());
    std::iota(by_employee.begin(), by_employee.end(), std::size_t{0});
    std::stable_sort(by_employee.begin(), by_employee.end(), [&](std::size_t a, std::size_t b) {
        return results[a].employee_id < results[b].employee_id;
    });

    // The rows and their working fields side by side: a row is large, so it is moved as seldom as possible.
    std::vector<AttendanceCycleRow> rows;
    std::vector<CycleWork> work;
    rows.reserve(results.size() + results.size() / 8);
    work.reserve(rows.capacity());
    // The rows of one employee or schedule share its texts: one string each per call instead of a copy per row.
    std::unordered_map<const persistence::Employee*, EmployeeTexts> employee_texts;
    std::unordered_map<const persistence::WorkSchedule*, ScheduleFacts> schedule_facts;
    for (std::size_t begin = 0; begin < by_employee.size();) {
        const std::int64_t id = results[by_employee[begin]].employee_id;
        std::size_t end = begin;
        while (end < by_employee.size() && results[by_employee[end]].employee_id == id) {
            ++end;
        }
        const std::span<const std::size_t> positions(by_employee.data() + begin, end - begin);
        begin = end;
        const auto own = markings.find(id);
        if (own == markings.end()) {
            continue; // no day of the employee is on or before `to_date`
        }
        EmployeeValuation(call, results, positions, *own->second)
            .value(rows, work, employee_texts, schedule_facts);
    }

    keep_in_report_order(rows, work, from_date, to_date);
    return rows;
}

} // namespace velmora::application
