/*
 * Checks how dates and times are written, read, shifted and compared. Values come from
 * make_date_time and make_date, which refuse impossible dates, or are built by hand where a test
 * needs fields out of range. The writers are held against fixed texts and against printf, the
 * readers against tables in which nullopt means refused. The arithmetic tests check that spans and
 * steps undo each other, that results past years 1 to 9999 are clamped, and that short day steps
 * agree with counting days from the epoch.
 */
#include "velmora/domain/date_time.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

// A zero microsecond field drops the whole fraction, and any other value is written with six
// digits, so 5 becomes ".000005" and not ".5". format_iso_seconds drops the fraction even when
// there is one.
TEST(DateTimeTest, StorageAndIsoTextsWriteMicrosecondsOnlyWhenPresent)
{
    const auto plain = make_date_time(2025, 3, 10, 8, 0, 0);
    const auto micro = make_date_time(2025, 3, 10, 8, 0, 0, 5);
    EXPECT_EQ(format_storage(plain), "2025-03-10 08:00:00");
    EXPECT_EQ(format_storage(micro), "2025-03-10 08:00:00.000005");
    EXPECT_EQ(format_iso(micro), "2025-03-10T08:00:00.000005");
    EXPECT_EQ(format_iso_seconds(micro), "2025-03-10T08:00:00");
}

// The texts are written without printf; they must read exactly as printf's "%04d-%02d-%02d" forms did, also for
// fields out of their width, which no valid value has but a hand-built one may.
TEST(DateTimeTest, TextsReadAsPrintfWroteThem)
{
    // snprintf cuts a text that does not fit instead of failing, so the buffer must stay longer
    // than any text compared here. The longest is the trace line of the 9999 case, with 26
    // characters.
    const auto printf_text = [](const char* format, auto... fields) {
        char buf[40];
        std::snprintf(buf, sizeof buf, format, fields...);
        return std::string(buf);
    };
    // The last two cases break the widths on purpose. A width is a minimum, so year 12345 keeps
    // five digits and 1234567 microseconds keep seven, while year -7 becomes "-007" because the
    // sign counts towards the four places.
    const LocalDateTime cases[] = {
        make_date_time(1, 1, 1),
        make_date_time(9999, 12, 31, 23, 59, 59, 999999),
        make_date_time(2026, 3, 9, 7, 5, 3, 10),
        make_date_time(2026, 11, 30, 0, 0, 0, 500000),
        LocalDateTime{LocalDate{12345, 1, 2}, 3, 4, 5, 6},
        LocalDateTime{LocalDate{-7, 0, 100}, -1, 60, 123, 1234567},
    };
    for (const auto& c : cases) {
        const auto& d = c.date;
        SCOPED_TRACE(printf_text("%d %d %d %d %d %d %d", d.year, d.month, d.day, c.hour, c.minute, c.second,
                                 c.microsecond));
        EXPECT_EQ(format_date(d), printf_text("%04d-%02d-%02d", d.year, d.month, d.day));
        const auto seconds = [&](char separator) {
            return printf_text(
                "%04d-%02d-%02d%c%02d:%02d:%02d", d.year, d.month, d.day, separator, c.hour, c.minute, c.second);
        };
        // The point belongs to the fraction and must vanish with it, so it is part of the optional
        // text and not of the format used for the seconds.
        const std::string micros = c.microsecond == 0 ? "" : printf_text(".%06d", c.microsecond);
        EXPECT_EQ(format_storage(c), seconds(' ') + micros);
        EXPECT_EQ(format_iso(c), seconds('T') + micros);
        EXPECT_EQ(format_iso_seconds(c), seconds('T'));
        // The fourth field stays 0 because format_time is compared with a text that has no
        // fraction.
        const LocalTime time{c.hour, c.minute, c.second, 0};
        EXPECT_EQ(format_hh_mm(time), printf_text("%02d:%02d", c.hour, c.minute));
        EXPECT_EQ(format_time(time), printf_text("%02d:%02d:%02d", c.hour, c.minute, c.second));
    }
}

TEST(DateTimeTest, LenientParsingAcceptsCommonForms)
{
    struct Case
    {
        const char* text;
        std::optional<LocalDateTime> expected;
    };
    // Blanks around the text are ignored and missing time fields read as 0. A fraction is read by
    // place, so ".5" is 500000 microseconds and ".000005" is 5. Impossible dates, hour 24 and
    // day-first texts give nullopt instead of being adjusted.
    const Case cases[] = {
        {"2025-03-10", make_date_time(2025, 3, 10)},
        {" 2025-03-10 08:05 ", make_date_time(2025, 3, 10, 8, 5)},
        {"2025-03-10T08:05:09", make_date_time(2025, 3, 10, 8, 5, 9)},
        {"2025-03-10 08:05:09.5", make_date_time(2025, 3, 10, 8, 5, 9, 500000)},
        {"2025-03-10T08:05:09.000005Z", make_date_time(2025, 3, 10, 8, 5, 9, 5)},
        {"2025-02-30", std::nullopt},
        {"2025-03-10T24:00:00", std::nullopt},
        {"10/03/2025", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_date_time(c.text), c.expected);
    }
}

// Stored times are read by position when they have the storage form's exact length; these texts have that length
// (19 or 26 characters) but differ from the form in one place, and must read as the general forms read them.
TEST(DateTimeTest, TextsOfTheStorageLengthReadAsTheGeneralFormsDo)
{
    struct Case
    {
        const char* text;
        std::optional<LocalDateTime> expected;
    };
    // Five digits are filled up on the right, so ".12345Z" gives 123450. A seventh digit is cut
    // and not rounded, so ".1234567" gives 123456 and not 123457. A leading blank with a one-digit
    // second also makes 19 characters, yet its fields sit in the wrong places and it is refused.
    const Case cases[] = {
        {"2025-03-10 08:05:09", make_date_time(2025, 3, 10, 8, 5, 9)},
        {"2024-02-29t23:59:59.999999", make_date_time(2024, 2, 29, 23, 59, 59, 999999)},
        {"2025-03-10 08:05:09.12345Z", make_date_time(2025, 3, 10, 8, 5, 9, 123450)},
        {"2025-03-10 08:05:09.1234567", make_date_time(2025, 3, 10, 8, 5, 9, 123456)},
        {" 2025-03-10 08:05:9", std::nullopt},
        {"2025-02-29 08:00:00", std::nullopt},
        {"2025-03-10 08:60:00", std::nullopt},
        {"2025-03-10 08:05:60.000000", std::nullopt},
        {"2025-03-10x08:05:09", std::nullopt},
        {"2025-03-10 08:05:09,123456", std::nullopt},
        {"2025-03-10 08:05:09.12345-", std::nullopt},
        {"0000-03-10 08:05:09", std::nullopt},
        {"2025/03/10 08:05:09", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_date_time(c.text), c.expected);
    }
}

TEST(DateTimeTest, OffsetsConvertToUtcWhenAsked)
{
    // The offset is subtracted from the written time: 08:00 at -05:00 is 13:00 UTC, and 23:30 at
    // -05:00 passes midnight to 04:30 on the next day.
    EXPECT_EQ(parse_date_time_utc("2025-03-10T08:00:00-05:00"), make_date_time(2025, 3, 10, 13, 0, 0));
    EXPECT_EQ(parse_date_time_utc("2025-03-10T23:30:00-05:00"), make_date_time(2025, 3, 11, 4, 30, 0));
    EXPECT_EQ(parse_date_time_utc("2025-03-10T08:00:00Z"), make_date_time(2025, 3, 10, 8, 0, 0));

    // A converted time outside years 1 to 9999 has no stored text that sorts and reads back.
    EXPECT_EQ(parse_date_time_utc("0001-01-01T05:00:00+05:00"), make_date_time(1, 1, 1));
    // One microsecond earlier than the line above, so the UTC time falls before year 1 although
    // the written time itself is valid.
    EXPECT_EQ(parse_date_time_utc("0001-01-01T04:59:59.999999+05:00"), std::nullopt);
    EXPECT_EQ(parse_date_time_utc("9999-12-31T18:59:59.999999-05:00"),
              make_date_time(9999, 12, 31, 23, 59, 59, 999999));
    // 19:00 plus five hours is midnight of 1 January 10000, the first instant past the calendar.
    EXPECT_EQ(parse_date_time_utc("9999-12-31T19:00:00-05:00"), std::nullopt);
    // parse_date_time keeps the written clock time and does not apply the offset, so the text just
    // refused for UTC is accepted here.
    EXPECT_EQ(parse_date_time("9999-12-31T19:00:00-05:00"), make_date_time(9999, 12, 31, 19));
}

// Spans inside a day, a month, across a month's, a leap month's and a year's end, and backwards: the span and the
// step by it agree both ways.
TEST(DateTimeTest, SpansAndStepsAgreeWithinAndAcrossDaysMonthsAndYears)
{
    struct Case
    {
        LocalDateTime from;
        LocalDateTime to;
        std::int64_t micros;
    };
    // The expected spans are worked out by hand. From 23:00 on 28 February to 01:00 on 1 March is
    // 2 hours in 2025, but 26 hours or 93,600 seconds in 2024, because 29 February lies between.
    // The last case is 31 days less one microsecond.
    const Case cases[] = {
        {make_date_time(2025, 3, 10, 8, 0), make_date_time(2025, 3, 10, 17, 30, 0, 1), 34'200'000'001},
        {make_date_time(2025, 3, 10, 22, 0), make_date_time(2025, 3, 11, 6, 0), 28'800'000'000},
        {make_date_time(2025, 2, 28, 23, 0), make_date_time(2025, 3, 1, 1, 0), 7'200'000'000},
        {make_date_time(2024, 2, 28, 23, 0), make_date_time(2024, 3, 1, 1, 0), 93'600'000'000},
        {make_date_time(2024, 12, 31, 23, 59, 59, 500000), make_date_time(2025, 1, 1, 0, 0, 0, 250000), 750'000},
        {make_date_time(2025, 3, 11, 6, 0), make_date_time(2025, 3, 10, 22, 0), -28'800'000'000},
        {make_date_time(2025, 3, 1, 0, 0), make_date_time(2025, 3, 31, 23, 59, 59, 999999), 2'678'399'999'999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_storage(c.from) + " -> " + format_storage(c.to));
        EXPECT_EQ(micros_between(c.from, c.to), c.micros);
        // Stepping forward from the start and back from the end must both be exact, also for the
        // case with a negative span.
        EXPECT_EQ(add_micros(c.from, c.micros), c.to);
        EXPECT_EQ(add_micros(c.to, -c.micros), c.from);
    }
}

TEST(DateTimeTest, ClampsInstantsToTheCalendar)
{
    const LocalDateTime first = make_date_time(1, 1, 1);
    const LocalDateTime last = make_date_time(9999, 12, 31, 23, 59, 59, 999999);
    // add_micros and add_days may leave the calendar without failing, so clamping comes after the
    // step. Values already inside, both ends included, must come back unchanged.
    EXPECT_EQ(clamp_to_calendar(add_micros(first, -1)), first);
    EXPECT_EQ(clamp_to_calendar(at_midnight(add_days(make_date(1, 1, 5), -90))), first);
    EXPECT_EQ(clamp_to_calendar(first), first);
    EXPECT_EQ(clamp_to_calendar(make_date_time(2025, 3, 10, 8)), make_date_time(2025, 3, 10, 8));
    EXPECT_EQ(clamp_to_calendar(last), last);
    EXPECT_EQ(clamp_to_calendar(add_micros(last, 1)), last);
    // 2 October plus 90 days is 31 December, so 91 days reach midnight of 1 January 10000. The
    // clamp gives the last microsecond of 9999, not midnight of its last day.
    EXPECT_EQ(clamp_to_calendar(at_midnight(add_days(make_date(9999, 10, 2), 91))), last);
}

TEST(DateTimeTest, CalendarArithmeticAndMondayFirstWeekdays)
{
    // Weekdays run from 0 for Monday to 6 for Sunday, so week_start takes Sunday the 20th back six
    // days to the 14th.
    EXPECT_EQ(weekday(make_date(2026, 12, 14)), 0); // a Monday
    EXPECT_EQ(weekday(make_date(2026, 12, 20)), 6);
    EXPECT_EQ(week_start(make_date(2026, 12, 20)), make_date(2026, 12, 14));
    EXPECT_EQ(add_days(make_date(2024, 2, 28), 1), make_date(2024, 2, 29));
    EXPECT_EQ(add_days(make_date(2023, 12, 31), 1), make_date(2024, 1, 1));
    EXPECT_EQ(days_between(make_date(2024, 1, 1), make_date(2025, 1, 1)), 366);
    EXPECT_EQ(add_minutes(make_date_time(2025, 1, 1, 23, 30), 45), make_date_time(2025, 1, 2, 0, 15));
    // This step starts before 1970 and ends after it, so the count from the epoch changes sign on
    // the way, where division that rounds towards zero would go wrong.
    EXPECT_EQ(add_minutes(make_date_time(1969, 12, 31, 23, 0), 90), make_date_time(1970, 1, 1, 0, 30));
    EXPECT_EQ(seconds_between(make_date_time(2025, 1, 1, 8), make_date_time(2025, 1, 1, 17, 30)), 34200);
    EXPECT_THROW(make_date(2025, 2, 29), std::exception);
}

// Short steps inside a month skip the day count; every date of a leap year and a common year, moved by every step
// of up to six weeks either way, must land where counting the days lands.
TEST(DateTimeTest, DayStepsLandWhereCountingTheDaysLands)
{
    for (const int year : {2024, 2026}) {
        // The walk moves on through the day count and not through add_days, so an error in the
        // function under test cannot skip dates or keep the loop from ending.
        for (LocalDate date = make_date(year, 1, 1); date.year == year; date = date_from_days(days_since_epoch(date) + 1)) {
            // 42 days is longer than any month, so each date is tried with steps that stay in its
            // month and with steps that leave it on either side.
            for (std::int64_t step = -42; step <= 42; ++step) {
                ASSERT_EQ(add_days(date, step), date_from_days(days_since_epoch(date) + step))
                    << format_date(date) << " " << step;
            }
        }
    }
}

} // namespace
} // namespace velmora::domain
