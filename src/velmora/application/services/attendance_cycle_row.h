#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

namespace velmora::application {

/// One piece of a cycle's work time: wholly day or wholly night and inside one calendar day.
struct CycleSegment
{
    domain::LocalDateTime start;
    domain::LocalDateTime end;
    /// Whole minutes, at least 1.
    std::int64_t minutes = 0;
    bool is_night = false;
    bool is_rest_day = false;
    bool is_holiday = false;
    bool is_observed_sunday = false;

    bool operator==(const CycleSegment&) const = default;
};

/// The eleven surcharge concepts, in the order their keys are listed.
enum class SurchargeConcept
{
    NIGHT,
    RESTDAY,
    RESTNIGHT,
    SUNDAY_DAY,
    SUNDAY_NIGHT,
    OVERTIME_DAY,
    OVERTIME_NIGHT,
    OVERTIME_REST_DAY,
    OVERTIME_REST_NIGHT,
    OVERTIME_SUNDAY_DAY,
    OVERTIME_SUNDAY_NIGHT,
};

inline constexpr std::size_t kSurchargeConceptCount = 11;

/// Key prefix of a concept: "night_surcharge", "restday_surcharge", ...
std::string_view surcharge_key(SurchargeConcept concept_id);

/// The valued amounts of one concept. Money values are rounded to cents; texts come from the exact values.
struct SurchargeValue
{
    std::int64_t minutes = 0;
    std::string minutes_display;
    /// Surcharge value over base value, unrounded (a weighted average when the rate changed inside the cycle).
    double rate = 0.0;
    double rate_percent = 0.0;
    std::string rate_display = "0.00%";
    double value = 0.0;
    std::string display;

    bool operator==(const SurchargeValue&) const = default;
};

/// Minute counts of a valued cycle. The rest-day and Sunday counts of the row carry the same numbers, so each
/// pair is kept once.
struct ValuedMinutes
{
    std::int64_t regular_day = 0;
    std::int64_t regular_night = 0;
    /// Regular minutes of pieces paid at holiday rates.
    std::int64_t regular_holiday_day = 0;
    std::int64_t regular_holiday_night = 0;
    std::int64_t overtime_day = 0;
    std::int64_t overtime_night = 0;
    std::int64_t overtime_holiday_day = 0;
    std::int64_t overtime_holiday_night = 0;

    std::int64_t total() const;
    std::int64_t overtime_total() const;

    bool operator==(const ValuedMinutes&) const = default;
};

/// The value of one cycle.
struct CycleValuation
{
    ValuedMinutes counts;
    double hourly_base_value = 0.0;
    std::string hourly_base_display;
    std::int64_t base_work_minutes = 0;
    std::string base_work_minutes_display;
    double base_work_value = 0.0;
    std::string base_work_display;
    std::array<SurchargeValue, kSurchargeConceptCount> concepts{};
    double total_surcharge_value = 0.0;
    std::string total_surcharge_display;
    double estimated_compensation_value = 0.0;
    std::string estimated_compensation_display;
    bool is_provisional = true;
    std::string valuation_status;
    double confirmed_compensation_value = 0.0;
    std::string confirmed_compensation_display;
    double provisional_compensation_value = 0.0;
    std::string provisional_compensation_display;
    std::string payment_timing;
    std::string surcharge_summary;

    const SurchargeValue& concept_value(SurchargeConcept concept_id) const
    {
        return concepts[static_cast<std::size_t>(concept_id)];
    }

    bool operator==(const CycleValuation&) const = default;
};

/// One valued check-in to check-out cycle of an employee's work day. Built on request, never stored.
struct AttendanceCycleRow
{
    std::int64_t employee_id = 0;
    std::string employee_name;
    std::string employee_code;
    domain::LocalDate work_date;
    std::string schedule_name;
    /// From 1 within the day result.
    int cycle = 0;
    std::optional<domain::LocalDateTime> check_in;
    std::optional<domain::LocalDateTime> check_out;
    /// "COMPLETE", "INCOMPLETE" or "INCONSISTENT".
    std::string status;
    std::vector<std::string> issues;
    std::int64_t worked_minutes = 0;
    std::int64_t break_minutes = 0;
    std::string worked_display;
    std::string break_display;
    /// Only an open cycle evaluated beyond the longest shift sets it.
    bool open_shift_over_threshold = false;
    /// The cycle's work time cut into pieces, in time order.
    std::vector<CycleSegment> segments;

    std::int64_t overtime_minutes = 0;
    std::string overtime_display;
    std::int64_t weekly_limit_minutes = 0;
    std::int64_t weekly_worked_accumulated_minutes = 0;
    std::int64_t weekly_overtime_minutes = 0;
    std::string weekly_overtime_display;
    std::int64_t weekly_remaining_minutes = 0;
    std::string weekly_remaining_display;
    /// Notes of the overtime negotiation, joined by " | "; empty when none applies.
    std::string negotiation_comment;

    CycleValuation valuation;
};

/// Duration text of a row: a negative count reads as zero minutes.
std::string row_minutes_text(std::int64_t minutes);

/// "YYYY-MM-DD HH:MM:SS" (fraction only when not zero), empty when absent.
std::string row_time_text(const std::optional<domain::LocalDateTime>& value);

/// Rounds the exact binary value to `decimals` places, halves to even.
double round_half_even(double value, int decimals);

/// The row as a map of its text keys (every key of a returned row; `negotiation_comment` and
/// `open_shift_over_threshold` only when they apply). `_segments` holds the pieces as objects.
domain::Json to_json(const AttendanceCycleRow& row);

} // namespace velmora::application
