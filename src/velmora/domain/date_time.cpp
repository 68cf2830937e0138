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
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

LocalDate civil_from_days(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return LocalDate{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

bool valid_time(int h, int mi, int s, int us)
{
    return h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60 && us >= 0 && us < 1'000'000;
}

// Date and time texts are written digit by digit: they are the most frequent texts of a report, and printf's
// format parsing cost more than the rest of a row's formatting. A field outside its width (never a valid value)
// keeps printf's spelling.
bool fits(int value, int width)
{
    constexpr int kLimits[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000};
    return value >= 0 && value < kLimits[width];
}

/// Writes `value` (which fits `width`) zero-padded to `width` digits; returns the end.
char* put_digits(char* out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

std::string two(int v)
{
    if (fits(v, 2)) {
        char buf[2];
        put_digits(buf, v, 2);
        return std::string(buf, 2);
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

class Cursor
{
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    {}

    bool digits(std::size_t count, int& out)
    {
        if (m_pos + count > m_text.size()) {
            return false;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = m_text[m_pos + i];
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        m_pos += count;
        out = value;
        return true;
    }

    bool literal(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool at_end() const
    {
        return m_pos == m_text.size();
    }

    char peek() const
    {
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::string_view strip(std::string_view text)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool parse_date_part(Cursor& cur, LocalDate& out)
{
    int y = 0;
    int m = 0;
    int d = 0;
    if (!cur.digits(4, y) || !cur.literal('-') || !cur.digits(2, m) || !cur.literal('-') || !cur.digits(2, d)) {
        return false;
    }
    if (!is_valid_date(y, m, d)) {
        return false;
    }
    out = LocalDate{y, m, d};
    return true;
}

// Parses the time and an optional zone designator; offset_minutes is set when one was present.
bool parse_time_part(Cursor& cur, LocalTime& out, std::optional<int>& offset_minutes)
{
    int h = 0;
    int mi = 0;
    int s = 0;
    int us = 0;
    if (!cur.digits(2, h) || !cur.literal(':') || !cur.digits(2, mi)) {
        return false;
    }
    if (cur.literal(':')) {
        if (!cur.digits(2, s)) {
            return false;
        }
        if (cur.literal('.')) {
            int count = 0;
            int frac = 0;
            while (count < 6 && cur.peek() >= '0' && cur.peek() <= '9') {
                int dgt = 0;
                cur.digits(1, dgt);
                frac = frac * 10 + dgt;
                ++count;
            }
            if (count == 0) {
                return false;
            }
            // Extra precision beyond microseconds is dropped.
            while (cur.peek() >= '0' && cur.peek() <= '9') {
                int ignored = 0;
                cur.digits(1, ignored);
            }
            for (int i = count; i < 6; ++i) {
                frac *= 10;
            }
            us = frac;
        }
    }
    if (!valid_time(h, mi, s, us)) {
        return false;
    }
    out = LocalTime{h, mi, s, us};
    if (cur.literal('Z') || cur.literal('z')) {
        offset_minutes = 0;
    } else if (cur.peek() == '+' || cur.peek() == '-') {
        const int sign = cur.peek() == '-' ? -1 : 1;
        cur.literal(cur.peek());
        int oh = 0;
        int om = 0;
        if (!cur.digits(2, oh)) {
            return false;
        }
        cur.literal(':');
        if (!cur.digits(2, om)) {
            return false;
        }
        if (oh > 23 || om > 59) {
            return false;
        }
        offset_minutes = sign * (oh * 60 + om);
    }
    return cur.at_end();
}

/// The storage text ("YYYY-MM-DD HH:MM:SS", with ".ffffff" or with "T"), the form nearly every read meets, read
/// by position; false for any other text, which the general parser then reads.
bool parse_storage_form(std::string_view text, LocalDateTime& out)
{
    if (text.size() != 19 && text.size() != 26) {
        return false;
    }
    // Each digit read once, its check folded into one flag; unsigned throughout, so no text overflows a value.
    const auto digit = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(text[at])) - '0'; };
    unsigned bad = 0;
    const auto two = [&](std::size_t at) {
        const unsigned high = digit(at);
        const unsigned low = digit(at + 1);
        bad |= static_cast<unsigned>(high > 9) | static_cast<unsigned>(low > 9);
        return high * 10 + low;
    };
    const unsigned year = two(0) * 100 + two(2);
    const unsigned month = two(5);
    const unsigned day = two(8);
    const unsigned hour = two(11);
    const unsigned minute = two(14);
    const unsigned second = two(17);
    const char separator = text[10];
    if (bad != 0 || text[4] != '-' || text[7] != '-' || (separator != ' ' && separator != 'T' && separator != 't') ||
        text[13] != ':' || text[16] != ':') {
        return false;
    }
    unsigned micros = 0;
    if (text.size() == 26) {
        if (text[19] != '.') {
            return false;
        }
        for (std::size_t at = 20; at < 26; ++at) {
            const unsigned value = digit(at);
            if (value > 9) {
                return false;
            }
            micros = micros * 10 + value;
        }
    }
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59 ||
        (day > 28 && static_cast<int>(day) > days_in_month(static_cast<int>(year), static_cast<int>(month)))) {
        return false;
    }
    out = LocalDateTime{LocalDate{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)},
                        static_cast<int>(hour),
                        static_cast<int>(minute),
                        static_cast<int>(second),
                        static_cast<int>(micros)};
    return true;
}

std::optional<std::pair<LocalDateTime, std::optional<int>>> parse_with_offset(std::string_view text)
{
    if (LocalDateTime stored; parse_storage_form(text, stored)) {
        return std::make_pair(stored, std::optional<int>{});
    }
    Cursor cur(strip(text));
    LocalDate date;
    if (!parse_date_part(cur, date)) {
        return std::nullopt;
    }
    if (cur.at_end()) {
        return std::make_pair(at_midnight(date), std::optional<int>{});
    }
    if (!cur.literal('T') && !cur.literal(' ') && !cur.literal('t')) {
        return std::nullopt;
    }
    LocalTime time;
    std::optional<int> offset;
    if (!parse_time_part(cur, time, offset)) {
        return std::nullopt;
    }
    return std::make_pair(combine(date, time), offset);
}

} // namespace

bool is_valid_date(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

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
    return static_cast<int>(((d % 7) + 7 + 3) % 7);
}

LocalDate week_start(const LocalDate& date)
{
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

std::int64_t to_micros(const LocalDateTime& value)
{
    return days_since_epoch(value.date) * kMicrosPerDay +
           ((static_cast<std::int64_t>(value.hour) * 60 + value.minute) * 60 + value.second) * kMicrosPerSecond +
           value.microsecond;
}

LocalDateTime from_micros(std::int64_t micros)
{
    const std::int64_t days = floor_div(micros, kMicrosPerDay);
    std::int64_t rest = micros - days * kMicrosPerDay;
    LocalDateTime out;
    out.date = civil_from_days(days);
    out.microsecond = static_cast<int>(rest % kMicrosPerSecond);
    rest /= kMicrosPerSecond;
    out.second = static_cast<int>(rest % 60);
    rest /= 60;
    out.minute = static_cast<int>(rest % 60);
    out.hour = static_cast<int>(rest / 60);
    return out;
}

namespace {

std::int64_t micros_of_day(const LocalDateTime& value)
{
    return ((static_cast<std::int64_t>(value.hour) * 60 + value.minute) * 60 + value.second) * kMicrosPerSecond +
           value.microsecond;
}

} // namespace

LocalDateTime add_micros(const LocalDateTime& value, std::int64_t micros)
{
    // Most steps stay inside the day: the calendar is needed only when the date changes.
    if (micros > -kMicrosPerDay && micros < kMicrosPerDay) {
        std::int64_t rest = micros_of_day(value) + micros;
        if (rest >= 0 && rest < kMicrosPerDay && is_valid_date(value.date.year, value.date.month, value.date.day)) {
            LocalDateTime out;
            out.date = value.date;
            out.microsecond = static_cast<int>(rest % kMicrosPerSecond);
            rest /= kMicrosPerSecond;
            out.second = static_cast<int>(rest % 60);
            rest /= 60;
            out.minute = static_cast<int>(rest % 60);
            out.hour = static_cast<int>(rest / 60);
            return out;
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
    return days * kMicrosPerDay + (micros_of_day(to) - micros_of_day(from));
}

std::int64_t seconds_between(const LocalDateTime& from, const LocalDateTime& to)
{
    return micros_between(from, to) / kMicrosPerSecond;
}

LocalDateTime clamp_to_calendar(const LocalDateTime& value)
{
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
    if (date_fits(value.date) && fits(value.hour, 2) && fits(value.minute, 2) && fits(value.second, 2) &&
        (!with_micros || value.microsecond == 0 || fits(value.microsecond, 6))) {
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
    return two(time.hour) + ":" + two(time.minute);
}

std::string format_time(const LocalTime& time)
{
    return two(time.hour) + ":" + two(time.minute) + ":" + two(time.second);
}

std::optional<LocalDate> parse_date(std::string_view text)
{
    Cursor cur(text);
    LocalDate out;
    if (!parse_date_part(cur, out) || !cur.at_end()) {
        return std::nullopt;
    }
    return out;
}

std::optional<LocalDateTime> parse_date_time(std::string_view text)
{
    auto parsed = parse_with_offset(text);
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->first;
}

std::optional<LocalDateTime> parse_date_time_utc(std::string_view text)
{
    auto parsed = parse_with_offset(text);
    if (!parsed) {
        return std::nullopt;
    }
    if (!parsed->second) {
        return parsed->first;
    }
    // An offset can carry the first or last day of the calendar into year 0 or 10000, which nothing can store.
    const LocalDateTime utc = add_minutes(parsed->first, -*parsed->second);
    if (!in_calendar(utc)) {
        return std::nullopt;
    }
    return utc;
}

std::optional<LocalTime> parse_time(std::string_view text)
{
    Cursor cur(strip(text));
    LocalTime out;
    std::optional<int> offset;
    if (!parse_time_part(cur, out, offset) || offset) {
        return std::nullopt;
    }
    return out;
}

} // namespace velmora::domain
