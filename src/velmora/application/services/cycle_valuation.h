#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/application/services/attendance_cycle_row.h"
#include "velmora/application/services/settings_service.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

/// The dated labour rules the cutting and the valuation read. The report service hands in one backed by the settings.
class ValuationRules
{
public:
    virtual ~ValuationRules() = default;

    /// Start of day work.
    virtual domain::LocalTime day_start() const = 0;
    virtual domain::LocalTime night_start(const domain::LocalDate& date) const = 0;
    /// Pesos per hour, unrounded.
    virtual double hourly_base(const domain::LocalDate& date, std::optional<std::int64_t> employee_id) const = 0;
    virtual SundayRates sunday_rates(const domain::LocalDate& date) const = 0;
    virtual double night_surcharge_rate() const = 0;
    virtual double overtime_day_rate() const = 0;
    virtual double overtime_night_rate() const = 0;
    virtual bool use_sunday_rates() const = 0;
    virtual std::string pay_timing_regular() const = 0;
    virtual std::string pay_timing_surcharges() const = 0;
    virtual std::string pay_timing_overtime() const = 0;
};

/// What the cycle report reads of the settings besides the valuation rules.
class ReportSettings : public ValuationRules
{
public:
    /// Whole hours of ordinary work allowed in the week, at the date.
    virtual int weekly_hours_limit(const domain::LocalDate& date) const = 0;
    /// 1 to 7.
    virtual int workdays_per_week() const = 0;
    /// Schedules are informative only and every day is valued schedule-free.
    virtual bool schedule_informative_only_mode() const = 0;
    /// `max_shift_hours` when stored as a whole number, else the fallback.
    virtual int max_shift_hours(int fallback) const = 0;
};

/// Whether a time of day is night work: before the day start or from the night start on (or, when the night
/// starts at or before the day start, between the two).
bool is_night_time(const domain::LocalTime& time,
                   const domain::LocalTime& day_start,
                   const domain::LocalTime& night_start);

/// Active weekdays of a schedule from its JSON list; none when the text is absent or not a list of whole numbers.
std::optional<std::vector<int>> parse_active_weekdays(const std::optional<std::string>& active_weekdays_json);

/// Cuts one work interval at the day start, at each date's night start and at midnight. Pieces of less than one
/// whole minute are dropped. `active_weekdays` are the day's schedule's (none for a schedule-free day or when unread).
std::vector<CycleSegment> split_segment_by_policy(const domain::LocalDateTime& start,
                                                  const domain::LocalDateTime& end,
                                                  const std::optional<std::vector<int>>& active_weekdays,
                                                  int observed_sunday_weekday,
                                                  bool schedule_free,
                                                  const ValuationRules& rules);

/// What the valuation reads of a cycle.
struct ValuationInput
{
    std::int64_t employee_id = 0;
    std::vector<CycleSegment> segments;
    std::int64_t overtime_minutes = 0;
    std::int64_t weekly_overtime_minutes = 0;
    std::string status;
    bool open_shift_over_threshold = false;
};

/// Lays the larger of the daily and weekly overtime on the last pieces, pays every minute at the hourly base of its
/// piece's date and adds the eleven surcharges. `valuation_date` gives the hourly base only when nothing is valued.
CycleValuation
value_cycle(const ValuationInput& input, const domain::LocalDate& valuation_date, const ValuationRules& rules);

/// Values the row from its own fields, replacing an earlier valuation.
void apply_surcharge_breakdown(AttendanceCycleRow& row,
                               const domain::LocalDate& valuation_date,
                               const ValuationRules& rules);

} // namespace velmora::application
