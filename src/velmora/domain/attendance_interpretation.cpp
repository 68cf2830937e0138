/*
 * Folds one time-ordered stream of markings into work cycles in a single pass. At most one cycle
 * is open at a time; a marking that does not fit the open state is recorded as an issue instead of
 * stopping the pass. Ended cycles collect as drafts, and only after the loop does a second step
 * cut the breaks out of each span and derive each status. Totals and the overall status are
 * computed from the stored cycles on each call, so they follow any change made to those cycles.
 */
#include "velmora/domain/attendance_interpretation.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace velmora::domain {
namespace {

constexpr const char* kDetailConsecutiveCheckIn = "CHECK_IN consecutivo";
constexpr const char* kDetailBreakOpenAtNextCheckIn = "BREAK_START sin BREAK_END antes del siguiente CHECK_IN";
constexpr const char* kDetailBreakClosedAtCheckOut = "BREAK_START sin BREAK_END; se cerró en CHECK_OUT";
constexpr const char* kDetailCheckOutWithoutCheckIn = "CHECK_OUT sin CHECK_IN";
constexpr const char* kDetailBreakStartWithoutCheckIn = "BREAK_START sin CHECK_IN";
constexpr const char* kDetailDuplicateBreakStart = "BREAK_START duplicado sin cierre";
constexpr const char* kDetailMultipleBreaksNotAllowed = "Múltiples descansos no permitidos";
constexpr const char* kDetailBreakEndWithoutStart = "BREAK_END sin BREAK_START";
constexpr const char* kDetailNegativeBreak = "Fin de descanso anterior a su inicio";
constexpr const char* kDetailOpenBreak = "BREAK_START abierto al tiempo de referencia";
constexpr const char* kDetailOpenCheckInAfterOrphan = "CHECK_IN abierto posterior a un CHECK_OUT huérfano";
constexpr const char* kDetailCheckOutMissing = "CHECK_IN sin CHECK_OUT";

AttendanceIssue make_issue(std::string_view code, const std::optional<LocalDateTime>& at, const char* detail)
{
    return AttendanceIssue{std::string(code), at, std::string(detail)};
}

// Draft of a cycle while markings still arrive. The open break and the suppression flag are
// working state that finish() does not carry into the AttendanceCycle.
struct PendingCycle
{
    std::optional<LocalDateTime> check_in;
    std::optional<LocalDateTime> check_out;
    // While this is empty, finish() produces no work intervals, whatever the check-in says.
    std::optional<LocalDateTime> evaluation_end;
    std::optional<LocalDateTime> open_break_start;
    std::vector<TimeInterval> breaks;
    std::vector<AttendanceIssue> issues;
    // A cycle opened after an orphan check-out counts no time unless a check-out closes it.
    bool suppress_open_interval = false;
};

// Ends a break that got no BREAK_END, using the moment that ends the cycle. It does nothing when
// no break is open, so callers need not test first. The caller's issue is added whether or not an
// interval could be stored.
void close_open_break(PendingCycle& cycle, const LocalDateTime& moment, std::string_view code, const char* detail)
{
    if (!cycle.open_break_start) {
        return;
    }
    // The moment can precede the start when the reference time is older than the last marking:
    // break start 12:00 with reference 10:00 stores no interval and adds a negative-break issue.
    if (moment >= *cycle.open_break_start) {
        cycle.breaks.push_back({*cycle.open_break_start, moment});
    } else {
        cycle.issues.push_back(make_issue(kIssueNegativeBreak, moment, kDetailNegativeBreak));
    }
    cycle.issues.push_back(make_issue(code, moment, detail));
    cycle.open_break_start.reset();
}

// Returns the parts of the span that no break covers. For 08:00-17:00 with breaks 12:00-13:00 and
// 12:30-14:00, the second break starts before the cursor (13:00), so it adds no piece and only
// moves the cursor to 14:00; the result is 08:00-12:00 and 14:00-17:00. The breaks come by value,
// so sorting leaves the cycle's own list in closing order.
std::vector<TimeInterval> cut_breaks(const TimeInterval& span, std::vector<TimeInterval> breaks)
{
    // The cursor only moves forward, so breaks must be visited by start time.
    std::sort(breaks.begin(), breaks.end(), [](const TimeInterval& a, const TimeInterval& b) {
        return std::tie(a.start, a.end) < std::tie(b.start, b.end);
    });
    std::vector<TimeInterval> intervals;
    intervals.reserve(breaks.size() + 1); // at most one piece before each break and one after the last
    LocalDateTime cursor = span.start;
    for (const auto& pause : breaks) {
        const LocalDateTime start = std::max(pause.start, span.start);
        const LocalDateTime end = std::min(pause.end, span.end);
        // Skips breaks that lie outside the span, have zero length or end before they start.
        if (start >= end) {
            continue;
        }
        if (start > cursor) {
            intervals.push_back({cursor, start});
        }
        // A break nested inside an earlier, longer one must not pull the cursor back, or covered
        // time would count as work.
        cursor = std::max(cursor, end);
    }
    if (cursor < span.end) {
        intervals.push_back({cursor, span.end});
    }
    return intervals;
}

// Derives the work intervals and the status from a draft, which it consumes.
AttendanceCycle finish(PendingCycle pending)
{
    AttendanceCycle cycle;
    cycle.check_in = pending.check_in;
    cycle.check_out = pending.check_out;
    cycle.evaluation_end = pending.evaluation_end;
    if (pending.check_in && pending.evaluation_end && *pending.evaluation_end >= *pending.check_in &&
        !pending.suppress_open_interval) {
        // The breaks are copied here because they are moved into the cycle further down; moving
        // them first would leave nothing to cut.
        cycle.work_intervals = cut_breaks({*pending.check_in, *pending.evaluation_end}, pending.breaks);
    }
    // A missing check-out alone leaves the cycle INCOMPLETE. Any other issue makes it
    // INCONSISTENT, even if a check-out closed it.
    const bool structural = std::any_of(pending.issues.begin(), pending.issues.end(), [](const AttendanceIssue& i) {
        return i.code != kIssueCheckOutMissing;
    });
    if (!pending.check_in || structural) {
        cycle.status = AttendanceStatus::INCONSISTENT;
    } else if (!pending.check_out) {
        cycle.status = AttendanceStatus::INCOMPLETE;
    } else {
        cycle.status = AttendanceStatus::COMPLETE;
    }
    cycle.breaks = std::move(pending.breaks);
    cycle.issues = std::move(pending.issues);
    return cycle;
}

// Each interval is rounded down before adding, so leftover seconds are not pooled: two intervals
// of 90 seconds give 2 minutes, not 3.
template <class Intervals>
std::int64_t sum_minutes(const Intervals& intervals)
{
    std::int64_t total = 0;
    for (const auto& interval : intervals) {
        total += whole_minutes_between(interval.start, interval.end);
    }
    return total;
}

} // namespace

std::int64_t whole_minutes_between(const LocalDateTime& start, const LocalDateTime& end)
{
    const std::int64_t micros = micros_between(start, end);
    // A reversed interval counts as 0 instead of reducing a total.
    return micros <= 0 ? 0 : micros / kMicrosPerMinute;
}

std::string AttendanceIssue::display() const
{
    return detail && !detail->empty() ? *detail : code;
}

std::int64_t AttendanceCycle::break_minutes() const
{
    return sum_minutes(breaks);
}

std::int64_t AttendanceCycle::worked_minutes() const
{
    return sum_minutes(work_intervals);
}

// Also true for a cycle ended by a following check-in, because that sets the evaluation end but no
// check-out.
bool AttendanceCycle::is_open() const
{
    return check_in.has_value() && !check_out.has_value();
}

std::optional<LocalDateTime> AttendanceInterpretation::first_check_in() const
{
    for (const auto& cycle : cycles) {
        // Cycles made from an orphan check-out have no check-in and are passed over.
        if (cycle.check_in) {
            return cycle.check_in;
        }
    }
    return std::nullopt;
}

std::optional<LocalDateTime> AttendanceInterpretation::last_check_out() const
{
    for (auto it = cycles.rbegin(); it != cycles.rend(); ++it) {
        if (it->check_in && it->check_out) {
            return it->check_out;
        }
    }
    return std::nullopt;
}

std::int64_t AttendanceInterpretation::worked_minutes() const
{
    std::int64_t total = 0;
    for (const auto& cycle : cycles) {
        total += cycle.worked_minutes();
    }
    return total;
}

std::int64_t AttendanceInterpretation::break_minutes() const
{
    std::int64_t total = 0;
    for (const auto& cycle : cycles) {
        total += cycle.break_minutes();
    }
    return total;
}

std::vector<AttendanceIssue> AttendanceInterpretation::issues() const
{
    std::vector<AttendanceIssue> all = standalone_issues;
    for (const auto& cycle : cycles) {
        all.insert(all.end(), cycle.issues.begin(), cycle.issues.end());
    }
    return all;
}

std::vector<std::string> AttendanceInterpretation::issue_codes() const
{
    std::vector<std::string> codes;
    for (const auto& issue : issues()) {
        codes.push_back(issue.code);
    }
    return codes;
}

// The worst finding wins: INCONSISTENT, then INCOMPLETE, then COMPLETE. A standalone issue
// outweighs even cycles that are all complete.
AttendanceStatus AttendanceInterpretation::status() const
{
    if (!standalone_issues.empty()) {
        return AttendanceStatus::INCONSISTENT;
    }
    const auto any_with = [this](AttendanceStatus status) {
        return std::any_of(
            cycles.begin(), cycles.end(), [status](const AttendanceCycle& cycle) { return cycle.status == status; });
    };
    if (any_with(AttendanceStatus::INCONSISTENT)) {
        return AttendanceStatus::INCONSISTENT;
    }
    if (any_with(AttendanceStatus::INCOMPLETE)) {
        return AttendanceStatus::INCOMPLETE;
    }
    // A stream that produced no cycle at all, such as an empty one, is not reported as complete.
    return cycles.empty() ? AttendanceStatus::INCONSISTENT : AttendanceStatus::COMPLETE;
}

// Sorts its own copy, so the caller's list keeps its order.
AttendanceInterpretation interpret_attendance_events(std::vector<EffectiveAttendanceEvent> events,
                                                     const std::optional<LocalDateTime>& reference_now,
                                                     bool allow_multiple_breaks)
{
    sort_by_time_then_id(events);
    return interpret_ordered_attendance_events(events, reference_now, allow_multiple_breaks);
}

// `pending` holds the open cycle, if there is one. The time order is assumed, not checked.
AttendanceInterpretation interpret_ordered_attendance_events(std::span<const EffectiveAttendanceEvent> events,
                                                             const std::optional<LocalDateTime>& reference_now,
                                                             bool allow_multiple_breaks)
{
    AttendanceInterpretation result;
    result.source_event_count = static_cast<std::int64_t>(events.size());

    std::optional<PendingCycle> pending;
    std::vector<PendingCycle> finished;
    // Stays set for the rest of the stream, so later check-ins start suppressed too. With
    // check-out 06:00, check-in 08:00 and reference 10:00, the open cycle counts 0 minutes, not
    // 120.
    bool orphan_checkout_seen = false;

    for (const auto& event : events) {
        const LocalDateTime& at = event.event_time;
        switch (event.event_type) {
        case EventType::CHECK_IN:
            if (pending) {
                pending->issues.push_back(make_issue(kIssueConsecutiveCheckIn, at, kDetailConsecutiveCheckIn));
                close_open_break(*pending, at, kIssueBreakEndMissing, kDetailBreakOpenAtNextCheckIn);
                // The unfinished cycle is counted up to the new check-in: check-ins at 08:00 and
                // 13:00 give the first cycle 300 minutes if it had no breaks and was not
                // suppressed.
                pending->evaluation_end = at;
                finished.push_back(std::move(*pending));
            }
            pending = PendingCycle{};
            pending->check_in = at;
            pending->suppress_open_interval = orphan_checkout_seen;
            break;
        case EventType::CHECK_OUT:
            if (!pending) {
                orphan_checkout_seen = true;
                // The orphan becomes a finished cycle of its own and `pending` stays empty, so a
                // break marking right after it is a standalone issue.
                PendingCycle orphan;
                orphan.check_out = at;
                orphan.evaluation_end = at;
                orphan.issues.push_back(make_issue(kIssueCheckOutWithoutCheckIn, at, kDetailCheckOutWithoutCheckIn));
                finished.push_back(std::move(orphan));
                break;
            }
            // The break must be closed before the draft is moved into `finished`.
            close_open_break(*pending, at, kIssueBreakEndMissing, kDetailBreakClosedAtCheckOut);
            pending->check_out = at;
            pending->evaluation_end = at;
            pending->suppress_open_interval = false;
            finished.push_back(std::move(*pending));
            // A moved-from optional still holds a value; without the reset the next marking would
            // see an open cycle.
            pending.reset();
            break;
        case EventType::BREAK_START:
            if (!pending) {
                result.standalone_issues.push_back(
                    make_issue(kIssueBreakStartWithoutCheckIn, at, kDetailBreakStartWithoutCheckIn));
            } else if (pending->open_break_start) {
                // The first start stands: starts at 12:00 and 12:10 with an end at 12:30 give a
                // 30-minute break.
                pending->issues.push_back(make_issue(kIssueDuplicateBreakStart, at, kDetailDuplicateBreakStart));
            } else if (!allow_multiple_breaks && !pending->breaks.empty()) {
                // The refused break is not opened, so its time stays work and its BREAK_END raises
                // a further issue.
                pending->issues.push_back(
                    make_issue(kIssueMultipleBreaksNotAllowed, at, kDetailMultipleBreaksNotAllowed));
            } else {
                pending->open_break_start = at;
            }
            break;
        case EventType::BREAK_END:
            if (!pending) {
                result.standalone_issues.push_back(
                    make_issue(kIssueBreakEndWithoutStart, at, kDetailBreakEndWithoutStart));
            } else if (!pending->open_break_start) {
                pending->issues.push_back(make_issue(kIssueBreakEndWithoutStart, at, kDetailBreakEndWithoutStart));
            } else {
                // In time order the end cannot precede the start, so this needs no test like the
                // one in close_open_break().
                pending->breaks.push_back({*pending->open_break_start, at});
                pending->open_break_start.reset();
            }
            break;
        }
    }

    if (pending) {
        // A suppressed cycle ignores the reference time: its evaluation end stays empty, and a
        // break still open is dropped without an interval.
        if (pending->suppress_open_interval) {
            pending->issues.push_back(
                make_issue(kIssueOpenCheckInAfterOrphanCheckOut, pending->check_in, kDetailOpenCheckInAfterOrphan));
        } else if (reference_now) {
            // A reference time before the check-in is raised to it, giving a zero-length span
            // instead of a reversed one.
            const LocalDateTime moment = std::max(*reference_now, *pending->check_in);
            close_open_break(*pending, moment, kIssueOpenBreak, kDetailOpenBreak);
            pending->evaluation_end = moment;
        }
        // Added for any cycle left open. Its time is the reference time, so it is empty when none
        // was given.
        pending->issues.push_back(make_issue(kIssueCheckOutMissing, reference_now, kDetailCheckOutMissing));
        finished.push_back(std::move(*pending));
        pending.reset();
    }

    result.cycles.reserve(finished.size());
    for (auto& cycle : finished) {
        result.cycles.push_back(finish(std::move(cycle)));
    }
    return result;
}

} // namespace velmora::domain
