#include "velmora/application/services/valuation/report_service.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/attendance_week.h"
#include "velmora/application/services/valuation/call_rules.h"
#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/attendance_interpretation.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/day_result.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::application {

namespace {

constexpr int kMaxShiftHoursFallback = 16;
constexpr const char* kNoteSeparator = " | ";

domain::LocalDateTime end_of_day(const domain::LocalDate& date)
{
    return domain::make_date_time(date.year, date.month, date.day, 23, 59, 59, 999999);
}

/// Appends a note to a " | "-joined comment unless one of its parts already equals it.
void append_note(std::string& comment, const std::string& note)
{
    if (note.empty()) {
        return;
    }
    if (comment.empty()) {
        comment = note;
        return;
    }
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

/// The working fields of a cycle that never leave the service.
struct CycleWork
{
    std::int64_t weekly_policy_worked_minutes = 0;
    std::string day_note;
};

/// Keeps the rows at the positions `order` names, in that order, and drops the others; each row moves at most
/// twice.
void permute_in_place(std::vector<AttendanceCycleRow>& rows, const std::vector<std::size_t>& order)
{
    // target[i]: where the row now at i goes; rows left out go past the kept ones.
    std::vector<std::size_t> target(rows.size(), rows.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        target[order[k]] = k;
    }
    std::size_t next_dropped = order.size();
    for (auto& place : target) {
        if (place == rows.size()) {
            place = next_dropped++;
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        while (target[i] != i) {
            const std::size_t j = target[i];
            std::swap(rows[i], rows[j]);
            std::swap(target[i], target[j]);
        }
    }
    rows.resize(order.size());
}

/// The markings a day reads: the schedule-free window without schedule fields, else the schedule's window.
domain::EventWindow day_window(const domain::LocalDate& work_date,
                               const std::optional<domain::ScheduleWindowFields>& schedule)
{
    if (!schedule) {
        return domain::build_schedule_free_window(work_date);
    }
    return domain::build_event_window(work_date, *schedule);
}

domain::EventWindow day_window(const persistence::AttendanceResult& result, bool schedule_free)
{
    if (schedule_free) {
        return day_window(result.work_date, std::nullopt);
    }
    const persistence::WorkSchedule& schedule = *result.schedule;
    return day_window(result.work_date,
                      domain::ScheduleWindowFields{
                          schedule.expected_check_in, schedule.expected_check_out, schedule.allow_overnight});
}

void set_daily_overtime_with_schedule(std::span<AttendanceCycleRow> rows,
                                      std::span<CycleWork> work,
                                      const persistence::AttendanceResult& result)
{
    const persistence::WorkSchedule& schedule = *result.schedule;
    if (!schedule.apply_overtime) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].overtime_minutes = 0;
            work[i].weekly_policy_worked_minutes = rows[i].worked_minutes;
        }
        return;
    }
    const std::int64_t planned =
        domain::planned_minutes_for_day(result.work_date, persistence::to_day_schedule(schedule));
    std::int64_t running = 0;
    std::int64_t previous_total = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        running += rows[i].worked_minutes;
        const std::int64_t total = std::max<std::int64_t>(running - planned, 0);
        rows[i].overtime_minutes = std::max<std::int64_t>(total - previous_total, 0);
        previous_total = total;
        work[i].weekly_policy_worked_minutes = rows[i].worked_minutes;
    }
}

} // namespace

ReportService::ReportService(const persistence::AttendanceResultRepository& results,
                             const persistence::RawEventRepository& raw_events,
                             const persistence::AdjustmentRepository& adjustments,
                             const persistence::AssignmentRepository& assignments,
                             const persistence::EmployeeRepository& employees,
                             SettingsService& settings,
                             LeaveRangeLookup leave_ranges,
                             std::shared_ptr<const support::Clock> clock)
    : m_results(results)
    , m_raw_events(raw_events)
    , m_adjustments(adjustments)
    , m_assignments(assignments)
    , m_employees(employees)
    , m_settings(settings)
    , m_negotiations(settings)
    , m_clock(clock ? std::move(clock) : support::active_clock())
    , m_observed_sunday(std::make_unique<ObservedSundayResolver>(
          results, raw_events, adjustments, employees, std::move(leave_ranges), m_clock))
{}

ReportService::~ReportService() = default;

const ObservedSundayResolver& ReportService::observed_sunday_resolver() const
{
    return *m_observed_sunday;
}

domain::LocalDateTime ReportService::now() const
{
    return m_clock->local_now();
}

std::vector<AttendanceCycleRow>
ReportService::get_attendance_cycles(const domain::LocalDate& from_date,
                                     const domain::LocalDate& to_date,
                                     std::optional<std::int64_t> employee_id,
                                     const std::optional<domain::LocalDateTime>& reference_now) const
{
    return value_cycles(from_date, to_date, employee_id, nullptr, reference_now);
}

std::vector<AttendanceCycleRow>
ReportService::get_attendance_cycles_of(const domain::LocalDate& from_date,
                                        const domain::LocalDate& to_date,
                                        const std::set<std::int64_t>& employee_ids,
                                        const std::optional<domain::LocalDateTime>& reference_now,
                                        const HeldMarkings& held,
                                        const HeldResults& held_results) const
{
    if (employee_ids.empty()) {
        return {};
    }
    return value_cycles(from_date, to_date, std::nullopt, &employee_ids, reference_now, held, held_results);
}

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
    // weeks whole; the days past `to_date` give no cycles and are skipped below.
    const domain::EventWindow last_week = calendar_week_window(domain::week_start(to_date));
    // Everything below is per employee (its weeks, markings, rest day and overtime), so leaving the others out
    // changes none of the rows kept.
    const std::vector<persistence::AttendanceResult> results = [&] {
        const std::vector<persistence::AttendanceResult>* company =
            among != nullptr && held_results ? held_results(context_start, last_week.end.date) : nullptr;
        if (company == nullptr) {
            return among != nullptr
                       ? m_results.list_between_of(context_start, last_week.end.date, *among)
                       : m_results.list_day_facts_between(context_start, last_week.end.date, employee_id);
        }
        // The company's rows in the same order as `list_between_of`, which gives the rows of the company read.
        std::vector<persistence::AttendanceResult> rows;
        for (const auto& row : *company) {
            if (among->contains(row.employee_id)) {
                rows.push_back(row);
            }
        }
        return rows;
    }();
    std::map<std::pair<std::int64_t, domain::LocalDate>, std::vector<domain::DayAttendance>> week_days;
    for (const auto& result : results) {
        week_days[{result.employee_id, domain::week_start(result.work_date)}].push_back(
            persistence::to_day_attendance(result));
    }
    const CallRules rules(m_settings);

    const bool informative_only = rules.schedule_informative_only_mode();
    const int max_shift_hours = rules.max_shift_hours(kMaxShiftHoursFallback);
    domain::LocalDateTime reference = reference_now ? *reference_now : now();
    if (reference > end_of_day(to_date)) {
        reference = end_of_day(to_date);
    }

    const auto is_schedule_free = [&](const persistence::AttendanceResult& result) {
        return informative_only || !result.schedule;
    };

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
    for (const auto& result : results) {
        if (result.work_date > to_date) {
            continue;
        }
        widen(result.employee_id, day_window(result, is_schedule_free(result)));
        if (infers_rest_day(result.employee.get())) {
            widen(result.employee_id, calendar_week_window(domain::week_start(result.work_date)));
        }
    }
    // Every window read below lies inside the employee's span, and a window keeps only the markings stored in it
    // with their own corrections, so a held list covering the span gives the same events as the read. The company's
    // call reads every employee's markings at once; a call for one or some employees reads those it is not handed.
    std::map<std::int64_t, EmployeeMarkings> read_markings;
    if (!employee_id && among == nullptr) {
        read_markings = read_markings_of(m_raw_events, m_adjustments, spans);
    }
    std::map<std::int64_t, const EmployeeMarkings*> markings_by_employee;
    for (const auto& [id, span] : spans) {
        const auto batched = read_markings.find(id);
        const EmployeeMarkings* source =
            batched != read_markings.end() ? &batched->second : (held ? held(id, span) : nullptr);
        if (source == nullptr) {
            source = &read_markings.emplace(id, read_employee_markings(m_raw_events, m_adjustments, id, span))
                          .first->second;
        }
        markings_by_employee.emplace(id, source);
    }

    // Each employee's markings laid over once; every day window is cut from it.
    std::unordered_map<std::int64_t, MarkingOverlay> overlays;
    std::vector<domain::EffectiveAttendanceEvent> window_scratch;
    std::vector<domain::MarkingKey> selection_keys;
    std::map<std::pair<std::int64_t, domain::LocalDate>, int> inferred_rest_days;
    // Each employee's leaves read once for every week of the call, not once per week.
    std::unordered_map<std::int64_t, LeaveRanges> leaves_by_employee;
    std::map<std::pair<std::int64_t, domain::LocalDate>, WeeklyNegotiation> negotiations;
    // Each employee's negotiation records read once for all its weeks.
    std::unordered_map<std::int64_t, std::map<std::string, std::string, std::less<>>> negotiation_texts;
    const int default_workdays = rules.workdays_per_week();

    // The rows and their working fields side by side: a row is large, so it is moved as seldom as possible.
    std::vector<AttendanceCycleRow> all_rows;
    std::vector<CycleWork> all_work;
    all_rows.reserve(results.size() + results.size() / 8);
    all_work.reserve(all_rows.capacity());
    // The rows of one employee or schedule share its texts: one string each per call instead of a copy per row.
    struct EmployeeTexts
    {
        domain::SharedText name;
        domain::SharedText code;
        // The stored rest-day mode read once per employee rather than once per day.
        bool fixed_rest_day = false;
        bool inferred_rest_day = true;
    };
    std::unordered_map<const persistence::Employee*, EmployeeTexts> employee_texts;
    struct ScheduleFacts
    {
        domain::SharedText name;
        std::optional<std::vector<int>> active_weekdays;
    };
    std::unordered_map<const persistence::WorkSchedule*, ScheduleFacts> schedule_facts;
    for (const auto& result : results) {
        // The days after `to_date` were read for the rest-day inference only.
        if (result.work_date > to_date) {
            continue;
        }
        const persistence::Employee* employee = result.employee.get();
        const EmployeeTexts& names = [&]() -> const EmployeeTexts& {
            auto [it, inserted] = employee_texts.try_emplace(employee);
            if (inserted) {
                if (employee != nullptr) {
                    it->second.name = domain::SharedText(employee->full_name);
                    it->second.code = domain::SharedText(employee->employee_id);
                }
                it->second.fixed_rest_day = rest_day_mode(employee) == "fixed";
                it->second.inferred_rest_day = infers_rest_day(employee);
            }
            return it->second;
        }();
        const ScheduleFacts& schedule_of_day = [&]() -> const ScheduleFacts& {
            auto [it, inserted] = schedule_facts.try_emplace(result.schedule.get());
            if (inserted && result.schedule) {
                it->second.name = domain::SharedText(result.schedule->name);
                it->second.active_weekdays =
                    domain::parse_active_weekdays(std::optional<std::string>(result.schedule->active_weekdays_json));
            }
            return it->second;
        }();
        const int workdays = domain::resolve_employee_workdays_per_week(
            employee && employee->schedule_free_workdays_per_week
                ? std::optional<std::int64_t>(*employee->schedule_free_workdays_per_week)
                : std::nullopt,
            std::clamp(default_workdays, 1, 7));
        const bool schedule_free = is_schedule_free(result);
        const domain::LocalDate monday = domain::week_start(result.work_date);

        int observed_weekday = 6;
        if (names.fixed_rest_day) {
            observed_weekday = domain::fixed_observed_sunday_weekday(employee->observed_sunday_fixed_weekday);
        } else if (names.inferred_rest_day) {
            const auto key = std::make_pair(result.employee_id, monday);
            auto it = inferred_rest_days.find(key);
            if (it == inferred_rest_days.end()) {
                auto leaves = leaves_by_employee.find(result.employee_id);
                if (leaves == leaves_by_employee.end()) {
                    leaves = leaves_by_employee
                                 .emplace(result.employee_id,
                                          m_observed_sunday->leave_ranges(
                                              result.employee_id, context_start, last_week.end.date))
                                 .first;
                }
                it = inferred_rest_days
                         .emplace(key,
                                  m_observed_sunday->infer_dynamic_from(result.employee_id,
                                                                        result.work_date,
                                                                        week_days.at(key),
                                                                        *markings_by_employee.at(result.employee_id),
                                                                        employee,
                                                                        &leaves->second))
                         .first;
            }
            observed_weekday = it->second;
        } else {
            const auto assignment = m_assignments.get_active_assignment_for_date(result.employee_id, result.work_date);
            observed_weekday =
                assignment ? domain::fixed_observed_sunday_weekday(assignment->observed_sunday_weekday) : 6;
        }

        static const std::optional<std::vector<int>> no_weekdays;
        const std::optional<std::vector<int>>& active_weekdays =
            schedule_free ? no_weekdays : schedule_of_day.active_weekdays;

        const domain::EventWindow window = day_window(result, schedule_free);
        auto overlay = overlays.find(result.employee_id);
        if (overlay == overlays.end()) {
            overlay = overlays.try_emplace(result.employee_id, *markings_by_employee.at(result.employee_id)).first;
        }
        const std::span<const domain::EffectiveAttendanceEvent> in_window = overlay->second.in(window, window_scratch);
        std::vector<domain::EffectiveAttendanceEvent> events =
            schedule_free ? select_schedule_free_day(in_window, result.work_date, selection_keys)
                          : std::vector<domain::EffectiveAttendanceEvent>(in_window.begin(), in_window.end());
        const bool allow_multiple_breaks = schedule_free || result.schedule->allow_multiple_breaks;
        const domain::AttendanceInterpretation interpretation =
            domain::interpret_attendance_events(std::move(events), reference, allow_multiple_breaks);

        // The day's rows are built in place at the end of the call's rows: a row is large, so it is never moved
        // from a list of the day.
        const std::size_t day_begin = all_rows.size();
        for (const auto& cycle : interpretation.cycles) {
            AttendanceCycleRow& row = all_rows.emplace_back();
            all_work.emplace_back();
            row.employee_id = result.employee_id;
            row.employee_name = names.name;
            row.employee_code = names.code;
            row.work_date = result.work_date;
            row.schedule_name = schedule_of_day.name;
            row.check_in = cycle.check_in;
            row.check_out = cycle.check_out;
            row.status = std::string(domain::to_text(cycle.status));
            for (const auto& issue : cycle.issues) {
                row.issues.push_back(issue.code);
            }
            row.worked_minutes = cycle.worked_minutes();
            row.break_minutes = cycle.break_minutes();
            row.open_shift_over_threshold =
                cycle.check_in && !cycle.check_out && cycle.evaluation_end &&
                *cycle.evaluation_end > domain::add_seconds(*cycle.check_in, std::max(1, max_shift_hours) * 3600LL);
            // The work time cut into its pieces right away: the day's overtime reads only the worked minutes.
            row.segments.reserve(2 * cycle.work_intervals.size() + 1);
            for (const auto& interval : cycle.work_intervals) {
                if (interval.end > interval.start) {
                    domain::append_split_segments(row.segments,
                                                  interval.start,
                                                  interval.end,
                                                  active_weekdays,
                                                  observed_weekday,
                                                  schedule_free,
                                                  rules);
                }
            }
        }
        const std::span<AttendanceCycleRow> day_rows(all_rows.begin() + static_cast<std::ptrdiff_t>(day_begin),
                                                     all_rows.end());
        const std::span<CycleWork> day_work(all_work.begin() + static_cast<std::ptrdiff_t>(day_begin),
                                            all_work.end());

        if (!day_rows.empty()) {
            if (schedule_free) {
                const std::int64_t limit_minutes =
                    std::max<std::int64_t>(rules.weekly_hours_limit(result.work_date), 0) * 60;
                // Minutes derived by a division round halves to the even neighbour.
                std::int64_t target_default = 0;
                if (limit_minutes > 0) {
                    const std::int64_t divisor = std::max(workdays, 1);
                    const std::int64_t quotient = limit_minutes / divisor;
                    const std::int64_t remainder = limit_minutes % divisor;
                    target_default = quotient;
                    if (remainder * 2 > divisor || (remainder * 2 == divisor && quotient % 2 == 1)) {
                        target_default = quotient + 1;
                    }
                }
                const auto negotiation_key = std::make_pair(day_rows.front().employee_id, monday);
                auto negotiation = negotiations.find(negotiation_key);
                if (negotiation == negotiations.end()) {
                    auto texts = negotiation_texts.find(negotiation_key.first);
                    if (texts == negotiation_texts.end()) {
                        texts = negotiation_texts
                                    .emplace(negotiation_key.first,
                                             m_negotiations.load_record_texts(negotiation_key.first))
                                    .first;
                    }
                    negotiation = negotiations
                                      .emplace(negotiation_key,
                                               OvertimeNegotiationRecords::weekly_dashboard_negotiation(
                                                   texts->second, negotiation_key.first, monday))
                                      .first;
                }
                const auto custom = negotiation->second.custom_daily_plan_minutes.find(result.work_date);
                const auto accepted = negotiation->second.accepted_daily_extra_minutes.find(result.work_date);
                const bool has_custom = custom != negotiation->second.custom_daily_plan_minutes.end();
                const bool has_accepted = accepted != negotiation->second.accepted_daily_extra_minutes.end();
                const std::int64_t target = std::max<std::int64_t>(has_custom ? custom->second : target_default, 0);
                std::int64_t worked = 0;
                for (const auto& row : day_rows) {
                    worked += row.worked_minutes;
                }
                const std::int64_t extra = std::max<std::int64_t>(worked - target, 0);
                const std::int64_t overtime =
                    has_accepted ? std::min(std::max<std::int64_t>(accepted->second, 0), extra) : extra;

                std::string note;
                if (has_custom && target != target_default) {
                    note = "Dashboard: meta diaria ajustada a " + domain::row_minutes_text(target) + ".";
                }
                if (has_accepted) {
                    if (!note.empty()) {
                        note += " ";
                    }
                    note += "Dashboard: se aceptaron " + domain::row_minutes_text(overtime) + " de extra del dia.";
                }
                std::int64_t left = overtime;
                for (auto it = day_rows.rbegin(); it != day_rows.rend(); ++it) {
                    const std::int64_t share = std::min(it->worked_minutes, left);
                    it->overtime_minutes = share;
                    left -= share;
                }
                for (std::size_t i = 0; i < day_rows.size(); ++i) {
                    const AttendanceCycleRow& row = day_rows[i];
                    day_work[i].weekly_policy_worked_minutes =
                        has_accepted ? row.worked_minutes - row.overtime_minutes : row.worked_minutes;
                    day_work[i].day_note = note;
                }
            } else {
                set_daily_overtime_with_schedule(day_rows, day_work, result);
            }
        }

        int number = 0;
        for (AttendanceCycleRow& row : day_rows) {
            row.cycle = ++number;
            row.worked_display = domain::MinutesText(row.worked_minutes);
            row.break_display = domain::MinutesText(row.break_minutes);
            row.overtime_display = domain::MinutesText(row.overtime_minutes);
        }
    }

    // Weekly overtime: one running count per employee and Monday-to-Sunday week, each cycle against the limit of
    // its own date.
    std::map<std::pair<std::int64_t, domain::LocalDate>, std::vector<std::size_t>> weeks;
    for (std::size_t i = 0; i < all_rows.size(); ++i) {
        const AttendanceCycleRow& row = all_rows[i];
        weeks[{row.employee_id, domain::week_start(cycle_anchor(row).date)}].push_back(i);
    }
    for (auto& [key, members] : weeks) {
        std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
            return cycle_anchor(all_rows[a]) < cycle_anchor(all_rows[b]);
        });
        std::int64_t accumulated = 0;
        std::vector<std::string> notes;
        for (const std::size_t index : members) {
            const CycleWork& working = all_work[index];
            AttendanceCycleRow& row = all_rows[index];
            const domain::LocalDate date = cycle_anchor(row).date;
            const std::int64_t limit = std::max<std::int64_t>(rules.weekly_hours_limit(date), 0) * 60;
            const std::int64_t counted = std::max<std::int64_t>(working.weekly_policy_worked_minutes, 0);
            const std::int64_t room = std::max<std::int64_t>(limit - accumulated, 0);
            row.weekly_overtime_minutes = std::max<std::int64_t>(counted - room, 0);
            accumulated += counted;
            row.weekly_limit_minutes = limit;
            row.weekly_worked_accumulated_minutes = accumulated;
            row.weekly_remaining_minutes = std::max<std::int64_t>(limit - accumulated, 0);
            row.weekly_overtime_display = domain::MinutesText(row.weekly_overtime_minutes);
            row.weekly_remaining_display = domain::MinutesText(row.weekly_remaining_minutes);
            if (!working.day_note.empty() && std::find(notes.begin(), notes.end(), working.day_note) == notes.end()) {
                notes.push_back(working.day_note);
            }
        }
        std::string week_note;
        for (const auto& note : notes) {
            week_note += (week_note.empty() ? "" : kNoteSeparator) + note;
        }
        for (const std::size_t index : members) {
            const CycleWork& working = all_work[index];
            AttendanceCycleRow& row = all_rows[index];
            if (!week_note.empty() &&
                (row.overtime_minutes > 0 || row.weekly_overtime_minutes > 0 || !working.day_note.empty())) {
                append_note(row.negotiation_comment, week_note);
            }
            application::apply_surcharge_breakdown(row, cycle_anchor(row).date, rules);
        }
    }

    // Sorted through their positions, then put in that order in place: sorting the rows themselves would move each
    // one many times, and a second vector would double the peak memory.
    std::vector<std::size_t> order;
    order.reserve(all_rows.size());
    for (std::size_t i = 0; i < all_rows.size(); ++i) {
        if (all_rows[i].work_date >= from_date && all_rows[i].work_date <= to_date) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        const AttendanceCycleRow& a = all_rows[left];
        const AttendanceCycleRow& b = all_rows[right];
        if (a.work_date != b.work_date) {
            return a.work_date > b.work_date;
        }
        if (a.employee_name != b.employee_name) {
            return a.employee_name < b.employee_name;
        }
        return a.cycle < b.cycle;
    });
    permute_in_place(all_rows, order);
    return all_rows;
}

} // namespace velmora::application
