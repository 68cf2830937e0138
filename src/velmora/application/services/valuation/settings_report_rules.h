#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "velmora/application/services/settings/employee_wages.h"
#include "velmora/domain/cycle_valuation.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

class SettingsService;

/// What the cycle report reads of the settings besides the valuation rules.
class ReportSettings : public domain::ValuationRules
{
public:
    /// Whole hours of ordinary work allowed in the week, at the date.
    virtual int weekly_hours_limit(const domain::LocalDate& date) const = 0;
    /// 1 to 7.
    virtual int workdays_per_week() const = 0;
    /// Schedules are informative only and every day is valued schedule-free.
    virtual bool schedule_informative_only_mode() const = 0;
    /// `max_shift_hours` when stored as a whole number, else the fallback.
    virtual int max_shift_hours(int fallback) const = 0;
};

/// SettingsService::get_weekly_hours_limit for any date from one read of its four settings, for work that needs the
/// limit of many dates in one call (the limit depends on the date only through its dated steps).
class WeeklyHoursLimits
{
public:
    explicit WeeklyHoursLimits(const SettingsService& settings);
    /// Whole hours; equals get_weekly_hours_limit(date) while the settings stay as read.
    int at(const domain::LocalDate& date) const;

private:
    std::int64_t m_manual;
    domain::LocalDate m_cutover;
    int m_before_cutover;
    int m_after_cutover;
};

/// SettingsService::get_hourly_base_value for many dates and employees: the wage map is read once, the values that
/// depend on the date once per date. Keeps what it read, so it lives for one call.
class HourlyBaseValues
{
public:
    explicit HourlyBaseValues(const SettingsService& settings);
    double at(const domain::LocalDate& date, std::optional<std::int64_t> employee_id) const;

private:
    double look_up(const domain::LocalDate& date, std::optional<std::int64_t> employee_id) const;

    struct OfDate
    {
        int monthly_hours = 1;
        double minimum_wage_base = 0.0;
    };

    const SettingsService& m_settings;
    mutable std::optional<EmployeeWages> m_wages;
    // Each employee's own wage found in the map once: the map is keyed by text and asked for every cycle.
    mutable std::unordered_map<std::int64_t, std::optional<double>> m_own_wages;
    mutable std::map<domain::LocalDate, OfDate> m_dates;
    // The last answer: a cycle's pieces ask for the same employee and mostly the same date one after another.
    struct Last
    {
        domain::LocalDate date;
        std::optional<std::int64_t> employee_id;
        double value = 0.0;
    };
    mutable std::optional<Last> m_last;
};

/// The labour rules of the valuation and the cycle report, read from the settings at each call.
class SettingsReportRules : public ReportSettings
{
public:
    explicit SettingsReportRules(const SettingsService& settings);

    domain::LocalTime day_start() const override;
    domain::LocalTime night_start(const domain::LocalDate& date) const override;
    double hourly_base(const domain::LocalDate& date, std::optional<std::int64_t> employee_id) const override;
    domain::SundayRates sunday_rates(const domain::LocalDate& date) const override;
    double night_surcharge_rate() const override;
    double overtime_day_rate() const override;
    double overtime_night_rate() const override;
    bool use_sunday_rates() const override;
    std::string pay_timing_regular() const override;
    std::string pay_timing_surcharges() const override;
    std::string pay_timing_overtime() const override;
    int weekly_hours_limit(const domain::LocalDate& date) const override;
    int workdays_per_week() const override;
    bool schedule_informative_only_mode() const override;
    int max_shift_hours(int fallback) const override;
    /// For a call that values many cycles.
    HourlyBaseValues hourly_base_values() const;
    WeeklyHoursLimits weekly_hours_limits() const;

private:
    const SettingsService& m_settings;
};

} // namespace velmora::application
