/*
 * Checks the Colombian holiday calendar against sets worked out apart from it. Easter comes from a
 * second formula and Mondays from a day-by-day walk, so an error in the calendar's own arithmetic
 * is not repeated in the expected values. These are compared over years 1 to 9999 and backed by
 * two years written out by hand. The last tests cover the year cache: its bound, its order of
 * eviction and its use from several threads.
 */
#include "velmora/domain/holiday_calendar.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

// A second Easter computation (Oudin's form of the Gregorian computus) to check the calendar against.
LocalDate reference_easter(int year)
{
    // For 2026, g is 12 and c is 20, so h = 252 % 30 = 12 and i stays 12. Then j = 2531 % 7 = 4
    // and p = 8. The day is 1 + 35 % 31 = 5 and the month 3 + 34 / 30 = 4, which gives 5 April.
    const int g = year % 19;
    const int c = year / 100;
    const int h = (c - c / 4 - (8 * c + 13) / 25 + 19 * g + 15) % 30;
    const int i = h - (h / 28) * (1 - (h / 28) * (29 / (h + 1)) * ((21 - g) / 11));
    const int j = (year + year / 4 + i + 2 - c + c / 4) % 7;
    // p counts days from 28 March: -6 is 22 March, the earliest Easter, and 28 is 25 April, the
    // latest.
    const int p = i - j;
    const int day = 1 + (p + 27 + (p + 6) / 40) % 31;
    const int month = 3 + (p + 26) / 30;
    return LocalDate{year, month, day};
}

// Next Monday by walking day by day, independent of the calendar's own arithmetic.
LocalDate reference_monday(LocalDate date)
{
    // A date that is already a Monday comes back unchanged, and any other moves at most six days.
    while (weekday(date) != 0) {
        date = add_days(date, 1);
    }
    return date;
}

std::set<LocalDate> dates(int year, std::initializer_list<std::pair<int, int>> month_days)
{
    std::set<LocalDate> result;
    for (const auto& [month, day] : month_days) {
        // A date listed twice is kept once, so the size of the set is the number of different
        // holidays.
        result.insert(make_date(year, month, day));
    }
    return result;
}

TEST(HolidayCalendarTest, EasterMatchesAnIndependentComputationForEveryYear)
{
    EXPECT_EQ(easter_sunday(2026), make_date(2026, 4, 5));
    EXPECT_EQ(easter_sunday(2025), make_date(2025, 4, 20));
    EXPECT_EQ(easter_sunday(2024), make_date(2024, 3, 31));
    EXPECT_EQ(easter_sunday(2027), make_date(2027, 3, 28));
    EXPECT_EQ(easter_sunday(2285), make_date(2285, 3, 22)); // earliest possible
    EXPECT_EQ(easter_sunday(2038), make_date(2038, 4, 25)); // latest possible

    for (int year = 1; year <= 9999; ++year) {
        const LocalDate easter = easter_sunday(year);
        // ASSERT stops at the first wrong year, so one broken rule does not print thousands of
        // failures.
        ASSERT_EQ(easter, reference_easter(year)) << year;
        ASSERT_EQ(weekday(easter), 6) << year;
    }
}

TEST(HolidayCalendarTest, YearSetsFollowTheRulesOverTheWholeRange)
{
    for (int year = 1; year <= 9999; ++year) {
        const LocalDate easter = reference_easter(year);
        // Eight dates that do not move to a Monday: six fixed ones, and the Thursday and Friday
        // before Easter.
        std::vector<LocalDate> produced = {
            make_date(year, 1, 1),
            make_date(year, 5, 1),
            make_date(year, 7, 20),
            make_date(year, 8, 7),
            make_date(year, 12, 8),
            make_date(year, 12, 25),
            add_days(easter, -3),
            add_days(easter, -2),
        };
        // These seven move to the next Monday. The latest, 11 November, reaches 17 November at
        // most, so none leaves its year.
        for (const auto& [month, day] : {std::pair{1, 6}, {3, 19}, {6, 29}, {8, 15}, {10, 12}, {11, 1}, {11, 11}}) {
            produced.push_back(reference_monday(make_date(year, month, day)));
        }
        // Each offset is a whole number of weeks plus one day, such as 43 = 6 * 7 + 1, so counting
        // from a Sunday lands on a Monday and needs no further move.
        for (const int offset : {43, 64, 71}) {
            const LocalDate moved = add_days(easter, offset);
            ASSERT_EQ(weekday(moved), 0) << year;
            produced.push_back(moved);
        }
        // 8 + 7 + 3 = 18 dates before merging. The set below may hold fewer, because two rules can
        // fall on the same day.
        ASSERT_EQ(produced.size(), 18U);
        const std::set<LocalDate> expected(produced.begin(), produced.end());

        const auto holidays = colombia_holidays_for_year(year);
        ASSERT_EQ(holidays, expected) << year;
        ASSERT_FALSE(is_colombia_holiday(easter)) << year;
        for (const LocalDate& day : holidays) {
            ASSERT_EQ(day.year, year);
        }
    }
    // After a walk over 9999 years the shared cache must still be within its bound.
    EXPECT_LE(cached_holiday_year_count(), kHolidayCacheCapacity);
}

TEST(HolidayCalendarTest, KnownYearsWrittenOutByHand)
{
    struct Case
    {
        int year;
        std::set<LocalDate> expected;
    };
    // In 2026 Easter is 5 April, so the offsets 43, 64 and 71 give 18 May, 8 June and 15 June. 29
    // June is itself a Monday and stays.
    const Case cases[] = {
        // 29 June 2025 is a Sunday and moves to 30 June, which is also Easter + 71: counted once.
        {2025,
         dates(2025,
               {{1, 1},
                {1, 6},
                {3, 24},
                {4, 17},
                {4, 18},
                {5, 1},
                {6, 2},
                {6, 23},
                {6, 30},
                {7, 20},
                {8, 7},
                {8, 18},
                {10, 13},
                {11, 3},
                {11, 17},
                {12, 8},
                {12, 25}})},
        {2026,
         dates(2026,
               {{1, 1},
                {1, 12},
                {3, 23},
                {4, 2},
                {4, 3},
                {5, 1},
                {5, 18},
                {6, 8},
                {6, 15},
                {6, 29},
                {7, 20},
                {8, 7},
                {8, 17},
                {10, 12},
                {11, 2},
                {11, 16},
                {12, 8},
                {12, 25}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(colombia_holidays_for_year(c.year), c.expected);
    }
    EXPECT_EQ(colombia_holidays_for_year(2025).size(), 17U);
    EXPECT_EQ(colombia_holidays_for_year(2026).size(), 18U);

    struct DayCase
    {
        LocalDate day;
        bool holiday;
    };
    const DayCase days[] = {
        {make_date(2024, 1, 1), true},  // a Monday, fixed anyway
        {make_date(2024, 1, 6), false}, // a Saturday: moved
        {make_date(2024, 1, 8), true},
        {make_date(2025, 6, 29), false}, // Sunday: moved to the 30th
        {make_date(2025, 6, 30), true},
        {make_date(2025, 4, 20), false}, // Easter Sunday
        {make_date(2025, 4, 19), false}, // Holy Saturday
        {make_date(2025, 7, 20), true},  // fixed, even on a Sunday
        {make_date(2026, 8, 15), false},
        {make_date(2026, 8, 17), true},
        {make_date(2026, 12, 31), false},
    };
    for (const auto& d : days) {
        SCOPED_TRACE(format_date(d.day));
        EXPECT_EQ(is_colombia_holiday(d.day), d.holiday);
    }
}

TEST(HolidayCalendarTest, YearsOutsideTheCalendarAreRefused)
{
    // 0 and 10000 are the nearest years outside the range, so they catch a bound that is off by
    // one.
    for (const int year : {0, -5, 10000}) {
        SCOPED_TRACE(year);
        EXPECT_THROW(colombia_holidays_for_year(year), ValueError);
        EXPECT_THROW(easter_sunday(year), ValueError);
    }
}

TEST(HolidayCalendarTest, CacheKeepsTheMostRecentlyUsedYearsWithinItsBound)
{
    HolidayYearCache cache(3);
    for (const int year : {2020, 2021, 2022}) {
        cache.holidays_for_year(year);
    }
    // Reading a cached year renews it. Without this call 2020 would be the oldest entry and would
    // be dropped in place of 2021.
    cache.holidays_for_year(2020); // now the most recent
    cache.holidays_for_year(2023); // drops 2021, the least recently used
    EXPECT_EQ(cache.size(), 3U);
    EXPECT_TRUE(cache.contains(2020));
    EXPECT_FALSE(cache.contains(2021));
    EXPECT_TRUE(cache.contains(2022));
    EXPECT_TRUE(cache.contains(2023));
    EXPECT_EQ(cache.holidays_for_year(2021)->size(), 18U); // recomputed, still right
    // 2022 is now the oldest entry, because 2020 was read again. The contains calls above must not
    // count as use: if they did, 2020 would be the oldest and would be dropped here.
    EXPECT_FALSE(cache.contains(2022));

    // The shared memory never grows past its bound, and a year dropped from it reads back the same.
    const auto first = colombia_holidays_for_year(1900);
    // Twice the capacity in new years is enough to push out 1900 and to fill the cache exactly to
    // its bound.
    for (int year = 1901; year < 1901 + 2 * static_cast<int>(kHolidayCacheCapacity); ++year) {
        colombia_holidays_for_year(year);
        ASSERT_LE(cached_holiday_year_count(), kHolidayCacheCapacity);
    }
    EXPECT_EQ(cached_holiday_year_count(), kHolidayCacheCapacity);
    EXPECT_EQ(colombia_holidays_for_year(1900), first);
}

TEST(HolidayCalendarTest, ConcurrentReadersGetCorrectSets)
{
    HolidayYearCache cache(4);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 300; ++round) {
                // 7 and 40 share no factor, so each thread passes through all 40 years, from a
                // different start. With room for only 4 years, entries are dropped all the time
                // while other threads still read the sets they were given.
                const int year = 1990 + (round * 7 + t) % 40;
                const auto holidays = cache.holidays_for_year(year);
                if (holidays->contains(reference_easter(year)) || !holidays->contains(make_date(year, 12, 25)) ||
                    !is_colombia_holiday(make_date(year, 5, 1))) {
                    // The threads only count errors, in an atomic, and the result is checked once
                    // after they have ended.
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        // The threads hold references to cache and wrong, so all must be joined before either is
        // read for the result or goes out of scope.
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.size(), 4U);
}

} // namespace
} // namespace velmora::domain
