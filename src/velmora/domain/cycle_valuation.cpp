/*
 * Cuts work intervals into pieces labelled by night, rest day, holiday and observed Sunday, and
 * turns a cycle's pieces into minutes, money and a payment status. The caller cuts first and
 * passes the pieces to value_cycle, which places overtime on the last minutes, counts them, prices
 * them, then fills the figures and finally the status that depends on them. Counting and pricing
 * use the same test for holiday rates, so minutes and money fall on the same side. Amounts stay
 * unrounded until the figures are written. Rates, hours and holidays are asked of ValuationRules,
 * and the only state kept between calls is per-thread scratch lists and one constant shared text.
 */
#include "velmora/domain/cycle_valuation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/domain/holiday_calendar.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"

namespace velmora::domain {

namespace {

constexpr std::string_view kProvisionalPaymentTiming = "No programar pago hasta cerrar/revisar marcaciones";
constexpr std::string_view kProvisionalOverThreshold =
    "PROVISIONAL \u00b7 salida ausente; jornada supera el umbral de revisi\u00f3n";
constexpr std::string_view kProvisionalPending = "PROVISIONAL \u00b7 pendiente de cerrar/revisar marcaciones";
constexpr std::string_view kConfirmed = "CONFIRMADO \u00b7 ciclo completo";

// Running sums of one concept. The base is kept beside the surcharge so that their quotient gives
// the effective rate when pieces had different rates or hourly values.
struct ConceptSum
{
    std::int64_t minutes = 0;
    double base_value = 0.0;
    double surcharge_value = 0.0;
};

// Adds one piece's share: 90 minutes at 12000 per hour and a rate of 0.35 add 18000 to the base
// and 6300 to the surcharge. Zero minutes add nothing, so callers pass empty shares without
// checking.
void add_to_concept(ConceptSum& sum, std::int64_t minutes, double hourly_base, double rate)
{
    if (minutes <= 0) {
        return;
    }
    const double base = hourly_base * static_cast<double>(minutes) / 60.0;
    sum.minutes += minutes;
    sum.base_value += base;
    sum.surcharge_value += base * rate;
}

// Indexed by the numeric value of SurchargeConcept, so the order must follow the enum. A missing
// entry would still compile and leave an empty key at the end, while a swapped pair would exchange
// two concepts' keys.
constexpr std::array<std::string_view, kSurchargeConceptCount> kSurchargeKeys = {
    "night_surcharge",
    "restday_surcharge",
    "restnight_surcharge",
    "sunday_day_surcharge",
    "sunday_night_surcharge",
    "overtime_day_surcharge",
    "overtime_night_surcharge",
    "overtime_rest_day_surcharge",
    "overtime_rest_night_surcharge",
    "overtime_sunday_day_surcharge",
    "overtime_sunday_night_surcharge",
};

} // namespace

std::string SurchargeSummaryForm::form(const Value& value)
{
    return "Noche " + row_minutes_text(value.night_minutes) + " @ " + percent_text(value.night_rate) +
           "% | Dom/Fest diurno " + row_minutes_text(value.holiday_day_minutes) + " @ " +
           percent_text(value.sunday_day_rate) + "% | Dom/Fest nocturno " +
           row_minutes_text(value.holiday_night_minutes) + " @ " + percent_text(value.sunday_night_rate) +
           "% | Extra " + row_minutes_text(value.overtime_minutes);
}

std::string_view surcharge_key(SurchargeConcept concept_id)
{
    return kSurchargeKeys[static_cast<std::size_t>(concept_id)];
}

std::int64_t ValuedMinutes::total() const
{
    return regular_day + regular_night + regular_holiday_day + regular_holiday_night + overtime_total();
}

// Part of total() as well, so adding the two would count overtime twice.
std::int64_t ValuedMinutes::overtime_total() const
{
    return overtime_day + overtime_night + overtime_holiday_day + overtime_holiday_night;
}

std::string row_minutes_text(std::int64_t minutes)
{
    return MinutesForm::form(minutes);
}

namespace {

/// The powers of ten a double holds exactly.
constexpr std::array<double, 23> kExactPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/// The exact binary value rounded, ties to even, through its decimal text, read back.
double round_half_even_through_text(double value, int decimals)
{
    const std::string text = fixed_decimal_text(value, decimals);
    double rounded = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    // A negative value that rounds away reads back as -0.0, which compares equal to 0.0 and is
    // replaced by plain zero here.
    return rounded == 0.0 ? 0.0 : rounded;
}

} // namespace

// The exact value decides, not its printed form: 0.125 to two places is a true half and goes to
// the even 0.12, 0.375 goes to 0.38, and 2.675, stored slightly below that decimal, goes to 2.67.
// Infinities and NaN come back unchanged.
double round_half_even(double value, int decimals)
{
    if (!std::isfinite(value)) {
        return value;
    }
    if (decimals < 0 || decimals >= static_cast<int>(kExactPowersOfTen.size())) {
        return round_half_even_through_text(value, decimals);
    }
    // The same result without forming text. With p the scaled magnitude as rounded and e its exact rounding error
    // (from fma), the exact scaled value is p + e with |e| at most half a unit in the last place of p. Below 2^52,
    // p's fraction r is exact and so is its distance to one half, which is either 0 or at least a whole unit in the
    // last place: only an exact-looking half needs e to decide. The rounded count and the power of ten are exact
    // doubles, so their quotient is the nearest double to the decimal, as reading the text gives it.
    const double scale = kExactPowersOfTen[static_cast<std::size_t>(decimals)];
    const double magnitude = std::fabs(value);
    const double scaled = magnitude * scale;
    // From 2^52 on a double has no fraction bits, so the half test below would say nothing.
    // Written as a negation, the test also sends a product that overflowed to infinity down the
    // text path.
    if (!(scaled < 4503599627370496.0)) { // 2^52
        return round_half_even_through_text(value, decimals);
    }
    // For 2.675 and two places the product rounds to 267.5, but this error is negative, so the
    // true value lies below the half and the count stays at 267.
    const double error = std::fma(magnitude, scale, -scaled);
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    double count = whole;
    if (fraction > 0.5 || (fraction == 0.5 && (error > 0.0 || (error == 0.0 && std::fmod(whole, 2.0) != 0.0)))) {
        count = whole + 1.0;
    }
    // Keeps a small negative value such as -0.001 at two places from becoming -0.0.
    if (count == 0.0) {
        return 0.0;
    }
    const double rounded = count / scale;
    return value < 0.0 ? -rounded : rounded;
}

// Builds a fresh SharedText on each call from the virtual text functions, so an implementation
// that overrides only those still works. Sharing one value across rows needs an override of this
// method. OVERTIME leaves the switch for the final return, which gives every path a result.
SharedText ValuationRules::shared_pay_timing(PayTiming which) const
{
    switch (which) {
    case PayTiming::REGULAR:
        return SharedText(pay_timing_regular());
    case PayTiming::SURCHARGES:
        return SharedText(pay_timing_surcharges());
    case PayTiming::OVERTIME:
        break;
    }
    return SharedText(pay_timing_overtime());
}

bool ValuationRules::is_holiday(const LocalDate& date) const
{
    return is_colombia_holiday(date);
}

// With day start 06:00 and night start 19:00, 05:59 and 19:00 are night and 06:00 is day, since
// each boundary belongs to the period it opens. With night start 00:00 the second form applies and
// night runs from 00:00 up to 06:00. Equal starts leave no night at all.
bool is_night_time(const LocalTime& time, const LocalTime& day_start, const LocalTime& night_start)
{
    if (day_start < night_start) {
        return time < day_start || time >= night_start;
    }
    return time >= night_start && time < day_start;
}

// One item that is not an integer rejects the whole list rather than being skipped, so a schedule
// is never half read. An empty array does come back as an empty list, which the cutting treats
// like no list. The numbers are not range checked.
std::optional<std::vector<int>> parse_active_weekdays(const std::optional<std::string>& active_weekdays_json)
{
    if (!active_weekdays_json) {
        return std::nullopt;
    }
    try {
        const Json parsed = parse_json(*active_weekdays_json);
        if (!parsed.is_array()) {
            return std::nullopt;
        }
        std::vector<int> weekdays;
        for (const auto& item : parsed) {
            if (!item.is_number_integer()) {
                return std::nullopt;
            }
            weekdays.push_back(item.get<int>());
        }
        return weekdays;
    } catch (const std::exception&) {
        // Text that does not parse counts as no schedule, so one bad record does not stop the
        // valuation.
        return std::nullopt;
    }
}

std::vector<CycleSegment> split_segment_by_policy(const LocalDateTime& start,
                                                  const LocalDateTime& end,
                                                  const std::optional<std::vector<int>>& active_weekdays,
                                                  int observed_sunday_weekday,
                                                  bool schedule_free,
                                                  const ValuationRules& rules)
{
    std::vector<CycleSegment> pieces;
    append_split_segments(pieces, start, end, active_weekdays, observed_sunday_weekday, schedule_free, rules);
    return pieces;
}

// Gathers the boundaries strictly inside the interval, sorts them and makes one piece between each
// neighbouring pair. Saturday 18:00 to Sunday 02:00, with day start 06:00 and night start 19:00,
// is cut at 19:00 and 00:00 into pieces of 60, 300 and 120 minutes, the last two at night. An
// empty or reversed interval appends nothing, and pieces already in the list are left alone.
void append_split_segments(std::vector<CycleSegment>& pieces,
                           const LocalDateTime& start,
                           const LocalDateTime& end,
                           const std::optional<std::vector<int>>& active_weekdays,
                           int observed_sunday_weekday,
                           bool schedule_free,
                           const ValuationRules& rules)
{
    if (!(start < end)) {
        return;
    }
    const LocalTime day_start = rules.day_start();
    // The cut points in order, each once (a handful per day: sorted in place rather than kept in a tree). The list
    // is kept per thread, so cutting a month of cycles does not allocate one per cycle.
    thread_local std::vector<LocalDateTime> cuts;
    // The list still holds the previous call's points. Since it is shared by every call on the
    // thread, a ValuationRules method called below must not cut segments itself, or it would
    // replace the points in use.
    cuts.clear();
    cuts.push_back(start);
    cuts.push_back(end);
    const auto add_cut = [&](const LocalDateTime& point) {
        // Strict on both sides: the interval's own ends are already in the list, and a boundary
        // outside would stretch the work time.
        if (start < point && point < end) {
            cuts.push_back(point);
        }
    };
    // Only the days from the start's to the end's can cut: a day's cuts lie in [its midnight, the next midnight],
    // so the day before the start cuts nothing after the start, and the day after the end nothing before the end.
    // Each day's night start is asked once and kept for its pieces.
    thread_local std::vector<std::pair<LocalDate, LocalTime>> night_starts;
    night_starts.clear();
    for (LocalDate d = start.date;;) {
        const LocalTime night_start = rules.night_start(d);
        night_starts.emplace_back(d, night_start);
        add_cut(combine(d, day_start));
        add_cut(combine(d, night_start));
        // The end date is handled before leaving, because its day or night start may fall before
        // the end time.
        if (!(d < end.date)) {
            break;
        }
        const LocalDate next = add_days(d, 1);
        add_cut(at_midnight(next));
        d = next;
    }
    const auto night_start_of = [&](const LocalDate& date) {
        for (const auto& [day, night_start] : night_starts) {
            if (day == date) {
                return night_start;
            }
        }
        return rules.night_start(date);
    };
    std::sort(cuts.begin(), cuts.end());
    // Two boundaries may coincide, such as a night start at midnight. Only neighbours are
    // compared, so the sort must come first.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // Without a usable schedule the rest day is the observed Sunday. With one, it is each weekday
    // the schedule does not list, so an observed Sunday listed as active is not a rest day.
    const bool weekday_rest_rule = schedule_free || !active_weekdays || active_weekdays->empty();
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const LocalDateTime& piece_start = cuts[i];
        const LocalDateTime& piece_end = cuts[i + 1];
        // Division drops the seconds of each piece separately: a piece of 90 seconds counts as 1
        // minute, and one of 30 seconds is skipped below.
        const std::int64_t minutes = micros_between(piece_start, piece_end) / kMicrosPerMinute;
        if (minutes <= 0) {
            continue;
        }
        const int weekday = domain::weekday(piece_start.date);
        CycleSegment& piece = pieces.emplace_back();
        piece.start = piece_start;
        piece.end = piece_end;
        piece.minutes = minutes;
        // Testing the start alone is enough, because no piece crosses a day start, night start or
        // midnight. The same holds for the date-based labels below.
        piece.is_night = is_night_time(time_of(piece_start), day_start, night_start_of(piece_start.date));
        piece.is_rest_day = weekday_rest_rule ? weekday == observed_sunday_weekday
                                              : std::find(active_weekdays->begin(), active_weekdays->end(), weekday) ==
                                                    active_weekdays->end();
        piece.is_holiday = rules.is_holiday(piece_start.date);
        piece.is_observed_sunday = weekday == observed_sunday_weekday;
    }
}

namespace {

/// One piece of the cycle cut into its regular and overtime minutes.
struct Split
{
    const CycleSegment* piece;
    std::int64_t regular;
    std::int64_t overtime;
};

/// The rates of the settings every piece shares, read once per cycle.
struct CycleRates
{
    bool use_sunday_rates = false;
    double night = 0.0;
    double overtime_day = 0.0;
    double overtime_night = 0.0;
};

/// The surcharge sums by concept and the base value of every minute, unrounded.
struct PricedSplits
{
    std::array<ConceptSum, kSurchargeConceptCount> sums{};
    double base_value = 0.0;
};

// The one test for which pieces are paid at Sunday rates, used by both counting and pricing. The
// setting matters only for an observed Sunday that is neither a holiday nor a rest day; the other
// two cases qualify regardless.
bool at_holiday_rates(const CycleSegment& piece, bool use_sunday_rates)
{
    return piece.is_holiday || piece.is_rest_day || (piece.is_observed_sunday && use_sunday_rates);
}

// Chooses the concept, not the rate. A holiday that also falls on a rest day or observed Sunday is
// booked under the Sunday concepts, so its minutes appear in one concept only.
bool holiday_only(const CycleSegment& piece)
{
    return piece.is_holiday && !piece.is_rest_day && !piece.is_observed_sunday;
}

/// Overtime sits on the last minutes of the cycle; the larger of daily and weekly is placed, never their sum. The
/// pieces come last first.
std::vector<Split> place_overtime(const ValuationInput& input)
{
    // Negative counts are treated as zero. With pieces of 300 and 180 minutes, 240 of daily and
    // 120 of weekly overtime, 240 is placed: the last piece becomes all overtime and the first
    // splits into 240 regular and 60 overtime. This relies on the segments being in time order.
    std::int64_t overtime_left = std::max(std::max<std::int64_t>(input.overtime_minutes, 0),
                                          std::max<std::int64_t>(input.weekly_overtime_minutes, 0));
    std::vector<Split> splits;
    for (auto it = input.segments.rbegin(); it != input.segments.rend(); ++it) {
        if (it->minutes <= 0) {
            continue;
        }
        // Once the overtime is used up, this gives zero and earlier pieces stay regular. Overtime
        // beyond the cycle's minutes finds no piece and is not counted.
        const std::int64_t overtime = std::min(overtime_left, it->minutes);
        overtime_left -= overtime;
        splits.push_back({&*it, it->minutes - overtime, overtime});
    }
    return splits;
}

// Sorts each split's two parts into one of eight counters by holiday rate and night. A piece
// contributes exactly its own minutes, so total() equals the valued time of the cycle.
ValuedMinutes count_minutes(const std::vector<Split>& splits, bool use_sunday_rates)
{
    ValuedMinutes counts;
    for (const Split& split : splits) {
        const bool holiday = at_holiday_rates(*split.piece, use_sunday_rates);
        const bool night = split.piece->is_night;
        if (holiday) {
            (night ? counts.regular_holiday_night : counts.regular_holiday_day) += split.regular;
            (night ? counts.overtime_holiday_night : counts.overtime_holiday_day) += split.overtime;
        } else {
            (night ? counts.regular_night : counts.regular_day) += split.regular;
            (night ? counts.overtime_night : counts.overtime_day) += split.overtime;
        }
    }
    return counts;
}

// Every minute, overtime included, earns the hourly base once, and the concepts hold only what is
// paid on top. Overtime rates are therefore the extra share: 60 minutes at 10000 and a rate of
// 0.25 add 10000 to the base and 2500 to the surcharge.
PricedSplits price_splits(const std::vector<Split>& splits,
                          std::optional<std::int64_t> employee_id,
                          const CycleRates& rates,
                          const ValuationRules& rules)
{
    PricedSplits priced;
    const auto sum_of = [&](SurchargeConcept concept_id) -> ConceptSum& {
        return priced.sums[static_cast<std::size_t>(concept_id)];
    };
    for (const Split& split : splits) {
        const CycleSegment& piece = *split.piece;
        // Asked per piece, so a cycle that crosses midnight into a new hourly value is paid at
        // each date's own. The minutes stay with the date on which the piece starts.
        const double hourly = rules.hourly_base(piece.start.date, employee_id);
        priced.base_value += hourly * static_cast<double>(split.regular + split.overtime) / 60.0;
        const bool night = piece.is_night;
        if (!at_holiday_rates(piece, rates.use_sunday_rates)) {
            // Ordinary daytime minutes have no concept, since the base already pays them in full.
            if (night) {
                add_to_concept(sum_of(SurchargeConcept::NIGHT), split.regular, hourly, rates.night);
            }
            add_to_concept(sum_of(night ? SurchargeConcept::OVERTIME_NIGHT : SurchargeConcept::OVERTIME_DAY),
                           split.overtime,
                           hourly,
                           night ? rates.overtime_night : rates.overtime_day);
            // Ends the ordinary case here, so no piece collects both an ordinary and a holiday
            // surcharge.
            continue;
        }
        const SundayRates sunday = rules.sunday_rates(piece.start.date);
        // Both branches use the same rates for the date and differ only in the concept booked.
        // RESTDAY and RESTNIGHT receive plain public holidays, while weekly rest days and observed
        // Sundays go to the Sunday concepts.
        if (holiday_only(piece)) {
            add_to_concept(sum_of(night ? SurchargeConcept::RESTNIGHT : SurchargeConcept::RESTDAY),
                           split.regular,
                           hourly,
                           night ? sunday.night : sunday.day);
            add_to_concept(sum_of(night ? SurchargeConcept::OVERTIME_REST_NIGHT : SurchargeConcept::OVERTIME_REST_DAY),
                           split.overtime,
                           hourly,
                           night ? sunday.overtime_night : sunday.overtime_day);
        } else {
            add_to_concept(sum_of(night ? SurchargeConcept::SUNDAY_NIGHT : SurchargeConcept::SUNDAY_DAY),
                           split.regular,
                           hourly,
                           night ? sunday.night : sunday.day);
            add_to_concept(
                sum_of(night ? SurchargeConcept::OVERTIME_SUNDAY_NIGHT : SurchargeConcept::OVERTIME_SUNDAY_DAY),
                split.overtime,
                hourly,
                night ? sunday.overtime_night : sunday.overtime_day);
        }
    }
    return priced;
}

/// The rounded values and texts of the base, each concept and the totals; the estimate is returned unrounded.
double set_money_figures(CycleValuation& out,
                         const PricedSplits& priced,
                         std::optional<std::int64_t> employee_id,
                         const LocalDate& valuation_date,
                         const ValuationRules& rules)
{
    const double base_value = priced.base_value;
    out.base_work_minutes = out.counts.total();
    out.base_work_minutes_display = MinutesText(out.base_work_minutes);
    // An average weighted by minutes: 60 minutes at 10000 and 180 at 12000 give 46000 over 4
    // hours, or 11500. With no minutes the division would be by zero, so the base of the valuation
    // date stands in.
    const double hourly_exact = out.base_work_minutes > 0
                                    ? base_value / (static_cast<double>(out.base_work_minutes) / 60.0)
                                    : rules.hourly_base(valuation_date, employee_id);
    double surcharge_total = 0.0;
    for (const ConceptSum& sum : priced.sums) {
        surcharge_total += sum.surcharge_value;
    }
    // Summed from unrounded parts, so the shown total can differ by a cent from the shown
    // concepts: two surcharges of 0.004 each round to 0.00, yet their total rounds to 0.01.
    const double estimated = base_value + surcharge_total;
    // The texts are formed when read, so an amount their forming would refuse is refused here, as when the texts
    // were written with the valuation. A sum is finite only when each of its parts is.
    if (!std::isfinite(hourly_exact) || !std::isfinite(estimated)) {
        throw ValueError("Valor monetario invalido");
    }
    out.hourly_base_value = round_half_even(hourly_exact, 4);
    out.hourly_base_display = MoneyText(hourly_exact);
    out.base_work_value = round_half_even(base_value, 2);
    out.base_work_display = MoneyText(base_value);

    for (std::size_t i = 0; i < kSurchargeConceptCount; ++i) {
        const ConceptSum& sum = priced.sums[i];
        SurchargeValue& value = out.concepts[i];
        value.minutes_display = MinutesText(sum.minutes);
        value.display = MoneyText(sum.surcharge_value);
        if (sum.minutes == 0) {
            // Nothing was added: every figure is zero, as the rounding of zero gives it.
            value.rate_display = PercentText(0.0);
            continue;
        }
        value.minutes = sum.minutes;
        // A zero hourly base leaves minutes with no base value; the rate is then zero instead of
        // NaN.
        value.rate = sum.base_value != 0.0 ? sum.surcharge_value / sum.base_value : 0.0;
        value.rate_percent = round_half_even(value.rate * 100.0, 2);
        value.rate_display = PercentText(value.rate);
        value.value = round_half_even(sum.surcharge_value, 2);
    }
    out.total_surcharge_value = round_half_even(surcharge_total, 2);
    out.total_surcharge_display = MoneyText(surcharge_total);
    out.estimated_compensation_value = round_half_even(estimated, 2);
    out.estimated_compensation_display = MoneyText(estimated);
    // Handed on unrounded because the confirmed and provisional texts are formed from the exact
    // amount.
    return estimated;
}

/// Confirmed or provisional, when it is paid, and the surcharge summary.
void set_status_and_timing(CycleValuation& out,
                           const ValuationInput& input,
                           double estimated,
                           double night_rate,
                           const ValuationRules& rules)
{
    const ValuedMinutes& counts = out.counts;
    // Any status other than COMPLETE, an empty one included, makes the cycle provisional. The case
    // of ASCII letters does not matter.
    out.is_provisional = to_upper_ascii(input.status) != "COMPLETE";
    // The whole estimate goes to either the confirmed or the provisional figure and the other is
    // zero, so sums over many cycles never count one twice.
    out.confirmed_compensation_value = out.is_provisional ? 0.0 : out.estimated_compensation_value;
    out.confirmed_compensation_display = MoneyText(out.is_provisional ? 0.0 : estimated);
    out.provisional_compensation_value = out.is_provisional ? out.estimated_compensation_value : 0.0;
    out.provisional_compensation_display = MoneyText(out.is_provisional ? estimated : 0.0);

    using PayTiming = ValuationRules::PayTiming;
    if (out.is_provisional) {
        // Built once, on first use, and shared by all provisional rows after that.
        static const SharedText provisional_timing{std::string(kProvisionalPaymentTiming)};
        out.payment_timing = provisional_timing;
        out.valuation_status =
            FixedText(input.open_shift_over_threshold ? kProvisionalOverThreshold : kProvisionalPending);
    } else if (counts.overtime_total() > 0 || input.weekly_overtime_minutes > 0) {
        out.payment_timing = rules.shared_pay_timing(PayTiming::OVERTIME);
        out.valuation_status = FixedText(kConfirmed);
    } else if (counts.regular_night > 0 || counts.regular_holiday_day > 0 || counts.regular_holiday_night > 0) {
        out.payment_timing = rules.shared_pay_timing(PayTiming::SURCHARGES);
        out.valuation_status = FixedText(kConfirmed);
    } else {
        out.payment_timing = rules.shared_pay_timing(PayTiming::REGULAR);
        out.valuation_status = FixedText(kConfirmed);
    }

    SurchargeSummaryFigures summary;
    // Without this flag the figures count as unset, and a cycle whose minutes are all zero could
    // not be told from one never valued.
    summary.set = true;
    summary.night_minutes = counts.regular_night;
    summary.holiday_day_minutes = counts.regular_holiday_day;
    summary.holiday_night_minutes = counts.regular_holiday_night;
    summary.overtime_minutes = counts.overtime_total();
    // This is the configured rate, so it is present even when the cycle has no night minutes.
    summary.night_rate = night_rate;
    summary.sunday_day_rate = out.concept_value(SurchargeConcept::SUNDAY_DAY).rate;
    summary.sunday_night_rate = out.concept_value(SurchargeConcept::SUNDAY_NIGHT).rate;
    out.surcharge_summary = SurchargeSummaryText(summary);
}

} // namespace

// The order matters: the splits feed both counting and pricing, the money figures read the counts,
// and the status reads the counts and the rounded estimate. The input must stay unchanged until
// pricing is done, as the splits point into it. A result that is not finite throws ValueError, and
// no partial valuation is returned.
CycleValuation value_cycle(const ValuationInput& input, const LocalDate& valuation_date, const ValuationRules& rules)
{
    CycleValuation out;
    CycleRates rates;
    rates.use_sunday_rates = rules.use_sunday_rates();
    const std::vector<Split> splits = place_overtime(input);
    out.counts = count_minutes(splits, rates.use_sunday_rates);
    rates.night = rules.night_surcharge_rate();
    rates.overtime_day = rules.overtime_day_rate();
    rates.overtime_night = rules.overtime_night_rate();
    const PricedSplits priced = price_splits(splits, input.employee_id, rates, rules);
    const double estimated = set_money_figures(out, priced, input.employee_id, valuation_date, rules);
    set_status_and_timing(out, input, estimated, rates.night, rules);
    return out;
}

} // namespace velmora::domain
