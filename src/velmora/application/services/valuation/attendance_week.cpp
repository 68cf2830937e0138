/*
 * Cuts an employee's raw markings, with approved corrections and voids laid over them, into the
 * windows of weeks and days, and infers from the result which weekday is the week's rest day.
 * Markings and corrections are read for one employee or for many at once, and both reads fill the
 * same EmployeeMarkings. From there either effective_markings_in lays the corrections over one
 * window, or a MarkingOverlay does so once and serves many windows from its sorted events.
 * Throughout, a marking belongs to a window by its stored time, even when a correction moved it
 * elsewhere. ObservedSundayResolver joins the week's effective markings with day results, contract
 * limits and leave, and its inference methods form a chain that can be entered at the point
 * matching what the caller has already read.
 */
#include "velmora/application/services/valuation/attendance_week.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/observed_sunday.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::application {

EmployeeMarkings read_employee_markings(const persistence::RawEventRepository& raw_events,
                                        const persistence::AdjustmentRepository& adjustments,
                                        std::int64_t employee_id,
                                        const domain::EventWindow& span)
{
    EmployeeMarkings out;
    out.markings = raw_events.list_rows_for_employee_between(employee_id, span.start, span.end);
    // Without markings there is nothing to correct, so the second query is spared.
    if (out.markings.empty()) {
        return out;
    }
    // The corrections of exactly those markings, named by the same span rather than by an id list.
    out.adjustments = domain::decode_approved_event_adjustments(persistence::to_event_adjustment_rows(
        adjustments.list_applied_for_employee_between(employee_id, span.start, span.end)));
    return out;
}

// Works in three passes: the union of the spans is built, the markings are handed to their
// employees, and the corrections are then sorted out by the marking they target. The corrections
// are read before the markings but decoded after them, because only a handed-out marking tells
// whose correction it is.
std::map<std::int64_t, EmployeeMarkings> read_markings_of(const persistence::RawEventRepository& raw_events,
                                                          const persistence::AdjustmentRepository& adjustments,
                                                          const std::map<std::int64_t, domain::EventWindow>& spans)
{
    std::map<std::int64_t, EmployeeMarkings> out;
    if (spans.empty()) {
        return out;
    }
    // Each employee's span and list found by a hash instead of a tree walk per employee.
    struct Owner
    {
        // Both pointers lead into std::map nodes, of `spans` and of the result, which stay in
        // place while further entries are added.
        const domain::EventWindow* span = nullptr;
        EmployeeMarkings* markings = nullptr;
    };
    std::unordered_map<std::int64_t, Owner> owners;
    owners.reserve(spans.size());
    std::vector<std::int64_t> ids;
    ids.reserve(spans.size());
    // Starts from a real span so that the min and max below need no sentinel. With spans 1st to
    // 7th and 5th to 12th the union is 1st to 12th, and the surplus rows are dropped per employee
    // later.
    domain::EventWindow all = spans.begin()->second;
    for (const auto& [id, span] : spans) {
        all.start = std::min(all.start, span.start);
        all.end = std::max(all.end, span.end);
        // The entry is created here even if no marking ever arrives, so each requested employee is
        // present in the result with empty lists.
        owners.emplace(id, Owner{&span, &out.emplace(id, EmployeeMarkings{}).first->second});
        ids.push_back(id);
    }
    // The few corrections first: while the markings are handed out, each corrected marking names its employee.
    std::vector<persistence::Adjustment> applied = adjustments.list_applied_between(all.start, all.end);
    // Stands for a corrected marking that no employee has kept, either because it was not
    // delivered or because it lies outside its employee's own span.
    constexpr std::int64_t kNoOwner = -1;
    std::unordered_map<std::int64_t, std::int64_t> owner_of_corrected;
    for (const auto& correction : applied) {
        if (correction.target_raw_event_id) {
            owner_of_corrected.emplace(*correction.target_raw_event_id, kNoOwner);
        }
    }
    // Each employee's list comes whole, in time then id order, and keeps the markings inside its own span.
    raw_events.take_rows_of_employees_between(
        ids, all.start, all.end, [&](std::vector<persistence::MarkingRow>&& rows) {
            // The employee is taken from the first row before anything is filtered, so a delivered
            // list must hold at least one row, and its employee must be one of `ids` or `at`
            // throws.
            const Owner& owner = owners.at(rows.front().employee_id);
            // Both ends of the span are inclusive. This has to run before the search for corrected
            // markings below: a marking removed here keeps kNoOwner, and its corrections are then
            // dropped with it.
            std::erase_if(rows, [&](const persistence::MarkingRow& marking) {
                return marking.event_time < owner.span->start || marking.event_time > owner.span->end;
            });
            if (!owner_of_corrected.empty()) {
                for (const auto& marking : rows) {
                    const auto corrected = owner_of_corrected.find(marking.id);
                    if (corrected != owner_of_corrected.end()) {
                        corrected->second = marking.employee_id;
                    }
                }
            }
            // Assigns rather than appends, which relies on an employee's rows arriving in a single
            // list.
            owner.markings->markings = std::move(rows);
        });
    // Corrections in approval order, each kept for the employee of the marking it corrects.
    std::unordered_map<std::int64_t, std::vector<persistence::Adjustment>> corrections;
    for (auto& correction : applied) {
        if (!correction.target_raw_event_id) {
            continue;
        }
        // The lookup cannot fail, since each target id was entered in the first loop over
        // `applied`.
        const std::int64_t owner = owner_of_corrected.at(*correction.target_raw_event_id);
        if (owner != kNoOwner) {
            corrections[owner].push_back(std::move(correction));
        }
    }
    // Decoded per employee only after all have been gathered, so that several corrections of one
    // marking keep their order when they are laid over it.
    for (const auto& [id, rows] : corrections) {
        out[id].adjustments =
            domain::decode_approved_event_adjustments(persistence::to_event_adjustment_rows(rows));
    }
    return out;
}

// The end is the following Monday's midnight less one microsecond because windows are compared
// with both ends inclusive. With midnight itself as the end, a marking at Monday 00:00 would count
// in two weeks.
domain::EventWindow calendar_week_window(const domain::LocalDate& week_start)
{
    // The last week of the calendar ends past 9999-12-31; nothing is stored there.
    return {domain::at_midnight(week_start),
            domain::clamp_to_calendar(
                domain::add_micros(domain::at_midnight(domain::add_days(domain::add_days(week_start, 6), 1)), -1))};
}

// Picks by stored time first and corrects afterwards. A marking stored on Sunday at 23:50 and
// corrected to Monday 00:10 therefore stays in the Sunday's window with its new time, and Monday's
// window does not get it. Callers that need the corrected day must test the event's date
// themselves.
std::vector<domain::EffectiveAttendanceEvent> effective_markings_in(const EmployeeMarkings& source,
                                                                    const domain::EventWindow& window)
{
    std::vector<domain::EffectiveAttendanceEvent> events;
    // Counts first so that the list is allocated once at its exact size; the test must stay the
    // same as the one in the loop below.
    events.reserve(static_cast<std::size_t>(
        std::count_if(source.markings.begin(), source.markings.end(), [&](const persistence::MarkingRow& marking) {
            return !(marking.event_time < window.start) && !(marking.event_time > window.end);
        })));
    for (const auto& marking : source.markings) {
        if (marking.event_time < window.start || marking.event_time > window.end) {
            continue;
        }
        events.push_back(domain::EffectiveAttendanceEvent{
            marking.id, marking.employee_id, marking.event_time, marking.event_type, marking.observation});
    }
    // The overlay of domain::apply_approved_event_adjustments over a window's few markings, found by a scan instead
    // of a hash map (the markings' ids are unique); corrections of markings outside the window find none.
    for (const auto& adjustment : source.adjustments) {
        // The search goes by original id, which no correction changes, so a marking whose time was
        // already moved is still found.
        const auto target =
            std::find_if(events.begin(), events.end(), [&](const domain::EffectiveAttendanceEvent& event) {
                return event.original_event_id == adjustment.target_event_id;
            });
        if (target == events.end()) {
            continue;
        }
        // A void wins over any other field of the same correction. The erase invalidates `target`,
        // so nothing after it may use the iterator.
        if (adjustment.void_event) {
            events.erase(target);
            continue;
        }
        // Each field is replaced only when the correction carries it; an absent one leaves the
        // earlier value in place.
        if (adjustment.event_time) {
            target->event_time = *adjustment.event_time;
        }
        if (adjustment.event_type) {
            target->event_type = *adjustment.event_type;
        }
        if (adjustment.observation) {
            target->observation = adjustment.observation;
        }
    }
    // Needed after the corrections, since a moved time can break the order that the binary
    // searches of MarkingOverlay depend on.
    domain::sort_by_time_then_id(events);
    return events;
}

// Prepares one of two lookup modes. When no time was moved, stored and effective times agree and a
// window is one contiguous run of m_events. When at least one was moved, m_by_stored_time is
// filled, and its being non-empty is what the other methods test to choose the mode. An empty
// source leaves all members empty, and each window then yields nothing.
MarkingOverlay::MarkingOverlay(const EmployeeMarkings& source)
{
    if (source.markings.empty()) {
        return;
    }
    // The window runs from the earliest to the latest stored time, so effective_markings_in keeps
    // every marking. Both ends are searched for rather than taken from the first and last rows, so
    // the source need not be sorted.
    domain::EventWindow all{source.markings.front().event_time, source.markings.front().event_time};
    for (const auto& marking : source.markings) {
        all.start = std::min(all.start, marking.event_time);
        all.end = std::max(all.end, marking.event_time);
    }
    m_events = effective_markings_in(source, all);
    m_keys.reserve(m_events.size());
    for (const auto& event : m_events) {
        // Built after sorting and in the same order, so that m_keys[i] describes m_events[i]; the
        // selection below relies on the shared index.
        m_keys.push_back(domain::marking_key_of(event));
    }
    m_keys_ordered = domain::in_time_then_id_order(m_keys);
    // Without corrections no time can have moved, so the comparison of stored and effective times
    // is skipped.
    if (source.adjustments.empty()) {
        return;
    }
    // A correction that moved a time lets a marking stored inside a window lie outside it, or the other way round:
    // such windows are taken by the stored times.
    std::vector<std::pair<std::int64_t, domain::LocalDateTime>> stored;
    stored.reserve(source.markings.size());
    for (const auto& marking : source.markings) {
        stored.emplace_back(marking.id, marking.event_time);
    }
    // Orders the pairs by marking id, as the binary search below requires.
    std::sort(stored.begin(), stored.end());
    std::vector<std::pair<domain::LocalDateTime, std::size_t>> by_stored_time;
    by_stored_time.reserve(m_events.size());
    bool moved = false;
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        const domain::EffectiveAttendanceEvent& event = m_events[i];
        // Every effective marking is one of the stored ones.
        const auto it = std::lower_bound(
            stored.begin(), stored.end(), event.original_event_id, [](const auto& entry, std::int64_t id) {
                return entry.first < id;
            });
        // Pairs the stored time with the position in m_events, which is ordered by effective time.
        by_stored_time.emplace_back(it->second, i);
        moved = moved || it->second != event.event_time;
    }
    // Voids and corrections of only the type or observation do not set `moved`, so such an overlay
    // keeps the cheaper contiguous mode.
    if (moved) {
        std::sort(by_stored_time.begin(), by_stored_time.end());
        m_by_stored_time = std::move(by_stored_time);
    }
}

// Two binary searches with both ends inclusive. For events at 08:00, 12:00 and 17:00 and a window
// from 09:00 to 12:00 the result is [1, 2). A window that ends before it starts gives an empty
// run, because the second search begins at `first`.
std::pair<std::size_t, std::size_t> MarkingOverlay::run_in(const domain::EventWindow& window) const
{
    const auto first = std::lower_bound(
        m_events.begin(), m_events.end(), window.start, [](const domain::EffectiveAttendanceEvent& event, const auto& at) {
            return event.event_time < at;
        });
    const auto last = std::upper_bound(
        first, m_events.end(), window.end, [](const auto& at, const domain::EffectiveAttendanceEvent& event) {
            return at < event.event_time;
        });
    return {static_cast<std::size_t>(first - m_events.begin()), static_cast<std::size_t>(last - m_events.begin())};
}

// The search returns members in stored-time order, so the positions are sorted to regain the order
// of effective times. Suppose a marking stored at 08:00 was corrected to 10:00 and another stands
// at 09:00: by stored time their positions read 1, 0, and after the sort 0, 1.
void MarkingOverlay::positions_in(const domain::EventWindow& window) const
{
    const auto first = std::lower_bound(
        m_by_stored_time.begin(), m_by_stored_time.end(), window.start, [](const auto& entry, const auto& at) {
            return entry.first < at;
        });
    const auto last =
        std::upper_bound(first, m_by_stored_time.end(), window.end, [](const auto& at, const auto& entry) {
            return at < entry.first;
        });
    m_positions.clear();
    for (auto it = first; it != last; ++it) {
        m_positions.push_back(it->second);
    }
    std::sort(m_positions.begin(), m_positions.end());
}

// The returned span owns nothing. It points into the overlay or into `scratch`, so it must not
// outlive either, and another call with the same `scratch` may overwrite what an earlier span
// shows.
std::span<const domain::EffectiveAttendanceEvent>
MarkingOverlay::in(const domain::EventWindow& window, std::vector<domain::EffectiveAttendanceEvent>& scratch) const
{
    if (!m_by_stored_time.empty()) {
        positions_in(window);
        scratch.clear();
        for (const std::size_t position : m_positions) {
            scratch.push_back(m_events[position]);
        }
        return scratch;
    }
    const auto [first, last] = run_in(window);
    return std::span<const domain::EffectiveAttendanceEvent>(m_events).subspan(first, last - first);
}

std::vector<domain::EffectiveAttendanceEvent>
MarkingOverlay::schedule_free_day(const domain::EventWindow& window,
                                  const domain::LocalDate& work_date,
                                  std::vector<domain::EffectiveAttendanceEvent>& scratch) const
{
    // The selection for ordered keys may only be used when the keys are known to be in order.
    // Otherwise the keys of the window are built anew and the general selection runs; this is the
    // only path here that uses `scratch`.
    if (!m_keys_ordered) {
        return select_schedule_free_day(in(window, scratch), work_date, m_key_scratch);
    }
    std::vector<domain::EffectiveAttendanceEvent> selected;
    // Keys taken at ascending positions of an ordered list are themselves ordered, so the ordered
    // selection still applies to this gathered subset.
    if (!m_by_stored_time.empty()) {
        positions_in(window);
        m_key_scratch.clear();
        for (const std::size_t position : m_positions) {
            m_key_scratch.push_back(m_keys[position]);
        }
        const std::vector<std::size_t> chosen =
            domain::select_schedule_free_indices_for_ordered_day(m_key_scratch, work_date);
        selected.reserve(chosen.size());
        for (const std::size_t index : chosen) {
            // Two steps lead back to the event: `index` counts within the window and m_positions
            // turns it into a place in m_events. With positions 2, 5, 6 and a chosen index of 1
            // the event is m_events[5]. m_positions must therefore stay untouched since
            // positions_in.
            selected.push_back(m_events[m_positions[index]]);
        }
        return selected;
    }
    const auto [first, last] = run_in(window);
    const std::vector<std::size_t> chosen = domain::select_schedule_free_indices_for_ordered_day(
        std::span<const domain::MarkingKey>(m_keys).subspan(first, last - first), work_date);
    selected.reserve(chosen.size());
    for (const std::size_t index : chosen) {
        // The selection saw only the run, so its indices start at zero there; with `first` at 4,
        // index 1 means m_events[5].
        selected.push_back(m_events[first + index]);
    }
    return selected;
}

// Builds one key per event in the same order, so the indices the selection returns apply directly
// to `events`. Clearing `keys` keeps its capacity, which spares an allocation when the caller
// passes the same vector for the next day.
std::vector<domain::EffectiveAttendanceEvent>
select_schedule_free_day(std::span<const domain::EffectiveAttendanceEvent> events,
                         const domain::LocalDate& work_date,
                         std::vector<domain::MarkingKey>& keys)
{
    keys.clear();
    keys.reserve(events.size());
    for (const auto& event : events) {
        keys.push_back(domain::marking_key_of(event));
    }
    std::vector<domain::EffectiveAttendanceEvent> selected;
    for (const std::size_t index : domain::select_schedule_free_indices_for_day(keys, work_date)) {
        selected.push_back(events[index]);
    }
    return selected;
}

// The repositories are held by reference and must outlive the resolver. A null clock is replaced
// once, at construction, so a later change of the active clock does not reach this object.
ObservedSundayResolver::ObservedSundayResolver(const persistence::AttendanceResultRepository& results,
                                               const persistence::RawEventRepository& raw_events,
                                               const persistence::AdjustmentRepository& adjustments,
                                               const persistence::EmployeeRepository& employees,
                                               LeaveRangeLookup leave_ranges,
                                               std::shared_ptr<const support::Clock> clock)
    : m_results(results)
    , m_raw_events(raw_events)
    , m_adjustments(adjustments)
    , m_employees(employees)
    , m_leave_ranges(std::move(leave_ranges))
    , m_clock(clock ? std::move(clock) : support::active_clock())
{}

domain::ObservedSunday
ObservedSundayResolver::resolve(std::int64_t employee_id,
                                const domain::LocalDate& reference_day,
                                const std::optional<std::vector<persistence::AttendanceResult>>& weekly_rows) const
{
    const std::optional<persistence::Employee> employee = m_employees.get_by_id(employee_id);
    const std::string mode =
        employee ? domain::normalize_observed_sunday_mode(employee->observed_sunday_mode) : "dynamic";
    // Only an existing employee can give this mode, since a missing one was set to "dynamic"
    // above; that is why `employee` may be dereferenced without a further check.
    if (mode == "fixed") {
        return {domain::fixed_observed_sunday_weekday(employee->observed_sunday_fixed_weekday), "fixed"};
    }
    return {infer_dynamic(employee_id, reference_day, weekly_rows, employee ? &*employee : nullptr), "dynamic"};
}

// The entry point that reads for itself: it gathers day results and corrected markings for the
// week and passes them on. Leave ranges are not given, so they are read later for the evaluated
// part of the week.
int ObservedSundayResolver::infer_dynamic(std::int64_t employee_id,
                                          const domain::LocalDate& reference_day,
                                          const std::optional<std::vector<persistence::AttendanceResult>>& weekly_rows,
                                          const persistence::Employee* employee) const
{
    const domain::LocalDate week_start = domain::week_start(reference_day);
    // Tested before any attendance is read, so a week with no day to evaluate yet costs no query
    // and answers weekday 6.
    if (!domain::observed_sunday_evaluation_end(m_clock->today(), week_start, domain::add_days(week_start, 6))) {
        return 6;
    }
    const domain::EventWindow week = calendar_week_window(week_start);
    // An engaged but empty `weekly_rows` counts as a week without results and is used as it is;
    // only nullopt leads to a read.
    const std::vector<persistence::AttendanceResult> rows =
        weekly_rows ? *weekly_rows : m_results.list_between(week_start, week.end.date, employee_id);
    return infer_dynamic_from(employee_id,
                              reference_day,
                              persistence::to_day_attendances(rows),
                              read_employee_markings(m_raw_events, m_adjustments, employee_id, week),
                              employee);
}

// Cuts the week out of markings that may span more. The evaluation end is tested here too, so that
// the corrections are not laid over for a week that cannot be evaluated.
int ObservedSundayResolver::infer_dynamic_from(std::int64_t employee_id,
                                               const domain::LocalDate& reference_day,
                                               const std::vector<domain::DayAttendance>& week_days,
                                               const EmployeeMarkings& markings,
                                               const persistence::Employee* employee,
                                               const LeaveRanges* leaves) const
{
    const domain::LocalDate week_start = domain::week_start(reference_day);
    if (!domain::observed_sunday_evaluation_end(m_clock->today(), week_start, domain::add_days(week_start, 6))) {
        return 6;
    }
    return infer_dynamic_from_events(employee_id,
                                     reference_day,
                                     week_days,
                                     effective_markings_in(markings, calendar_week_window(week_start)),
                                     employee,
                                     leaves);
}

// The last step of the chain, where the inference itself happens. It may be called directly, so it
// works out the week and its evaluation end anew instead of relying on a caller's check.
int ObservedSundayResolver::infer_dynamic_from_events(std::int64_t employee_id,
                                                      const domain::LocalDate& reference_day,
                                                      const std::vector<domain::DayAttendance>& week_days,
                                                      std::span<const domain::EffectiveAttendanceEvent> week_markings,
                                                      const persistence::Employee* employee,
                                                      const LeaveRanges* leaves) const
{
    const domain::LocalDate week_start = domain::week_start(reference_day);
    const domain::LocalDate week_end = domain::add_days(week_start, 6);
    const std::optional<domain::LocalDate> evaluation_end =
        domain::observed_sunday_evaluation_end(m_clock->today(), week_start, week_end);
    if (!evaluation_end) {
        return 6;
    }
    // Day results and markings both count as evidence of work: a weekday found in either one is in
    // the set.
    std::set<int> worked = domain::collect_worked_weekdays_from_rows(week_days, week_start, week_end, evaluation_end);
    // A voided marking is no attendance, and a corrected one counts on the day it was corrected to. A week's
    // markings fall on at most seven weekdays: gathered as bits first, each put in the set once.
    unsigned marked_weekdays = 0;
    // Remembers the last date counted. The markings come sorted by time, so a day's markings are
    // adjacent and the weekday is computed once per day; in another order the bits would come out
    // the same, only with more work.
    std::optional<domain::LocalDate> last_date;
    for (const auto& marking : week_markings) {
        const domain::LocalDate& date = marking.event_time.date;
        // The date range is tested again because a correction may have moved a marking out of the
        // week or past the evaluation end while it still belongs to the week's window.
        if (date >= week_start && date <= *evaluation_end && date != last_date) {
            marked_weekdays |= 1U << domain::weekday(date);
            last_date = date;
        }
    }
    // Marked weekdays 0 and 2 give the bits 1 | 4 = 5, and the loop then inserts 0 and 2.
    for (int day = 0; day < 7; ++day) {
        if ((marked_weekdays & (1U << day)) != 0) {
            worked.insert(day);
        }
    }
    const std::set<int> excluded =
        excluded_candidate_weekdays(employee_id, employee, week_start, *evaluation_end, leaves);
    // Passes on whether the evaluation reached the week's last day, so the rule can tell a
    // finished week from one still running.
    return domain::infer_dynamic_observed_sunday_weekday(
        worked, domain::weekday(*evaluation_end), *evaluation_end >= week_end, excluded);
}

// Collects weekdays from two independent sources into one set, so a day both on leave and outside
// the contract, or covered by overlapping leaves, appears once. Days after `evaluation_end` are
// not examined and so are not excluded here.
std::set<int> ObservedSundayResolver::excluded_candidate_weekdays(std::int64_t employee_id,
                                                                  const persistence::Employee* employee,
                                                                  const domain::LocalDate& week_start,
                                                                  const domain::LocalDate& evaluation_end,
                                                                  const LeaveRanges* leaves) const
{
    std::set<int> excluded;
    // Without an employee there are no contract limits, but the leave ranges are still applied.
    if (employee) {
        for (domain::LocalDate d = week_start; d <= evaluation_end; d = domain::add_days(d, 1)) {
            if (!domain::is_contract_active(d, employee->employment_starts_on, employee->employment_ends_on)) {
                excluded.insert(domain::weekday(d));
            }
        }
    }
    // Ranges read for a wider span are clipped here to the week, as a read for the week clips them.
    const LeaveRanges read = leaves ? LeaveRanges() : leave_ranges(employee_id, week_start, evaluation_end);
    // Given ranges are used in place of a read, even when the list is empty. A leave from
    // Wednesday to the next Tuesday, with the evaluation ending on Friday, is clipped to
    // Wednesday, Thursday and Friday; a range wholly outside the week starts after its clipped end
    // and adds nothing.
    for (const auto& [from, to] : leaves ? *leaves : read) {
        for (domain::LocalDate d = std::max(from, week_start); d <= std::min(to, evaluation_end);
             d = domain::add_days(d, 1)) {
            excluded.insert(domain::weekday(d));
        }
    }
    return excluded;
}

LeaveRanges ObservedSundayResolver::leave_ranges(std::int64_t employee_id,
                                                 const domain::LocalDate& from_date,
                                                 const domain::LocalDate& to_date) const
{
    return m_leave_ranges ? m_leave_ranges(employee_id, from_date, to_date) : LeaveRanges();
}

} // namespace velmora::application
