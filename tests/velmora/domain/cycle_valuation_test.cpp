/*
 * Checks how a stretch of work becomes money. The first test cuts worked time into pieces at the
 * policy's boundaries and flags each one; the second hands flagged pieces to value_cycle, which
 * places overtime, sums minutes per bucket and prices the surcharges. FixedRules supplies the
 * rates to both, with figures simple enough to work out by hand. The remaining tests cover the
 * rounding, compared bit for bit with a path through decimal text, and the refusal of amounts that
 * cannot be shown.
 */
#include "velmora/domain/cycle_valuation.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::domain {
namespace {

// Round numbers: 6000 an hour is 100 a minute. The Sunday day rate steps from 0.80 to 0.90 on 2026-07-01 and the
// night starts at 21:00 before 2025-12-25, at 19:00 from then on.
class FixedRules : public ValuationRules
{
public:
    // Public and mutable so a case can switch Sunday rates off before valuing; a piece flagged
    // only as observed Sunday then counts as an ordinary day.
    bool sunday_rates_on = true;

    LocalTime day_start() const override
    {
        return {6, 0};
    }
    LocalTime night_start(const LocalDate& date) const override
    {
        // The comparison is strict, so 2025-12-25 itself already uses 19:00. Work at 20:00 on
        // 2025-12-26 is night only because of this step.
        return date < LocalDate{2025, 12, 25} ? LocalTime{21, 0} : LocalTime{19, 0};
    }
    double hourly_base(const LocalDate&, std::optional<std::int64_t>) const override
    {
        return 6000.0;
    }
    SundayRates sunday_rates(const LocalDate& date) const override
    {
        const double day = date < LocalDate{2026, 7, 1} ? 0.80 : 0.90;
        // The later rates add an ordinary surcharge to the Sunday day rate rather than multiply by
        // it: 0.80 + 0.35 = 1.15, the 115.00% expected below for night work on a holiday.
        return {day, day + 0.35, day + 0.25, day + 0.75};
    }
    double night_surcharge_rate() const override
    {
        return 0.35;
    }
    double overtime_day_rate() const override
    {
        return 0.25;
    }
    double overtime_night_rate() const override
    {
        return 0.75;
    }
    bool use_sunday_rates() const override
    {
        return sunday_rates_on;
    }
    std::string pay_timing_regular() const override
    {
        return "regular";
    }
    std::string pay_timing_surcharges() const override
    {
        return "recargos";
    }
    std::string pay_timing_overtime() const override
    {
        return "extras";
    }
};

TEST(CycleValuationTest, CutsWorkAtDayStartNightStartAndMidnight)
{
    const FixedRules rules;
    struct Piece
    {
        LocalDateTime start;
        std::int64_t minutes;
        bool night = false;
        bool rest_day = false;
        bool holiday = false;
        bool observed_sunday = false;
    };
    struct Case
    {
        const char* name;
        LocalDateTime start, end;
        // Weekdays count from Monday as 0. 2025-08-09 is a Saturday, 5, absent from {0, 1, 2, 3,
        // 4}, so it is a rest day under a schedule. 2025-08-06 is a Wednesday, 2, an active
        // weekday that still becomes the rest day when schedule-free, because the observed weekday
        // is 2.
        std::optional<std::vector<int>> active_weekdays = std::nullopt;
        int observed;
        bool schedule_free;
        std::vector<Piece> pieces;
    };
    // Midnight cuts even when both sides are night, because the holiday flag belongs to a date. In
    // the seconds row, 08:00:30 to 09:00:10 lasts 59 min 40 s and gives 59; clearing the seconds
    // of each end first would give 60. The start of that piece keeps its 30 seconds.
    const Case cases[] = {
        {.name = "dawn crosses the day start",
         .start = make_date_time(2025, 8, 4, 5, 0),
         .end = make_date_time(2025, 8, 4, 7, 0),
         .observed = 6,
         .schedule_free = true,
         .pieces = {{.start = make_date_time(2025, 8, 4, 5, 0), .minutes = 60, .night = true},
                    {.start = make_date_time(2025, 8, 4, 6, 0), .minutes = 60}}},
        {.name = "midnight starts a piece of the next date, a holiday",
         .start = make_date_time(2025, 8, 6, 22, 0),
         .end = make_date_time(2025, 8, 7, 2, 0),
         .observed = 6,
         .schedule_free = true,
         .pieces = {{.start = make_date_time(2025, 8, 6, 22, 0), .minutes = 120, .night = true},
                    {.start = make_date_time(2025, 8, 7, 0, 0), .minutes = 120, .night = true, .holiday = true}}},
        {.name = "night from 19:00 after the cutover",
         .start = make_date_time(2025, 12, 26, 20, 0),
         .end = make_date_time(2025, 12, 26, 22, 0),
         .observed = 6,
         .schedule_free = true,
         .pieces = {{.start = make_date_time(2025, 12, 26, 20, 0), .minutes = 120, .night = true}}},
        {.name = "seconds are dropped",
         .start = make_date_time(2025, 8, 4, 8, 0, 30),
         .end = make_date_time(2025, 8, 4, 9, 0, 10),
         .observed = 6,
         .schedule_free = true,
         .pieces = {{.start = make_date_time(2025, 8, 4, 8, 0, 30), .minutes = 59}}},
        {.name = "schedule rest day is an inactive weekday",
         .start = make_date_time(2025, 8, 9, 8, 0),
         .end = make_date_time(2025, 8, 9, 9, 0),
         .active_weekdays = std::vector<int>{0, 1, 2, 3, 4},
         .observed = 6,
         .schedule_free = false,
         .pieces = {{.start = make_date_time(2025, 8, 9, 8, 0), .minutes = 60, .rest_day = true}}},
        {.name = "schedule-free rest day is the observed weekday",
         .start = make_date_time(2025, 8, 6, 8, 0),
         .end = make_date_time(2025, 8, 6, 9, 0),
         .active_weekdays = std::vector<int>{0, 1, 2, 3, 4},
         .observed = 2,
         .schedule_free = true,
         .pieces =
             {{.start = make_date_time(2025, 8, 6, 8, 0), .minutes = 60, .rest_day = true, .observed_sunday = true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pieces =
            split_segment_by_policy(c.start, c.end, c.active_weekdays, c.observed, c.schedule_free, rules);
        // A size mismatch must end the test here, since the loop indexes both lists by the same
        // position.
        ASSERT_EQ(pieces.size(), c.pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].start, c.pieces[i].start);
            EXPECT_EQ(pieces[i].minutes, c.pieces[i].minutes);
            EXPECT_EQ(pieces[i].is_night, c.pieces[i].night);
            EXPECT_EQ(pieces[i].is_rest_day, c.pieces[i].rest_day);
            EXPECT_EQ(pieces[i].is_holiday, c.pieces[i].holiday);
            EXPECT_EQ(pieces[i].is_observed_sunday, c.pieces[i].observed_sunday);
        }
    }
}

struct PieceFlags
{
    bool night = false;
    bool rest_day = false;
    bool holiday = false;
    bool observed_sunday = false;
};

CycleSegment piece(const LocalDateTime& start, std::int64_t minutes, PieceFlags flags = {})
{
    // The end is derived from the start and the minutes, so they cannot disagree. The values are
    // positional and must follow the field order of CycleSegment: the four flags are all bool, so
    // a swapped pair would still compile.
    return {
        start, add_minutes(start, minutes), minutes, flags.night, flags.rest_day, flags.holiday, flags.observed_sunday};
}

TEST(CycleValuationTest, PlacesOvertimeLastAndChoosesTheConcepts)
{
    const LocalDateTime monday = make_date_time(2026, 3, 2, 8, 0);
    const LocalDateTime june = make_date_time(2026, 6, 29, 8, 0); // Monday
    const LocalDateTime july = make_date_time(2026, 7, 20, 8, 0); // Monday, public holiday
    struct Case
    {
        const char* name;
        std::vector<CycleSegment> segments;
        // Overtime minutes by day and by week, of which the larger is used: 60 and 90 give 90,
        // leaving 30 regular minutes out of 120. They are taken from the end of the work
        // backwards, so with 60 due, a final night piece of 30 goes first and the 90-minute day
        // piece before it gives the other 30.
        std::int64_t daily, weekly;
        bool sunday_rates_on = true;
        const char* status = "COMPLETE";
        ValuedMinutes counts;
        SurchargeConcept concept_id;
        // The surcharge alone, without the base pay of the same minutes: 30 minutes of night
        // overtime at 100 each and 75% give 2250.
        double concept_value;
        // The surcharge over the base value it applies to. For the June and July holidays that is
        // 4800 + 5400 over 6000 + 6000, so 85.00%.
        const char* concept_rate;
        // Base pay for the worked minutes plus the surcharges. In the first row 120 minutes give
        // 12000, day overtime adds 30 * 100 * 0.25 = 750 and night overtime 2250, 15000 in all.
        double estimated;
        const char* timing;
    };
    // Holiday minutes share the same buckets on whichever weekday they fall, but the concept they
    // are paid under differs: the Sunday ones on the rest day, the rest-day ones otherwise. With
    // Sunday rates on, the observed Sunday flag alone is enough for the Sunday concept. The row
    // without segments has no work to place its 30 weekly overtime minutes in, so its counts stay
    // at zero, yet those minutes still select the overtime timing.
    const Case cases[] = {
        {.name = "overtime fills the last night piece, then the day piece",
         .segments = {piece(monday, 90), piece(add_minutes(monday, 90), 30, {.night = true})},
         .daily = 60,
         .weekly = 0,
         .counts = {.regular_day = 60, .overtime_day = 30, .overtime_night = 30},
         .concept_id = SurchargeConcept::OVERTIME_NIGHT,
         .concept_value = 2250.0,
         .concept_rate = "75.00%",
         .estimated = 12000.0 + 750.0 + 2250.0,
         .timing = "extras"},
        {.name = "the larger of weekly and daily overtime, never their sum",
         .segments = {piece(monday, 120)},
         .daily = 60,
         .weekly = 90,
         .counts = {.regular_day = 30, .overtime_day = 90},
         .concept_id = SurchargeConcept::OVERTIME_DAY,
         .concept_value = 2250.0,
         .concept_rate = "25.00%",
         .estimated = 14250.0,
         .timing = "extras"},
        {.name = "a holiday on the rest day takes the Sunday concepts",
         .segments = {piece(monday, 60, {.rest_day = true, .holiday = true})},
         .daily = 0,
         .weekly = 0,
         .counts = {.regular_holiday_day = 60},
         .concept_id = SurchargeConcept::SUNDAY_DAY,
         .concept_value = 4800.0,
         .concept_rate = "80.00%",
         .estimated = 10800.0,
         .timing = "recargos"},
        {.name = "a holiday on another weekday takes the rest-day concepts",
         .segments = {piece(monday, 60, {.night = true, .holiday = true})},
         .daily = 0,
         .weekly = 0,
         .counts = {.regular_holiday_night = 60},
         .concept_id = SurchargeConcept::RESTNIGHT,
         .concept_value = 6900.0,
         .concept_rate = "115.00%",
         .estimated = 12900.0,
         .timing = "recargos"},
        {.name = "without Sunday rates the observed Sunday is an ordinary day",
         .segments = {piece(monday, 60, {.observed_sunday = true})},
         .daily = 0,
         .weekly = 0,
         .sunday_rates_on = false,
         .counts = {.regular_day = 60},
         .concept_id = SurchargeConcept::SUNDAY_DAY,
         .concept_value = 0.0,
         .concept_rate = "0.00%",
         .estimated = 6000.0,
         .timing = "regular"},
        {.name = "with Sunday rates the observed Sunday alone counts",
         .segments = {piece(monday, 60, {.observed_sunday = true})},
         .daily = 0,
         .weekly = 0,
         .counts = {.regular_holiday_day = 60},
         .concept_id = SurchargeConcept::SUNDAY_DAY,
         .concept_value = 4800.0,
         .concept_rate = "80.00%",
         .estimated = 10800.0,
         .timing = "recargos"},
        {.name = "a rate change inside the cycle averages by base value",
         .segments = {piece(june, 60, {.holiday = true}), piece(july, 60, {.holiday = true})},
         .daily = 0,
         .weekly = 0,
         .counts = {.regular_holiday_day = 120},
         .concept_id = SurchargeConcept::RESTDAY,
         .concept_value = 10200.0,
         .concept_rate = "85.00%",
         .estimated = 22200.0,
         .timing = "recargos"},
        {.name = "weekly overtime with nothing to value still pays as overtime",
         .segments = {},
         .daily = 0,
         .weekly = 30,
         .counts = {},
         .concept_id = SurchargeConcept::OVERTIME_DAY,
         .concept_value = 0.0,
         .concept_rate = "0.00%",
         .estimated = 0.0,
         .timing = "extras"},
        {.name = "an inconsistent cycle is provisional",
         .segments = {piece(monday, 60)},
         .daily = 0,
         .weekly = 0,
         .status = "inconsistent",
         .counts = {.regular_day = 60},
         .concept_id = SurchargeConcept::NIGHT,
         .concept_value = 0.0,
         .concept_rate = "0.00%",
         .estimated = 6000.0,
         .timing = "No programar pago hasta cerrar/revisar marcaciones"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedRules rules;
        rules.sunday_rates_on = c.sunday_rates_on;
        ValuationInput input;
        input.employee_id = 7;
        input.segments = c.segments;
        input.overtime_minutes = c.daily;
        input.weekly_overtime_minutes = c.weekly;
        input.status = c.status;
        // This date is the same for each row, while the pieces carry their own. The Sunday rate
        // has to follow the piece's date: this one alone would give 80.00% to the July holiday
        // too, and the average of 85.00% would be lost.
        const CycleValuation v = value_cycle(input, {2026, 3, 2}, rules);
        EXPECT_EQ(v.counts, c.counts);
        // Overtime is a share of the worked minutes, not an addition to them, so the buckets add
        // up to the time worked.
        EXPECT_EQ(v.base_work_minutes, c.counts.total());
        EXPECT_DOUBLE_EQ(v.concept_value(c.concept_id).value, c.concept_value);
        EXPECT_EQ(v.concept_value(c.concept_id).rate_display, c.concept_rate);
        EXPECT_DOUBLE_EQ(v.estimated_compensation_value, c.estimated);
        EXPECT_DOUBLE_EQ(v.hourly_base_value, 6000.0);
        EXPECT_EQ(v.payment_timing, c.timing);
        // Wrapping the pointer in a string compares characters rather than addresses. A
        // provisional cycle keeps its estimate, but none of it is confirmed.
        const bool provisional = std::string(c.status) != "COMPLETE";
        EXPECT_EQ(v.is_provisional, provisional);
        EXPECT_DOUBLE_EQ(v.confirmed_compensation_value, provisional ? 0.0 : c.estimated);
    }
}

TEST(CycleValuationTest, RoundsTheExactValueHalfToEven)
{
    struct Case
    {
        double value;
        int decimals;
        double expected;
    };
    // 0.125 and 0.375 are exact halves; 2.675 and 1.005 are stored just below their halves.
    const Case cases[] = {{0.125, 2, 0.12},
                          {0.375, 2, 0.38},
                          {2.675, 2, 2.67},
                          {1.005, 2, 1.0},
                          {-0.125, 2, -0.12},
                          {-0.001, 2, 0.0},
                          {1750905.0 / 220.0, 4, 7958.6591}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Halves go to the even digit: 0.125 takes 0.12 and 0.375 takes 0.38. This comparison
        // treats -0.0 and 0.0 as equal; the sign of zero is pinned by the bitwise test that
        // follows.
        EXPECT_DOUBLE_EQ(round_half_even(c.value, c.decimals), c.expected);
    }
    // Negative minutes are shown as zero, while 125 splits into 2 * 60 + 5.
    EXPECT_EQ(row_minutes_text(-75), "0h 00m (0 min)");
    EXPECT_EQ(row_minutes_text(125), "2h 05m (125 min)");
}

// The rounding decides halves from the binary value itself; reading back the value's exact decimal text, rounded
// by printf's rules, is the reference it must match bit for bit: on random values of every size and sign, on
// exact halves (odd multiples of 2^-(d+1)) and their neighbours, on values stored just off a decimal half, and on
// the sizes and precisions only the text can handle.
TEST(CycleValuationTest, RoundingMatchesTheExactDecimalTextBitForBit)
{
    // The reference path formats to the wanted places and parses the text back to the nearest
    // double. Infinities and NaN are returned before a text is formed.
    const auto through_text = [](double value, int decimals) {
        if (!std::isfinite(value)) {
            return value;
        }
        const std::string text = fixed_decimal_text(value, decimals);
        double rounded = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), rounded);
        // Since -0.0 == 0.0, this turns a negative zero into a positive one: -0.001 to two places
        // must come out as plain 0.0.
        return rounded == 0.0 ? 0.0 : rounded;
    };
    int mismatches = 0;
    const auto check = [&](double value, int decimals) {
        const double expected = through_text(value, decimals);
        const double actual = round_half_even(value, decimals);
        // Comparing bits tells -0.0 from 0.0 and allows no tolerance. The counter rises only on a
        // mismatch; past ten, mismatches are counted but no longer printed.
        if (std::bit_cast<std::uint64_t>(actual) != std::bit_cast<std::uint64_t>(expected) && ++mismatches <= 10) {
            ADD_FAILURE() << std::hexfloat << value << " to " << decimals << " places: " << actual << " instead of "
                          << expected;
        }
    };
    // The fixed seed repeats the same sequence on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 random(20261215);
    std::uniform_int_distribution<int> places(0, 6);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 70);
    std::uniform_int_distribution<std::int64_t> odd_count(0, std::int64_t{1} << 40);
    for (int i = 0; i < 200000; ++i) {
        const int decimals = places(random);
        check(std::ldexp(unit(random), exponent(random)), decimals);
        // An exact half at this precision, and the doubles either side of it.
        const double half = std::ldexp(static_cast<double>(2 * odd_count(random) + 1), -(decimals + 1)) *
                            (unit(random) < 0.0 ? -1.0 : 1.0);
        // Scaling an odd multiple of 2^-(d+1) by 10^d leaves an odd number over 2, which ends in
        // exactly .5: with d = 2, 1/8 = 0.125 and 3/8 = 0.375. The odd number stays below 2^42, so
        // the double holds the half without rounding.
        check(half, decimals);
        check(std::nextafter(half, 0.0), decimals);
        check(std::nextafter(half, std::numeric_limits<double>::infinity()), decimals);
        // A decimal half as text reads as the nearest double, a hair above or below the half.
        const std::string text = std::to_string(odd_count(random)) + "." + std::string(decimals, '4') + "5";
        double near_half = 0.0;
        // With two places the text ends in .445, and the rounding must decide from the stored
        // double rather than from those digits.
        std::from_chars(text.data(), text.data() + text.size(), near_half);
        check(near_half, decimals);
        check(-near_half, decimals);
    }
    // 4503599627370495.5 is 2^52 - 0.5, the largest double with a fraction; from 2^52 on they are
    // whole. 5e-324 is the smallest positive double.
    for (const double value : {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 4503599627370495.5, 4503599627370496.0,
                               9007199254740993.0, 1e300, -1e300, 5e-324, -5e-324, 1e-7,
                               std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        // Ten to the 22nd is the largest power of ten a double holds exactly, so 22 and 23 sit on
        // either side of that limit.
        for (const int decimals : {0, 1, 2, 4, 22, 23, 40}) {
            check(value, decimals);
        }
    }
    // NaN has many bit patterns, so it is checked by kind instead of by bits.
    EXPECT_TRUE(std::isnan(round_half_even(std::numeric_limits<double>::quiet_NaN(), 2)));
    EXPECT_EQ(mismatches, 0);
}

// The texts of a valued cycle are formed when read, so an amount no text can show is refused by the valuation
// itself, as it was when the valuation wrote its texts, and never later by whoever reads them.
TEST(CycleValuationTest, RefusesAnAmountNoTextCanShowWhenValuing)
{
    class BrokenBase : public FixedRules
    {
    public:
        double base = 0.0;
        double hourly_base(const LocalDate&, std::optional<std::int64_t>) const override
        {
            return base;
        }
    };
    ValuationInput input;
    input.status = "COMPLETE";
    input.segments = {CycleSegment{make_date_time(2026, 3, 2, 8), make_date_time(2026, 3, 2, 12), 240}};
    ValuationInput nothing_worked;
    nothing_worked.status = "COMPLETE";
    // The largest finite double is still finite as an hourly base, but four hours of it overflow,
    // so the valued cycle must refuse it. That is why it is left out of the check with nothing
    // worked.
    for (const double base : {std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(base);
        BrokenBase rules;
        rules.base = base;
        EXPECT_THROW(value_cycle(input, LocalDate{2026, 3, 2}, rules), ValueError);
        // With nothing valued the hourly base of the date is shown.
        if (!std::isfinite(base)) {
            EXPECT_THROW(value_cycle(nothing_worked, LocalDate{2026, 3, 2}, rules), ValueError);
        }
    }
    BrokenBase rules;
    rules.base = 6000.0;
    const CycleValuation valued = value_cycle(input, LocalDate{2026, 3, 2}, rules);
    EXPECT_EQ(valued.estimated_compensation_display, "$24,000.00");
    EXPECT_EQ(valued.concept_value(SurchargeConcept::NIGHT).display, "$0.00");
    EXPECT_EQ(valued.concept_value(SurchargeConcept::NIGHT).rate_display, "0.00%");
    // The summary quotes the night rate from the rules, 35.00%, even with no night minutes, while
    // the NIGHT concept checked just before shows 0.00%. The two texts are not interchangeable.
    EXPECT_EQ(valued.surcharge_summary.text(),
              "Noche 0h 00m (0 min) @ 35.00% | Dom/Fest diurno 0h 00m (0 min) @ 0.00% | Dom/Fest nocturno 0h 00m "
              "(0 min) @ 0.00% | Extra 0h 00m (0 min)");
    // A valuation never written reads as empty texts, which the export then forms from the figures.
    EXPECT_EQ(CycleValuation{}.estimated_compensation_display.text(), "");
    EXPECT_FALSE(CycleValuation{}.valuation_status.is_set());
}

} // namespace
} // namespace velmora::domain
