/*
 * Loads the markings and applied corrections of many employees in bulk, then answers from memory
 * how long someone worked, which weekday is their rest day and which shifts are still open. Rows
 * pass from the repositories through read_adjustments, which fetches their corrections, into
 * group_by_employee, which builds one time-ordered list per employee. SpanMarkings does this once
 * in its constructor and is read-only afterwards. OpenShiftProbe runs the same two helpers on
 * corrected markings and takes uncorrected times from a held SpanMarkings where it can, else from
 * the repository. Corrections must be read before grouping, because grouping empties the lists it
 * gets.
 */
#include "velmora/application/services/dashboard/dashboard_marking_source.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "velmora/domain/attendance_interpretation.h"
#include "velmora/domain/observed_sunday.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/dashboard_read_repository.h"

namespace velmora::application {

namespace {

// Steps back in blocks of 86400 seconds, so the time of day is kept: 2 days before the 10th at
// 08:00 is the 8th at 08:00. The cast comes before the multiplication so that the product is
// computed in 64 bits.
domain::LocalDateTime days_before(const domain::LocalDateTime& moment, int days)
{
    return domain::add_seconds(moment, -static_cast<std::int64_t>(days) * 86400);
}

// Collects the stored ids of all given lists and decodes their applied corrections in one go. The
// lists are left untouched, so they can still be grouped afterwards.
std::vector<domain::ApprovedEventAdjustment>
read_adjustments(const persistence::AdjustmentRepository& adjustments,
                 std::initializer_list<const std::vector<persistence::MarkingRow>*> lists)
{
    std::vector<std::int64_t> ids;
    for (const auto* markings : lists) {
        for (const auto& marking : *markings) {
            // Stand-ins for older markings carry negative ids and have no corrections.
            if (marking.id > 0) {
                ids.push_back(marking.id);
            }
        }
    }
    // Without a stored marking there is nothing to look up, so the repository is not asked.
    if (ids.empty()) {
        return {};
    }
    return domain::decode_approved_event_adjustments(
        persistence::to_event_adjustment_rows(adjustments.list_applied_for_event_ids(ids)));
}

/// Groups markings and their corrections by employee, each list in the order of the given lists; the corrections
/// keep the order they were given in.
std::map<std::int64_t, EmployeeMarkings>
group_by_employee(std::initializer_list<std::vector<persistence::MarkingRow>*> lists,
                  const std::vector<domain::ApprovedEventAdjustment>& fixes)
{
    // Hash lookups: a span holds tens of thousands of markings of a thousand employees.
    std::unordered_set<std::int64_t> targets;
    // Few markings are corrected, so knowing the targets up front keeps the owner map down to
    // those instead of an entry for each marking.
    for (const auto& fix : fixes) {
        targets.insert(fix.target_event_id);
    }
    std::unordered_map<std::int64_t, std::int64_t> owner;
    std::map<std::int64_t, EmployeeMarkings> out;
    // Each employee's list is sized once, so no row moves while the lists grow.
    std::unordered_map<std::int64_t, std::size_t> counts;
    for (const auto* markings : lists) {
        for (const auto& marking : *markings) {
            ++counts[marking.employee_id];
        }
    }
    // Pointers into `out` stay valid while further employees are added, because a std::map does
    // not move its values on insertion. They spare a tree lookup per marking.
    std::unordered_map<std::int64_t, EmployeeMarkings*> list_of;
    for (const auto& [employee_id, count] : counts) {
        EmployeeMarkings& own = out[employee_id];
        own.markings.reserve(count);
        list_of.emplace(employee_id, &own);
    }
    for (auto* markings : lists) {
        for (auto& marking : *markings) {
            if (marking.id > 0 && targets.contains(marking.id)) {
                owner[marking.id] = marking.employee_id;
            }
            // The row is moved, not copied, so its id and employee must be read before this push.
            // `at` cannot miss, since the counting pass above saw the same rows.
            list_of.at(marking.employee_id)->markings.push_back(std::move(marking));
        }
        // What remains are moved-from rows; clearing them keeps the caller from reading them by
        // mistake. The caller's list is empty from here on.
        markings->clear();
    }
    // A correction names its marking but not the employee, so the owner map supplies it. A
    // correction whose marking is in none of the lists is dropped.
    for (const auto& fix : fixes) {
        const auto found = owner.find(fix.target_event_id);
        if (found != owner.end()) {
            out[found->second].adjustments.push_back(fix);
        }
    }
    const auto earlier = [](const persistence::MarkingRow& a, const persistence::MarkingRow& b) {
        return std::tie(a.event_time, a.id) < std::tie(b.event_time, b.id);
    };
    for (auto& [id, source] : out) {
        // Most lists arrive in order already; sorting them would only move rows.
        if (!std::is_sorted(source.markings.begin(), source.markings.end(), earlier)) {
            std::stable_sort(source.markings.begin(), source.markings.end(), earlier);
        }
    }
    return out;
}

// Builds a marking that exists in memory only and carries just what ordering and interpretation by
// type need; the remaining fields keep their defaults. The caller supplies a negative id, which
// read_adjustments and group_by_employee take as "no corrections".
persistence::MarkingRow
stand_in(std::int64_t id, std::int64_t employee_id, const domain::LocalDateTime& time, domain::EventType type)
{
    persistence::MarkingRow marking;
    marking.id = id;
    marking.employee_id = employee_id;
    marking.event_time = time;
    marking.event_type = type;
    return marking;
}

} // namespace

// A result without a schedule has no expected times to build from, so it gets the same window as a
// schedule-free day.
domain::EventWindow result_window(const persistence::AttendanceResult& result, bool schedule_free)
{
    if (schedule_free || !result.schedule) {
        return domain::build_schedule_free_window(result.work_date);
    }
    return domain::build_event_window(result.work_date,
                                      domain::ScheduleWindowFields{result.schedule->expected_check_in,
                                                                   result.schedule->expected_check_out,
                                                                   result.schedule->allow_overnight});
}

// Takes the effective markings of the result's window, drops those after `reference`, and has the
// rest interpreted as of that moment. With a reference of 12:00, a check-out at 17:00 is ignored
// and the shift is evaluated as it stood at noon.
std::int64_t worked_minutes_from(const EmployeeMarkings& source,
                                 const persistence::AttendanceResult& result,
                                 bool schedule_free,
                                 const domain::LocalDateTime& reference)
{
    std::vector<domain::EffectiveAttendanceEvent> events =
        effective_markings_in(source, result_window(result, schedule_free));
    std::erase_if(events, [&](const domain::EffectiveAttendanceEvent& event) { return event.event_time > reference; });
    // A schedule-free window can also hold markings of neighbouring days, so the ones belonging to
    // the work date are picked out. This follows the cut at `reference`, so later markings have no
    // say in the choice.
    if (schedule_free) {
        events = domain::select_schedule_free_events_for_day(events, result.work_date);
    }
    const bool allow_multiple_breaks = schedule_free || result.schedule->allow_multiple_breaks;
    return domain::interpret_attendance_events(std::move(events), reference, allow_multiple_breaks).worked_minutes();
}

SpanMarkings::SpanMarkings(const persistence::AdjustmentRepository& adjustments,
                           const persistence::DashboardReadRepository& reads,
                           const domain::EventWindow& span,
                           const std::set<std::int64_t>* with_history)
    : m_span(span)
    , m_history_start(days_before(span.start, domain::SCHEDULE_FREE_LINK_HORIZON_DAYS))
{
    // An unset member means everyone has history, while an empty set means nobody has. It must be
    // filled before the first has_history call below.
    if (with_history != nullptr) {
        m_with_history = *with_history;
    }
    std::vector<persistence::MarkingRow> in_span = reads.list_markings_between(span.start, span.end);
    // Older history only decides whether a shift was carried open into a schedule-free day: the latest check-in and
    // check-out before the span stand for it, and corrected markings are read whole since a correction may move
    // them. A window of a day inside the span keeps only the markings stored in it, so the others need none of it.
    const domain::LocalDateTime history_end = domain::add_micros(span.start, -1);
    // The history ends one microsecond before the span, so no marking is read both as older and as
    // in the span: for a span starting at 00:00 it ends at 23:59:59.999999 of the day before.
    const domain::LocalDateTime& history_start = m_history_start;
    std::vector<persistence::MarkingRow> older = reads.list_corrected_markings_between(history_start, history_end);
    std::erase_if(older, [this](const persistence::MarkingRow& marking) { return !has_history(marking.employee_id); });
    // Holds one entry per marking, so an employee can appear many times; employees without a
    // marking in the span are not asked about.
    std::vector<std::int64_t> employees;
    employees.reserve(in_span.size());
    for (const auto& marking : in_span) {
        if (has_history(marking.employee_id)) {
            employees.push_back(marking.employee_id);
        }
    }
    // Decremented before each use, so the ids run -1, -2, -3 and are unique within this object. An
    // employee with both times might get -1 for the check-in and -2 for the check-out.
    std::int64_t next_stand_in = 0;
    for (const auto& [employee_id, times] :
         reads.latest_uncorrected_check_times(employees, history_start, history_end)) {
        if (times.last_check_in) {
            older.push_back(stand_in(--next_stand_in, employee_id, *times.last_check_in, domain::EventType::CHECK_IN));
        }
        if (times.last_check_out) {
            older.push_back(
                stand_in(--next_stand_in, employee_id, *times.last_check_out, domain::EventType::CHECK_OUT));
        }
    }
    // Only corrected markings have corrections: naming the span's few reads them in a query or two instead of one
    // query per 500 markings of the span.
    const std::vector<persistence::MarkingRow> corrected_in_span =
        reads.list_corrected_markings_between(span.start, span.end);
    // The rows of `corrected_in_span` serve for their ids alone; the same markings are already in
    // `in_span` and must not be grouped a second time.
    const std::vector<domain::ApprovedEventAdjustment> fixes =
        read_adjustments(adjustments, {&older, &corrected_in_span});
    // Both lists are empty after this call.
    m_by_employee = group_by_employee({&older, &in_span}, fixes);
}

bool SpanMarkings::covers(const persistence::AttendanceResult& result,
                          bool schedule_free,
                          const domain::LocalDateTime& reference) const
{
    const domain::EventWindow window = result_window(result, schedule_free);
    const domain::LocalDateTime first_needed = schedule_free ? domain::at_midnight(result.work_date) : window.start;
    return first_needed >= m_span.start && std::min(window.end, reference) <= m_span.end &&
           (!schedule_free || has_history(result.employee_id));
}

bool SpanMarkings::has_history(std::int64_t employee_id) const
{
    return !m_with_history || m_with_history->contains(employee_id);
}

// The reference points into this object, either to the employee's entry or to the shared empty
// one, so it must not outlive it.
const EmployeeMarkings& SpanMarkings::of(std::int64_t employee_id) const
{
    const auto found = m_by_employee.find(employee_id);
    return found == m_by_employee.end() ? m_empty : found->second;
}

std::vector<domain::EffectiveAttendanceEvent> SpanMarkings::effective_in(const domain::EventWindow& window) const
{
    // Corrections apply marking by marking, so each employee's list gives the same events as the whole company's.
    std::vector<domain::EffectiveAttendanceEvent> events;
    for (const auto& [employee_id, source] : m_by_employee) {
        auto own = effective_markings_in(source, window);
        events.insert(events.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    return events;
}

// The pointer refers to a row held by this object and is valid as long as the object lives.
const persistence::MarkingRow* SpanMarkings::find(std::int64_t employee_id, std::int64_t marking_id) const
{
    const auto& markings = of(employee_id).markings;
    const auto found = std::find_if(
        markings.begin(), markings.end(), [&](const persistence::MarkingRow& marking) { return marking.id == marking_id; });
    return found == markings.end() ? nullptr : &*found;
}

std::optional<persistence::UncorrectedCheckTimes> SpanMarkings::latest_uncorrected_checks(
    std::int64_t employee_id, const domain::LocalDateTime& since, const domain::LocalDateTime& moment) const
{
    // Every marking stored from the history's start to the span's end was read (those before the span by their
    // stand-ins: the latest uncorrected check-in and check-out, and every corrected marking).
    if (moment < m_span.start || moment > m_span.end || since > m_history_start) {
        return std::nullopt;
    }
    const EmployeeMarkings& source = of(employee_id);
    // Corrected and voided markings are skipped because their stored time no longer counts;
    // OpenShiftProbe adds them back at their effective times.
    std::set<std::int64_t> corrected;
    for (const auto& fix : source.adjustments) {
        corrected.insert(fix.target_event_id);
    }
    persistence::UncorrectedCheckTimes times;
    for (const auto& marking : source.markings) {
        if (marking.event_time > moment || corrected.contains(marking.id)) {
            continue;
        }
        if (marking.event_type == domain::EventType::CHECK_IN) {
            // An empty optional compares less than any time, so the first check-in found replaces
            // it without a special case.
            times.last_check_in = std::max(times.last_check_in, std::optional(marking.event_time));
        } else if (marking.event_type == domain::EventType::CHECK_OUT) {
            times.last_check_out = std::max(times.last_check_out, std::optional(marking.event_time));
        }
    }
    if (!times.last_check_in) {
        return std::nullopt;
    }
    return times;
}

// Gathers the weekdays worked, from day results and from markings, and those that cannot be the
// rest day, then leaves the choice to the domain rule. Days after `evaluation_end` do not count as
// worked through a marking.
int infer_rest_weekday(const std::vector<domain::DayAttendance>& week_days,
                       const EmployeeMarkings& markings,
                       const persistence::Employee* employee,
                       const domain::LocalDate& week_start,
                       const domain::LocalDate& evaluation_end,
                       const std::optional<std::set<int>>& excluded)
{
    const domain::LocalDate week_end = domain::add_days(week_start, 6);
    std::set<int> worked = domain::collect_worked_weekdays_from_rows(week_days, week_start, week_end, evaluation_end);
    // A voided marking is no attendance, and a corrected one counts on the day it was corrected to.
    const domain::EventWindow week{
        domain::at_midnight(week_start),
        domain::clamp_to_calendar(domain::add_micros(domain::at_midnight(domain::add_days(week_end, 1)), -1))};
    // The whole week is read and the effective date filtered afterwards, since a correction may
    // move a marking to an earlier day: stored on Friday and corrected to Wednesday, it counts for
    // an evaluation through Thursday.
    for (const auto& marking : effective_markings_in(markings, week)) {
        if (marking.event_time.date >= week_start && marking.event_time.date <= evaluation_end) {
            worked.insert(domain::weekday(marking.event_time.date));
        }
    }
    std::set<int> not_candidates;
    // A given set replaces the contract check even when it is empty. With neither a set nor an
    // employee, no weekday is excluded.
    if (excluded) {
        not_candidates = *excluded;
    } else if (employee) {
        for (domain::LocalDate d = week_start; d <= evaluation_end; d = domain::add_days(d, 1)) {
            if (!domain::is_contract_active(d, employee->employment_starts_on, employee->employment_ends_on)) {
                not_candidates.insert(domain::weekday(d));
            }
        }
    }
    // The third argument tells whether the week is complete: for a week from the 1st to the 7th it
    // is true from the 7th on and false on the 6th.
    return domain::infer_dynamic_observed_sunday_weekday(
        worked, domain::weekday(evaluation_end), evaluation_end >= week_end, not_candidates);
}

// Keeps references to both repositories, so they must outlive the probe.
OpenShiftProbe::OpenShiftProbe(const persistence::AdjustmentRepository& adjustments,
                               const persistence::DashboardReadRepository& reads)
    : m_adjustments(adjustments)
    , m_reads(reads)
{}

// Compares, per employee and moment, the latest check-in with the latest check-out, each being the
// later of the uncorrected time and the effective times of corrected markings. Asking the same
// question twice is harmless, as the result is a set.
std::set<OpenShiftProbe::Question> OpenShiftProbe::open_shifts(const std::vector<Question>& questions,
                                                               const SpanMarkings* held) const
{
    std::set<Question> open;
    if (questions.empty()) {
        return open;
    }
    // The map is ordered by moment, so its first and last keys bound the one read of corrected
    // markings that serves all moments. The early return above guarantees that both keys exist.
    std::map<domain::LocalDateTime, std::vector<std::int64_t>> by_moment;
    for (const auto& [employee_id, moment] : questions) {
        by_moment[moment].push_back(employee_id);
    }
    const domain::LocalDateTime earliest = days_before(by_moment.begin()->first, kOpenShiftLookbackDays);
    const domain::LocalDateTime latest = by_moment.rbegin()->first;
    std::vector<persistence::MarkingRow> corrected = m_reads.list_corrected_markings_between(earliest, latest);
    const std::vector<domain::ApprovedEventAdjustment> fixes = read_adjustments(m_adjustments, {&corrected});
    const std::map<std::int64_t, EmployeeMarkings> corrected_by_employee = group_by_employee({&corrected}, fixes);

    for (const auto& [moment, employees] : by_moment) {
        // The corrected markings were read for the whole range of moments, so each moment needs
        // its own window to leave out those stored outside its lookback.
        const domain::EventWindow window{days_before(moment, kOpenShiftLookbackDays), moment};
        std::map<std::int64_t, persistence::UncorrectedCheckTimes> latest_checks;
        std::vector<std::int64_t> unanswered;
        for (const std::int64_t employee_id : employees) {
            const auto known =
                held ? held->latest_uncorrected_checks(employee_id, window.start, moment) : std::nullopt;
            if (known) {
                latest_checks.emplace(employee_id, *known);
            } else {
                unanswered.push_back(employee_id);
            }
        }
        // Merging keeps entries already present, and the employees asked for here are those `held`
        // could not answer, so no known answer is replaced.
        latest_checks.merge(m_reads.latest_uncorrected_check_times(unanswered, window.start, window.end));
        for (const std::int64_t employee_id : employees) {
            std::optional<domain::LocalDateTime> last_in;
            std::optional<domain::LocalDateTime> last_out;
            const auto found = latest_checks.find(employee_id);
            if (found != latest_checks.end()) {
                last_in = found->second.last_check_in;
                last_out = found->second.last_check_out;
            }
            const auto fixed = corrected_by_employee.find(employee_id);
            if (fixed != corrected_by_employee.end()) {
                // Voided markings are already left out here, and corrected ones carry their new
                // time, which may be later or earlier than the uncorrected one found above.
                for (const auto& event : effective_markings_in(fixed->second, window)) {
                    if (event.event_type == domain::EventType::CHECK_IN) {
                        last_in = std::max(last_in, std::optional(event.event_time));
                    } else if (event.event_type == domain::EventType::CHECK_OUT) {
                        last_out = std::max(last_out, std::optional(event.event_time));
                    }
                }
            }
            // A check-in without any check-out is open; equal times count as closed. In at 08:00
            // after an out at 17:00 the day before is open, while in at 08:00 and out at 08:00 is
            // not.
            if (last_in && (!last_out || *last_in > *last_out)) {
                open.emplace(employee_id, moment);
            }
        }
    }
    return open;
}

} // namespace velmora::application
