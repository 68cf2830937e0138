/*
 * Answers settings questions for one valuation run from values copied out of an inner rules
 * object. Values that need no date, along with the hourly-base and weekly-limit tables, are read
 * in the constructor, so those answers stay fixed for the object's life. Night start, Sunday rates
 * and holidays depend on the date, so they are fetched on the first question for a date and then
 * served from maps. The remaining questions go straight to the inner object, which must therefore
 * outlive this one.
 */
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>

#include "velmora/application/services/valuation/settings_report_rules.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

// Private to the valuation area, like the rules it wraps.

/// The settings as one call sees them: each derivation is read once per date and the wage map once, so a month of
/// cycles does not query the settings table for every piece or employee.
class CallRules : public ReportSettings
{
public:
    // Members initialise in declaration order, not in the order of this list. The shared pay
    // timings are built from the three strings, so they must stay declared after them.
    explicit CallRules(const SettingsReportRules& inner)
        : m_inner(inner)
        , m_hourly_bases(inner.hourly_base_values())
        , m_weekly_limits(inner.weekly_hours_limits())
        , m_day_start(inner.day_start())
        , m_night_surcharge_rate(inner.night_surcharge_rate())
        , m_overtime_day_rate(inner.overtime_day_rate())
        , m_overtime_night_rate(inner.overtime_night_rate())
        , m_use_sunday_rates(inner.use_sunday_rates())
        , m_pay_timing_regular(inner.pay_timing_regular())
        , m_pay_timing_surcharges(inner.pay_timing_surcharges())
        , m_pay_timing_overtime(inner.pay_timing_overtime())
        , m_shared_pay_timings{domain::SharedText(m_pay_timing_regular),
                               domain::SharedText(m_pay_timing_surcharges),
                               domain::SharedText(m_pay_timing_overtime)}
    {}

    domain::LocalTime day_start() const override
    {
        return m_day_start;
    }
    domain::LocalTime night_start(const domain::LocalDate& date) const override
    {
        return remembered(m_night_starts, date, [&] { return m_inner.night_start(date); });
    }
    // Answered from the table taken in the constructor, so asking for many employees on one date
    // costs no further read.
    double hourly_base(const domain::LocalDate& date, std::optional<std::int64_t> employee_id) const override
    {
        return m_hourly_bases.at(date, employee_id);
    }
    domain::SundayRates sunday_rates(const domain::LocalDate& date) const override
    {
        return remembered(m_sunday_rates, date, [&] { return m_inner.sunday_rates(date); });
    }
    double night_surcharge_rate() const override
    {
        return m_night_surcharge_rate;
    }
    double overtime_day_rate() const override
    {
        return m_overtime_day_rate;
    }
    double overtime_night_rate() const override
    {
        return m_overtime_night_rate;
    }
    bool use_sunday_rates() const override
    {
        return m_use_sunday_rates;
    }
    std::string pay_timing_regular() const override
    {
        return m_pay_timing_regular;
    }
    std::string pay_timing_surcharges() const override
    {
        return m_pay_timing_surcharges;
    }
    std::string pay_timing_overtime() const override
    {
        return m_pay_timing_overtime;
    }
    domain::SharedText shared_pay_timing(PayTiming which) const override
    {
        // The enum value is the array index, so `PayTiming` must number its values 0, 1 and 2 in
        // the order regular, surcharges, overtime.
        return m_shared_pay_timings[static_cast<std::size_t>(which)];
    }
    int weekly_hours_limit(const domain::LocalDate& date) const override
    {
        return m_weekly_limits.at(date);
    }
    // Passed through on each call, as are the two methods below, so unlike the copied values these
    // can follow a change in the inner object.
    int workdays_per_week() const override
    {
        return m_inner.workdays_per_week();
    }
    bool schedule_informative_only_mode() const override
    {
        return m_inner.schedule_informative_only_mode();
    }
    int max_shift_hours(int fallback) const override
    {
        return m_inner.max_shift_hours(fallback);
    }
    /// Asked for every piece: the shared calendar answers under its lock, so each date is asked once per call.
    bool is_holiday(const domain::LocalDate& date) const override
    {
        return remembered(m_holidays, date, [&] { return m_inner.is_holiday(date); });
    }

private:
    template <class Map, class Key, class Read>
    static typename Map::mapped_type remembered(Map& map, const Key& key, Read read)
    {
        // The lookup comes first because the arguments of `emplace` are evaluated before it runs:
        // without this check `read` would query again even for a date already stored.
        const auto found = map.find(key);
        if (found != map.end()) {
            return found->second;
        }
        // If `read` throws, nothing is stored and the next question for the key reads again.
        return map.emplace(key, read()).first->second;
    }

    // Held by reference and not owned.
    const ReportSettings& m_inner;
    HourlyBaseValues m_hourly_bases;
    WeeklyHoursLimits m_weekly_limits;
    domain::LocalTime m_day_start;
    double m_night_surcharge_rate;
    double m_overtime_day_rate;
    double m_overtime_night_rate;
    bool m_use_sunday_rates;
    std::string m_pay_timing_regular;
    std::string m_pay_timing_surcharges;
    std::string m_pay_timing_overtime;
    // In the order of `PayTiming`: every row of the call shares them.
    std::array<domain::SharedText, 3> m_shared_pay_timings;
    // Mutable because the const overrides fill these maps on first use. No lock guards them, so
    // one object must not be used by several threads at once.
    mutable std::map<domain::LocalDate, domain::LocalTime> m_night_starts;
    mutable std::map<domain::LocalDate, domain::SundayRates> m_sunday_rates;
    mutable std::map<domain::LocalDate, bool> m_holidays;
};

} // namespace velmora::application
