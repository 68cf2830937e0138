/*
 * Computes the Colombian holidays of a year from fixed dates, dates moved to Monday and dates
 * counted from Easter. The public queries go through one shared cache, which computes a year on
 * first use and drops the least recently used year when full. One mutex guards its map and its
 * recency list.
 */
#include "velmora/domain/holiday_calendar.h"

#include <string>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

void require_supported_year(int year)
{
    if (year < 1 || year > 9999) {
        throw ValueError("El año " + std::to_string(year) + " está fuera del rango admitido (1 a 9999)");
    }
}

std::set<LocalDate> compute_holidays(int year)
{
    std::set<LocalDate> holidays;
    for (const auto& [month, day] : {std::pair{1, 1}, {5, 1}, {7, 20}, {8, 7}, {12, 8}, {12, 25}}) {
        holidays.insert(LocalDate{year, month, day});
    }
    for (const auto& [month, day] : {std::pair{1, 6}, {3, 19}, {6, 29}, {8, 15}, {10, 12}, {11, 1}, {11, 11}}) {
        holidays.insert(following_monday(LocalDate{year, month, day}));
    }
    // Easter is a Sunday, so offsets 43, 64 and 71 already fall on Mondays. The set merges
    // coincidences: in 2011 both June 29, once moved, and Easter plus 71 days give July 4.
    const LocalDate easter = easter_sunday(year);
    for (const int offset : {43, 64, 71}) {
        holidays.insert(following_monday(add_days(easter, offset)));
    }
    holidays.insert(add_days(easter, -3));
    holidays.insert(add_days(easter, -2));
    return holidays;
}

HolidayYearCache& shared_cache()
{
    static HolidayYearCache cache;
    return cache;
}

} // namespace

LocalDate easter_sunday(int year)
{
    // For 2024: a = 10, h = 4, l = 5, m = 0, so the sum is 123; 123 / 31 = 3 and 123 % 31 + 1 = 31
    // give March 31.
    require_supported_year(year);
    const int a = year % 19;
    const int b = year / 100;
    const int c = year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return LocalDate{year, month, day};
}

LocalDate following_monday(const LocalDate& date)
{
    // Relies on weekday counting Monday as 0: a Wednesday (2) moves 5 days, and the outer modulo
    // leaves a Monday in place.
    return add_days(date, (7 - weekday(date)) % 7);
}

std::set<LocalDate> colombia_holidays_for_year(int year)
{
    return *shared_cache().holidays_for_year(year);
}

bool is_colombia_holiday(const LocalDate& date)
{
    return shared_cache().holidays_for_year(date.year)->contains(date);
}

std::size_t cached_holiday_year_count()
{
    return shared_cache().size();
}

HolidayYearCache::HolidayYearCache(std::size_t capacity)
    : m_capacity(capacity == 0 ? 1 : capacity)
{}

std::shared_ptr<const std::set<LocalDate>> HolidayYearCache::holidays_for_year(int year)
{
    require_supported_year(year);
    const std::lock_guard lock(m_mutex);
    if (const auto it = m_entries.find(year); it != m_entries.end()) {
        // Splicing moves the node without invalidating the iterator kept in the entry.
        m_recency.splice(m_recency.begin(), m_recency, it->second.position);
        return it->second.holidays;
    }
    auto holidays = std::make_shared<const std::set<LocalDate>>(compute_holidays(year));
    m_recency.push_front(year);
    m_entries.emplace(year, Entry{holidays, m_recency.begin()});
    while (m_entries.size() > m_capacity) {
        m_entries.erase(m_recency.back());
        m_recency.pop_back();
    }
    // Shared ownership keeps the set alive for a caller even after its year is evicted.
    return holidays;
}

std::size_t HolidayYearCache::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}

bool HolidayYearCache::contains(int year) const
{
    const std::lock_guard lock(m_mutex);
    return m_entries.contains(year);
}

} // namespace velmora::domain
