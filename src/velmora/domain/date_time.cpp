/*
 * Turns civil dates and date-times into day or microsecond counts from 1970-01-01 and back, steps
 * and compares them, and writes them as text. Long steps run through days_from_civil and
 * civil_from_days, while short ones that stay inside a month or a day change the fields directly.
 * Text has two routes as well: digits placed by hand when the fields fit their widths, snprintf
 * otherwise. Bad fields are refused with ValueError in make_date and make_date_time; the
 * arithmetic and the formatting take values as given. No state is kept between calls.
 */
#include "velmora/domain/date_time.h"

#include <charconv>
#include <cstdio>

#include "velmora/domain/errors.h"
#include "velmora/domain/number_text.h"

namespace velmora::domain {
namespace {

// Howard Hinnant's civil-date algorithms.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    // Years start in March here, so January and February belong to the year before and a leap day
    // falls at the very end, where it shifts no other month.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are moved down first: y = -1 gives era -1
    // and yoe 399, which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0. The 153/5 factor reproduces the 31 and 30 day pattern
    // of the months from March on: January 1 is month 10, (1530 + 2) / 5 = 306, plus 1 - 1.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0. An era is 400
    // years, or 146097 days.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of days_from_civil: it peels off the era, the year of the era, the month and the day,
// again with years that start in March.
LocalDate civil_from_days(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: doe 146096 gives 146096 - 100 + 4 - 1 = 145999, so year 399; without it the result
    // would be year 400, outside the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March = 0. With doy 306, mp is 1532 / 153 = 10, which line by line
    // becomes day 1 of month 1.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted in the previous March-based year, so the civil year is one
    // higher.
    return LocalDate{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Rounds toward negative infinity, which `/` does not do for mixed signs: -1 over a day's
// microseconds gives -1 and not 0. from_micros relies on this to get a remainder that is not
// negative.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// The upper bounds are exclusive, so 24:00 and a leap second written as :60 are refused.
bool valid_time(int h, int mi, int s, int us)
{
    return h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60 && us >= 0 && us < 1'000'000;
}

// Date and time texts are written digit by digit: they are the most frequent texts of a report, and printf's
// format parsing cost more than the rest of a row's formatting. A field outside its width (never a valid value)
// keeps printf's spelling.
bool fits(int value, int width)
{
    // Indexed by width, so width must be 0 to 6; two digits means below 100.
    constexpr int kLimits[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000};
    return value >= 0 && value < kLimits[width];
}

/// Writes `value` (which fits `width`) zero-padded to `width` digits; returns the end.
char* put_digits(char* out, int value, int width)
{
    // Fills from the right, as the last digit comes off first. No terminator is written, so
    // callers must use the returned end or the known width.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

std::string two(int v)
{
    // A value outside 0 to 99 takes the snprintf route and keeps its sign or extra digits: 100
    // stays "100" and -5 stays "-5".
    if (fits(v, 2)) {
        char buf[2];
        put_digits(buf, v, 2);
        return std::string(buf, 2);
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

} // namespace

bool is_valid_date(int year, int month, int day)
{
    // The month test must come before the call, because days_in_month uses the month as a table
    // index.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// The month must be 1 to 12, since it indexes the table unchecked. Century years are leap only
// when divisible by 400: 2000 has a February 29, 1900 does not.
int days_in_month(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

std::int64_t days_since_epoch(const LocalDate& date)
{
    // The fields are not checked. A day past the month's end counts on into the next month, so
    // February 30 of a common year gives the number of March 2.
    return days_from_civil(date.year, static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
}

LocalDate date_from_days(std::int64_t days)
{
    return civil_from_days(days);
}

LocalDate add_days(const LocalDate& date, std::int64_t days)
{
    // Inside the first 28 days every month has, the answer is the same month: most steps are a day or a week.
    if (date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 28 && days >= -27 && days <= 27) {
        // Day 20 plus 7 is 27 and is answered here; day 25 plus 7 is 32 and goes through the day
        // count, which knows the month's length.
        const std::int64_t day = date.day + days;
        if (day >= 1 && day <= 28) {
            return LocalDate{date.year, date.month, static_cast<int>(day)};
        }
    }
    return civil_from_days(days_since_epoch(date) + days);
}

std::int64_t days_between(const LocalDate& from, const LocalDate& to)
{
    return days_since_epoch(to) - days_since_epoch(from);
}

int weekday(const LocalDate& date)
{
    // 1970-01-01 was a Thursday (index 3).
    const std::int64_t d = days_since_epoch(date);
    // `%` keeps the sign of d, so 7 is added before the final reduction. The day before the epoch
    // has d = -1: (-1 + 7 + 3) % 7 = 2, a Wednesday.
    return static_cast<int>(((d % 7) + 7 + 3) % 7);
}

LocalDate week_start(const LocalDate& date)
{
    // The weekday index is also the distance back to Monday: a Monday returns itself, a Sunday
    // goes back six days.
    return add_days(date, -weekday(date));
}

LocalDateTime at_midnight(const LocalDate& date)
{
    return LocalDateTime{date, 0, 0, 0, 0};
}

LocalDateTime combine(const LocalDate& date, const LocalTime& time)
{
    return LocalDateTime{date, time.hour, time.minute, time.second, time.microsecond};
}

LocalTime time_of(const LocalDateTime& value)
{
    return LocalTime{value.hour, value.minute, value.second, value.microsecond};
}

namespace {

std::int64_t micros_of_day(const LocalDateTime& value)
{
    return ((static_cast<std::int64_t>(value.hour) * 60 + value.minute) * 60 + value.second) * kMicrosPerSecond +
           value.microsecond;
}

/// `date` at `rest` microseconds after its midnight (0 <= rest < a day).
LocalDateTime at_micros_of_day(const LocalDate& date, std::int64_t rest)
{
    // Each call takes the lowest unit off `rest` and leaves the larger ones, so the calls below
    // must run from microseconds up to minutes. With rest = 3'661'000'005 they give 5
    // microseconds, 1 second and 1 minute, and 1 is left as the hour.
    const auto part = [&rest](std::int64_t unit) {
        const auto value = static_cast<int>(rest % unit);
        rest /= unit;
        return value;
    };
    LocalDateTime out;
    out.date = date;
    out.microsecond = part(kMicrosPerSecond);
    out.second = part(60);
    out.minute = part(60);
    out.hour = static_cast<int>(rest);
    return out;
}

} // namespace

std::int64_t to_micros(const LocalDateTime& value)
{
    return days_since_epoch(value.date) * kMicrosPerDay + micros_of_day(value);
}

LocalDateTime from_micros(std::int64_t micros)
{
    // Rounding down keeps the rest within one day: -1 becomes day -1 with 86'399'999'999 left,
    // which is 1969-12-31 23:59:59.999999.
    const std::int64_t days = floor_div(micros, kMicrosPerDay);
    return at_micros_of_day(civil_from_days(days), micros - days * kMicrosPerDay);
}

LocalDateTime add_micros(const LocalDateTime& value, std::int64_t micros)
{
    // Most steps stay inside the day: the calendar is needed only when the date changes.
    if (micros > -kMicrosPerDay && micros < kMicrosPerDay) {
        const std::int64_t rest = micros_of_day(value) + micros;
        // The shortcut hands the date back untouched, so it must be a real one. An impossible date
        // takes the full route, where the day count turns it into a real date.
        if (rest >= 0 && rest < kMicrosPerDay && is_valid_date(value.date.year, value.date.month, value.date.day)) {
            return at_micros_of_day(value.date, rest);
        }
    }
    return from_micros(to_micros(value) + micros);
}

LocalDateTime add_seconds(const LocalDateTime& value, std::int64_t seconds)
{
    return add_micros(value, seconds * kMicrosPerSecond);
}

LocalDateTime add_minutes(const LocalDateTime& value, std::int64_t minutes)
{
    return add_micros(value, minutes * kMicrosPerMinute);
}

std::int64_t micros_between(const LocalDateTime& from, const LocalDateTime& to)
{
    // Within one month the days between are the difference of the days of the month.
    const std::int64_t days = from.date.year == to.date.year && from.date.month == to.date.month
                                  ? static_cast<std::int64_t>(to.date.day) - from.date.day
                                  : days_since_epoch(to.date) - days_since_epoch(from.date);
    // The time-of-day difference may be negative and corrects the days: from 23:00 to 01:00 on the
    // next date is 1 day minus 22 hours, so 2 hours.
    return days * kMicrosPerDay + (micros_of_day(to) - micros_of_day(from));
}

std::int64_t seconds_between(const LocalDateTime& from, const LocalDateTime& to)
{
    return micros_between(from, to) / kMicrosPerSecond;
}

LocalDateTime clamp_to_calendar(const LocalDateTime& value)
{
    // The year alone decides; a value with a year in range comes back with its fields unchecked.
    if (value.date.year < 1) {
        return LocalDateTime{LocalDate{1, 1, 1}, 0, 0, 0, 0};
    }
    if (value.date.year > 9999) {
        return LocalDateTime{LocalDate{9999, 12, 31}, 23, 59, 59, 999999};
    }
    return value;
}

bool in_calendar(const LocalDate& value)
{
    return value.year >= 1 && value.year <= 9999;
}

bool in_calendar(const LocalDateTime& value)
{
    return in_calendar(value.date);
}

LocalDate make_date(int year, int month, int day)
{
    if (!is_valid_date(year, month, day)) {
        throw ValueError("Fecha invalida");
    }
    return LocalDate{year, month, day};
}

LocalDateTime make_date_time(int year, int month, int day, int hour, int minute, int second, int microsecond)
{
    // The date is checked first, so when both parts are wrong the error names the date.
    const LocalDate date = make_date(year, month, day);
    if (!valid_time(hour, minute, second, microsecond)) {
        throw ValueError("Hora invalida");
    }
    return LocalDateTime{date, hour, minute, second, microsecond};
}

namespace {
bool date_fits(const LocalDate& date)
{
    return fits(date.year, 4) && fits(date.month, 2) && fits(date.day, 2);
}

/// "YYYY-MM-DD" of a date whose fields fit; returns the end.
char* put_date(char* out, const LocalDate& date)
{
    out = put_digits(out, date.year, 4);
    *out++ = '-';
    out = put_digits(out, date.month, 2);
    *out++ = '-';
    return put_digits(out, date.day, 2);
}
} // namespace

void append_date(std::string& out, const LocalDate& date)
{
    if (date_fits(date)) {
        char buf[10];
        // put_date fills exactly the 10 characters and adds no terminator, hence the append by
        // range.
        out.append(buf, put_date(buf, date));
        return;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year, date.month, date.day);
    out += buf;
}

std::string format_date(const LocalDate& date)
{
    std::string out;
    append_date(out, date);
    return out;
}

namespace {
void append_with(std::string& out, const LocalDateTime& value, char separator, bool with_micros)
{
    // The microseconds count here just when they will be written, so an odd value does not force
    // the slow route on a text that leaves them out.
    if (date_fits(value.date) && fits(value.hour, 2) && fits(value.minute, 2) && fits(value.second, 2) &&
        (!with_micros || value.microsecond == 0 || fits(value.microsecond, 6))) {
        // Room for the longest form: 19 characters to the second, a point and six digits.
        char buf[26];
        char* end = put_date(buf, value.date);
        *end++ = separator;
        end = put_digits(end, value.hour, 2);
        *end++ = ':';
        end = put_digits(end, value.minute, 2);
        *end++ = ':';
        end = put_digits(end, value.second, 2);
        if (with_micros && value.microsecond != 0) {
            *end++ = '.';
            end = put_digits(end, value.microsecond, 6);
        }
        out.append(buf, end);
        return;
    }
    char buf[40];
    std::snprintf(buf,
                  sizeof buf,
                  "%04d-%02d-%02d%c%02d:%02d:%02d",
                  value.date.year,
                  value.date.month,
                  value.date.day,
                  separator,
                  value.hour,
                  value.minute,
                  value.second);
    out += buf;
    // The same rule as in the quick route: zero microseconds leave no fraction.
    if (with_micros && value.microsecond != 0) {
        std::snprintf(buf, sizeof buf, ".%06d", value.microsecond);
        out += buf;
    }
}

std::string format_with(const LocalDateTime& value, char separator, bool with_micros)
{
    std::string out;
    append_with(out, value, separator, with_micros);
    return out;
}
} // namespace

void append_storage(std::string& out, const LocalDateTime& value)
{
    append_with(out, value, ' ', true);
}

std::string format_storage(const LocalDateTime& value)
{
    return format_with(value, ' ', true);
}

std::string format_iso(const LocalDateTime& value)
{
    return format_with(value, 'T', true);
}

std::string format_iso_seconds(const LocalDateTime& value)
{
    return format_with(value, 'T', false);
}

std::string format_hh_mm(const LocalTime& time)
{
    // Seconds are cut, not rounded: 09:59:59 gives "09:59".
    return two(time.hour) + ":" + two(time.minute);
}

std::string format_time(const LocalTime& time)
{
    return two(time.hour) + ":" + two(time.minute) + ":" + two(time.second);
}

} // namespace velmora::domain
