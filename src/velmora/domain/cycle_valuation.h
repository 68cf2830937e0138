#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/domain/formed_text.h"
#include "velmora/domain/labour_law.h"
#include "velmora/domain/shared_text.h"

namespace velmora::domain {

/// One piece of a cycle's work time: wholly day or wholly night and inside one calendar day.
struct CycleSegment
{
    LocalDateTime start;
    LocalDateTime end;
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

/// The valued amounts of one concept. Money values are rounded to cents; texts come from the exact values and are
/// formed when read.
struct SurchargeValue
{
    std::int64_t minutes = 0;
    MinutesText minutes_display;
    /// Surcharge value over base value, unrounded (a weighted average when the rate changed inside the cycle).
    double rate = 0.0;
    double rate_percent = 0.0;
    /// Empty until the valuation writes it; readers then fall back to the rate itself.
    PercentText rate_display;
    double value = 0.0;
    MoneyText display;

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

/// The figures of a cycle's one-line surcharge summary ("Noche ... @ ...% | ... | Extra ...").
struct SurchargeSummaryFigures
{
    bool set = false;
    std::int64_t night_minutes = 0;
    std::int64_t holiday_day_minutes = 0;
    std::int64_t holiday_night_minutes = 0;
    std::int64_t overtime_minutes = 0;
    double night_rate = 0.0;
    double sunday_day_rate = 0.0;
    double sunday_night_rate = 0.0;

    bool operator==(const SurchargeSummaryFigures&) const = default;
};

struct SurchargeSummaryForm
{
    using Value = SurchargeSummaryFigures;
    static Value unset()
    {
        return {};
    }
    static bool is_unset(const Value& value)
    {
        return !value.set;
    }
    static std::string form(const Value& value);
};

using SurchargeSummaryText = FormedText<SurchargeSummaryForm>;

/// The value of one cycle: numbers only; each display text is formed from its exact figure when read.
struct CycleValuation
{
    ValuedMinutes counts;
    double hourly_base_value = 0.0;
    MoneyText hourly_base_display;
    std::int64_t base_work_minutes = 0;
    MinutesText base_work_minutes_display;
    double base_work_value = 0.0;
    MoneyText base_work_display;
    std::array<SurchargeValue, kSurchargeConceptCount> concepts{};
    double total_surcharge_value = 0.0;
    MoneyText total_surcharge_display;
    double estimated_compensation_value = 0.0;
    MoneyText estimated_compensation_display;
    bool is_provisional = true;
    /// One of the valuation's fixed labels.
    FixedText valuation_status;
    double confirmed_compensation_value = 0.0;
    MoneyText confirmed_compensation_display;
    double provisional_compensation_value = 0.0;
    MoneyText provisional_compensation_display;
    /// Shared by every row with the same text.
    SharedText payment_timing;
    SurchargeSummaryText surcharge_summary;

    const SurchargeValue& concept_value(SurchargeConcept concept_id) const
    {
        return concepts[static_cast<std::size_t>(concept_id)];
    }

    bool operator==(const CycleValuation&) const = default;
};

/// Duration text of a count of minutes: a negative count reads as zero minutes.
std::string row_minutes_text(std::int64_t minutes);

/// Rounds the exact binary value to `decimals` places, halves to even.
double round_half_even(double value, int decimals);

/// The dated labour rules the cutting and the valuation read. The report service hands in one backed by the settings.
class ValuationRules
{
public:
    virtual ~ValuationRules() = default;

    /// Start of day work.
    virtual LocalTime day_start() const = 0;
    virtual LocalTime night_start(const LocalDate& date) const = 0;
    /// Pesos per hour, unrounded.
    virtual double hourly_base(const LocalDate& date, std::optional<std::int64_t> employee_id) const = 0;
    virtual SundayRates sunday_rates(const LocalDate& date) const = 0;
    virtual double night_surcharge_rate() const = 0;
    virtual double overtime_day_rate() const = 0;
    virtual double overtime_night_rate() const = 0;
    virtual bool use_sunday_rates() const = 0;
    virtual std::string pay_timing_regular() const = 0;
    virtual std::string pay_timing_surcharges() const = 0;
    virtual std::string pay_timing_overtime() const = 0;

    enum class PayTiming
    {
        REGULAR,
        SURCHARGES,
        OVERTIME,
    };
    /// The pay timing text as one value the rows can share; by default a new one formed from the text above.
    virtual SharedText shared_pay_timing(PayTiming which) const;
    /// Whether the date is a public holiday; by default the shared holiday calendar's answer.
    virtual bool is_holiday(const LocalDate& date) const;
};

/// Whether a time of day is night work: before the day start or from the night start on (or, when the night
/// starts at or before the day start, between the two).
bool is_night_time(const LocalTime& time, const LocalTime& day_start, const LocalTime& night_start);

/// Active weekdays of a schedule from its JSON list; none when the text is absent or not a list of whole numbers.
std::optional<std::vector<int>> parse_active_weekdays(const std::optional<std::string>& active_weekdays_json);

/// Cuts one work interval at the day start, at each date's night start and at midnight. Pieces of less than one
/// whole minute are dropped. `active_weekdays` are the day's schedule's (none for a schedule-free day or when unread).
std::vector<CycleSegment> split_segment_by_policy(const LocalDateTime& start,
                                                  const LocalDateTime& end,
                                                  const std::optional<std::vector<int>>& active_weekdays,
                                                  int observed_sunday_weekday,
                                                  bool schedule_free,
                                                  const ValuationRules& rules);

/// The same pieces appended to `pieces`.
void append_split_segments(std::vector<CycleSegment>& pieces,
                           const LocalDateTime& start,
                           const LocalDateTime& end,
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
CycleValuation value_cycle(const ValuationInput& input, const LocalDate& valuation_date, const ValuationRules& rules);

} // namespace velmora::domain
