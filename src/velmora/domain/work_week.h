#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velmora/domain/date_time.h"

namespace velmora::domain {

// Week rules shared by the dashboard and the cycle report. Weekdays run 0 (Monday) to 6 (Sunday).

/// "Lunes" ... "Domingo"; any other number reads "Dia {weekday}".
std::string weekday_name(int weekday);

/// Days after `day` up to its week's Sunday whose weekday is not the rest weekday.
int count_remaining_workdays(const LocalDate& day, int observed_sunday_weekday);

/// False before a set contract start or after a set contract end.
bool is_contract_active(const LocalDate& work_date,
                        const std::optional<LocalDate>& employment_starts_on,
                        const std::optional<LocalDate>& employment_ends_on);

/// What the week rules read of a stored day result.
struct DayAttendance
{
    LocalDate work_date;
    std::optional<LocalDateTime> first_check_in;
    std::optional<LocalDateTime> last_check_out;
    std::int64_t source_event_count = 0;
    std::int64_t worked_minutes = 0;
    std::int64_t break_minutes = 0;
    std::int64_t overtime_minutes = 0;
};

/// Whether a day result shows any attendance.
bool is_meaningful_row(const DayAttendance& row);

/// Weekdays covered by the spans of the meaningful results, inside [week_start, week_end] and, when given, not past
/// `reference_day`. An open result runs up to the reference day.
std::set<int> collect_worked_weekdays_from_rows(const std::vector<DayAttendance>& rows,
                                                const LocalDate& week_start,
                                                const LocalDate& week_end,
                                                const std::optional<LocalDate>& reference_day);

/// Last date the rest-day inference may look at, judged from today: none while the week has not started, its Sunday
/// once it is over, else yesterday.
std::optional<LocalDate>
observed_sunday_evaluation_end(const LocalDate& today, const LocalDate& week_start, const LocalDate& week_end);

/// "fixed" or "dynamic": the stored mode trimmed and lower-cased; empty and unknown modes read "dynamic".
std::string normalize_observed_sunday_mode(const std::string& stored_mode);

/// A stored fixed weekday when it lies in 0..6, else 6.
int fixed_observed_sunday_weekday(const std::optional<int>& stored_weekday);

struct ObservedSunday
{
    int weekday = 6;
    /// "fixed" or "dynamic".
    std::string mode = "dynamic";

    bool operator==(const ObservedSunday&) const = default;
};

} // namespace velmora::domain
