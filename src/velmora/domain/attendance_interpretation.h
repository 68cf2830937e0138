#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::domain {

// Issue codes raised by the interpretation.
inline constexpr std::string_view kIssueConsecutiveCheckIn = "CONSECUTIVE_CHECK_IN";
inline constexpr std::string_view kIssueBreakEndMissing = "BREAK_END_MISSING";
inline constexpr std::string_view kIssueCheckOutWithoutCheckIn = "CHECK_OUT_WITHOUT_CHECK_IN";
inline constexpr std::string_view kIssueBreakStartWithoutCheckIn = "BREAK_START_WITHOUT_CHECK_IN";
inline constexpr std::string_view kIssueDuplicateBreakStart = "DUPLICATE_BREAK_START";
inline constexpr std::string_view kIssueMultipleBreaksNotAllowed = "MULTIPLE_BREAKS_NOT_ALLOWED";
inline constexpr std::string_view kIssueBreakEndWithoutStart = "BREAK_END_WITHOUT_START";
inline constexpr std::string_view kIssueNegativeBreak = "NEGATIVE_BREAK";
inline constexpr std::string_view kIssueOpenBreak = "OPEN_BREAK";
inline constexpr std::string_view kIssueOpenCheckInAfterOrphanCheckOut = "OPEN_CHECK_IN_AFTER_ORPHAN_CHECK_OUT";
inline constexpr std::string_view kIssueCheckOutMissing = "CHECK_OUT_MISSING";

/// Elapsed whole minutes, rounded down, never below 0.
std::int64_t whole_minutes_between(const LocalDateTime& start, const LocalDateTime& end);

/// One irregularity of a marking stream.
struct AttendanceIssue
{
    std::string code;
    std::optional<LocalDateTime> at;
    /// Spanish description.
    std::optional<std::string> detail;

    /// The detail when it is not empty, else the code; what day results store.
    std::string display() const;

    bool operator==(const AttendanceIssue&) const = default;
};

/// A closed [start, end] span of local time.
struct TimeInterval
{
    LocalDateTime start;
    LocalDateTime end;

    bool operator==(const TimeInterval&) const = default;
};

/// One work cycle: check-in to check-out, with breaks.
struct AttendanceCycle
{
    /// Empty only for a check-out without check-in.
    std::optional<LocalDateTime> check_in;
    /// Empty while open or when a following check-in closed the cycle.
    std::optional<LocalDateTime> check_out;
    /// The moment the cycle is counted up to: its check-out, the following check-in, the reference time, or empty.
    std::optional<LocalDateTime> evaluation_end;
    /// In the order they were closed.
    std::vector<TimeInterval> breaks;
    /// Check-in to evaluation end with the breaks cut out.
    std::vector<TimeInterval> work_intervals;
    AttendanceStatus status = AttendanceStatus::INCONSISTENT;
    std::vector<AttendanceIssue> issues;

    std::int64_t break_minutes() const;
    std::int64_t worked_minutes() const;
    bool is_open() const;

    bool operator==(const AttendanceCycle&) const = default;
};

/// Cycles, issues and status of one employee's marking stream.
struct AttendanceInterpretation
{
    /// In the order they were finished.
    std::vector<AttendanceCycle> cycles;
    /// Raised while no cycle was open.
    std::vector<AttendanceIssue> standalone_issues;
    std::int64_t source_event_count = 0;

    std::optional<LocalDateTime> first_check_in() const;
    /// The check-out of the last cycle that has both ends; a check-out without check-in never counts.
    std::optional<LocalDateTime> last_check_out() const;
    std::int64_t worked_minutes() const;
    std::int64_t break_minutes() const;
    /// Standalone issues first, then each cycle's.
    std::vector<AttendanceIssue> issues() const;
    std::vector<std::string> issue_codes() const;
    AttendanceStatus status() const;

    bool operator==(const AttendanceInterpretation&) const = default;
};

/// Turns one employee's effective markings (any order) into cycles. With `reference_now`, a cycle still open after the
/// last marking is counted up to that moment. Never throws on odd sequences: every irregularity becomes an issue.
AttendanceInterpretation interpret_attendance_events(std::vector<EffectiveAttendanceEvent> events,
                                                     const std::optional<LocalDateTime>& reference_now = std::nullopt,
                                                     bool allow_multiple_breaks = true);

/// The same over markings already in time then id order, read where they lie.
AttendanceInterpretation interpret_ordered_attendance_events(std::span<const EffectiveAttendanceEvent> events,
                                                             const std::optional<LocalDateTime>& reference_now,
                                                             bool allow_multiple_breaks);

} // namespace velmora::domain
