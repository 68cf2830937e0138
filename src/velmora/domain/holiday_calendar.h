#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "velmora/domain/date_time.h"

namespace velmora::domain {

/// How many years of holiday sets are remembered; the least recently used year goes first.
inline constexpr std::size_t kHolidayCacheCapacity = 64;

/// Easter Sunday (anonymous Gregorian computus). Years 1 to 9999; ValueError outside.
LocalDate easter_sunday(int year);

/// The date itself when it is a Monday, otherwise the next Monday.
LocalDate following_monday(const LocalDate& date);

/// The distinct Colombian public holidays of a year (1 to 9999; ValueError outside). Sundays are not in it.
std::set<LocalDate> colombia_holidays_for_year(int year);

bool is_colombia_holiday(const LocalDate& date);

/// How many years the shared memory behind the two functions above holds now (at most kHolidayCacheCapacity).
std::size_t cached_holiday_year_count();

/// Thread-safe least-recently-used memory of holiday sets by year.
class HolidayYearCache
{
public:
    explicit HolidayYearCache(std::size_t capacity = kHolidayCacheCapacity);

    std::shared_ptr<const std::set<LocalDate>> holidays_for_year(int year);
    std::size_t size() const;
    bool contains(int year) const;

private:
    struct Entry
    {
        std::shared_ptr<const std::set<LocalDate>> holidays;
        std::list<int>::iterator position;
    };

    std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::list<int> m_recency; // most recently used first
    std::unordered_map<int, Entry> m_entries;
};

} // namespace velmora::domain
