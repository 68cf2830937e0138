/*
 * Holds the date arithmetic behind the week rules as free functions without shared state, so calls
 * need no order. Stored day results pass through is_meaningful_row, are widened to the dates their
 * check-in and check-out cover, clipped to the week and turned into weekday numbers. Stored
 * settings are brought back to usable values instead of being rejected.
 */
#include "velmora/domain/work_week.h"

#include <algorithm>
#include <array>

#include "velmora/domain/text.h"

namespace velmora::domain {

namespace {

constexpr std::array<const char*, 7> kWeekdayNames = {
    "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado", "Domingo"};

} // namespace

std::string weekday_name(int weekday)
{
    if (weekday >= 0 && weekday <= 6) {
        return kWeekdayNames[static_cast<std::size_t>(weekday)];
    }
    return "Dia " + std::to_string(weekday);
}

int count_remaining_workdays(const LocalDate& day, int observed_sunday_weekday)
{
    int remaining = 0;
    // The function name is qualified because the loop variable hides it. With a Wednesday (2) and
    // rest weekday 6 the loop counts 3, 4 and 5 and gives 3; a Sunday starts at 7 and gives 0.
    for (int weekday = domain::weekday(day) + 1; weekday <= 6; ++weekday) {
        if (weekday != observed_sunday_weekday) {
            ++remaining;
        }
    }
    return remaining;
}

bool is_contract_active(const LocalDate& work_date,
                        const std::optional<LocalDate>& employment_starts_on,
                        const std::optional<LocalDate>& employment_ends_on)
{
    // Both bounds are inclusive, and an unset one leaves its side open.
    if (employment_starts_on && work_date < *employment_starts_on) {
        return false;
    }
    if (employment_ends_on && work_date > *employment_ends_on) {
        return false;
    }
    return true;
}

bool is_meaningful_row(const DayAttendance& row)
{
    return row.source_event_count > 0 || row.first_check_in.has_value() || row.last_check_out.has_value() ||
           row.worked_minutes > 0 || row.break_minutes > 0 || row.overtime_minutes > 0;
}

std::set<int> collect_worked_weekdays_from_rows(const std::vector<DayAttendance>& rows,
                                                const LocalDate& week_start,
                                                const LocalDate& week_end,
                                                const std::optional<LocalDate>& reference_day)
{
    std::set<int> weekdays;
    for (const auto& row : rows) {
        if (!is_meaningful_row(row)) {
            continue;
        }
        LocalDate span_start = row.work_date;
        // A check-in dated before the work date widens the span backwards, so that weekday counts
        // too.
        if (row.first_check_in && row.first_check_in->date < span_start) {
            span_start = row.first_check_in->date;
        }
        LocalDate span_end = row.work_date;
        if (row.last_check_out) {
            span_end = std::max(span_end, row.last_check_out->date);
        } else if (row.first_check_in) {
            // Without a reference day an open result ends on its check-in date, or on the work
            // date if that is later.
            const LocalDate open_until = reference_day.value_or(row.first_check_in->date);
            span_end = std::max(span_end, open_until);
        }
        if (reference_day && span_end > *reference_day) {
            span_end = *reference_day;
        }
        const LocalDate from = std::max(span_start, week_start);
        const LocalDate to = std::min(span_end, week_end);
        // A span outside the week leaves from after to, so nothing is inserted. If Monday is the
        // 6th, a span from the 5th to the 6th yields only weekday 0.
        for (LocalDate d = from; d <= to; d = add_days(d, 1)) {
            weekdays.insert(weekday(d));
        }
    }
    return weekdays;
}

std::optional<LocalDate>
observed_sunday_evaluation_end(const LocalDate& today, const LocalDate& week_start, const LocalDate& week_end)
{
    // On the Monday itself yesterday would fall before the week, so there is nothing to evaluate
    // yet.
    if (today <= week_start) {
        return std::nullopt;
    }
    if (today > week_end) {
        return week_end;
    }
    // Today is left out as unfinished: on a Wednesday the end is Tuesday, and on the Sunday itself
    // it is Saturday.
    return add_days(today, -1);
}

std::string normalize_observed_sunday_mode(const std::string& stored_mode)
{
    const std::string mode = to_lower_ascii(trim(stored_mode));
    return mode == "fixed" ? "fixed" : "dynamic";
}

int fixed_observed_sunday_weekday(const std::optional<int>& stored_weekday)
{
    if (stored_weekday && *stored_weekday >= 0 && *stored_weekday <= 6) {
        return *stored_weekday;
    }
    return 6;
}

} // namespace velmora::domain
