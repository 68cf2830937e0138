#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::domain {

/// A civil date without zone. Weekdays are 0 = Monday ... 6 = Sunday.
struct LocalDate
{
    int year = 1970;
    int month = 1;
    int day = 1;

    auto operator<=>(const LocalDate&) const = default;
};

/// A naive date-time (no zone) with microseconds. Whether it is local wall time or UTC is the caller's convention.
struct LocalDateTime
{
    LocalDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    auto operator<=>(const LocalDateTime&) const = default;
};

/// A wall-clock time of day.
struct LocalTime
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    auto operator<=>(const LocalTime&) const = default;
};

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Calendar arithmetic (proleptic Gregorian, days since 1970-01-01).
bool is_valid_date(int year, int month, int day);
std::int64_t days_since_epoch(const LocalDate& date);
LocalDate date_from_days(std::int64_t days);
LocalDate add_days(const LocalDate& date, std::int64_t days);
std::int64_t days_between(const LocalDate& from, const LocalDate& to);
/// 0 = Monday ... 6 = Sunday.
int weekday(const LocalDate& date);
/// Monday of the week holding the date.
LocalDate week_start(const LocalDate& date);
int days_in_month(int year, int month);

LocalDateTime at_midnight(const LocalDate& date);
LocalDateTime combine(const LocalDate& date, const LocalTime& time);
LocalTime time_of(const LocalDateTime& value);
std::int64_t to_micros(const LocalDateTime& value);
LocalDateTime from_micros(std::int64_t micros);
LocalDateTime add_micros(const LocalDateTime& value, std::int64_t micros);
LocalDateTime add_seconds(const LocalDateTime& value, std::int64_t seconds);
LocalDateTime add_minutes(const LocalDateTime& value, std::int64_t minutes);
/// (to - from) in whole seconds, truncated toward zero.
std::int64_t seconds_between(const LocalDateTime& from, const LocalDateTime& to);
std::int64_t micros_between(const LocalDateTime& from, const LocalDateTime& to);

/// The stored calendar runs from 0001-01-01 through 9999-12-31: four-digit years, so date texts sort by time.
/// An instant outside it becomes its first (00:00) or last (23:59:59.999999) instant, e.g. for a window bound.
LocalDateTime clamp_to_calendar(const LocalDateTime& value);
/// Whether the value lies inside the stored calendar (years 1 to 9999).
bool in_calendar(const LocalDate& value);
bool in_calendar(const LocalDateTime& value);

/// Throws ValueError on an impossible date or time.
LocalDate make_date(int year, int month, int day);
LocalDateTime
make_date_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int microsecond = 0);

// Text forms.
/// "YYYY-MM-DD".
std::string format_date(const LocalDate& date);
/// Storage text: "YYYY-MM-DD HH:MM:SS", plus ".ffffff" only when the microseconds are not zero.
std::string format_storage(const LocalDateTime& value);
/// ISO text with "T": "YYYY-MM-DDTHH:MM:SS" plus ".ffffff" when the microseconds are not zero.
std::string format_iso(const LocalDateTime& value);
/// ISO text to the second: "YYYY-MM-DDTHH:MM:SS".
std::string format_iso_seconds(const LocalDateTime& value);
/// "HH:MM" and "HH:MM:SS".
std::string format_hh_mm(const LocalTime& time);
std::string format_time(const LocalTime& time);

/// Strict "YYYY-MM-DD".
std::optional<LocalDate> parse_date(std::string_view text);
/// Lenient: "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD[T ]HH:MM:SS[.f{1,6}]", with an optional trailing "Z" or
/// "+HH:MM"/"-HH:MM" offset which is dropped (the value stays as written). Surrounding blanks are ignored.
std::optional<LocalDateTime> parse_date_time(std::string_view text);
/// Like parse_date_time but an offset or "Z" converts the value to naive UTC; nothing when the converted value
/// leaves years 1 to 9999.
std::optional<LocalDateTime> parse_date_time_utc(std::string_view text);
/// "HH:MM" or "HH:MM:SS".
std::optional<LocalTime> parse_time(std::string_view text);

} // namespace velmora::domain
