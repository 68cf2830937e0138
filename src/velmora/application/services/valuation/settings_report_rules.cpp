/*
 * Answers the labour-rule questions of the valuation and the cycle report from the settings
 * service, narrowing and guarding stored numbers on the way. SettingsReportRules holds just a
 * reference and asks the service again at each call. For work over many dates it hands out two
 * helpers: WeeklyHoursLimits copies its settings when built, while HourlyBaseValues fills its
 * caches as questions arrive. Neither notices a later change to what it has already read, so a new
 * one is needed for each piece of work. The service must outlive SettingsReportRules and
 * HourlyBaseValues; WeeklyHoursLimits keeps no reference to it.
 */
#include "velmora/application/services/valuation/settings_report_rules.h"

#include <algorithm>
#include <limits>

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/labour_law.h"
#include "velmora/domain/setting_catalogue.h"

namespace velmora::application {

namespace {

// Saturates, because a plain cast would wrap: with a 32-bit int, 3,000,000,000 becomes
// 2,147,483,647.
int clamp_to_int(std::int64_t value)
{
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// Mirrors SettingsService::get_weekly_hours_limit, reading each setting once instead of once per date.
WeeklyHoursLimits::WeeklyHoursLimits(const SettingsService& settings)
    : m_manual(settings.get_int(domain::kSettings.weekly_hours_limit))
    , m_cutover(settings.get_date(domain::kSettings.weekly_hours_cutover_date))
    , m_before_cutover(clamp_to_int(settings.get_int(domain::kSettings.weekly_hours_before_cutover)))
    , m_after_cutover(clamp_to_int(settings.get_int(domain::kSettings.weekly_hours_after_cutover)))
{}

int WeeklyHoursLimits::at(const domain::LocalDate& date) const
{
    // A manual limit above zero wins for every date: 40 gives 40 whatever the cutover. Zero or
    // less hands the choice to the dated steps.
    if (m_manual > 0) {
        // The value is positive here, so only the upper bound needs a guard.
        return static_cast<int>(std::min<std::int64_t>(m_manual, std::numeric_limits<int>::max()));
    }
    return static_cast<int>(domain::weekly_hours_limit_by_date(date, m_cutover, m_before_cutover, m_after_cutover));
}

HourlyBaseValues::HourlyBaseValues(const SettingsService& settings)
    : m_settings(settings)
{}

// Mirrors SettingsService::get_hourly_base_value: the employee's own wage when the map has one, else the minimum
// wage, divided by the monthly hours reference of the date.
double HourlyBaseValues::at(const domain::LocalDate& date, std::optional<std::int64_t> employee_id) const
{
    // Two empty employee ids compare equal, so repeated questions without an employee are answered
    // here as well.
    if (m_last && m_last->date == date && m_last->employee_id == employee_id) {
        return m_last->value;
    }
    const double value = look_up(date, employee_id);
    m_last = Last{date, employee_id, value};
    return value;
}

// With an own wage of 2,400,000 and 240 monthly hours the result is 10,000; without an own wage it
// is the date's minimum wage base.
double HourlyBaseValues::look_up(const domain::LocalDate& date, std::optional<std::int64_t> employee_id) const
{
    // The date's entry is needed even for an employee with an own wage, since it holds the
    // divisor. Raising the hours to at least 1 keeps a reference of 0 from causing a division by
    // zero.
    auto found = m_dates.find(date);
    if (found == m_dates.end()) {
        found = m_dates
                    .emplace(date,
                             OfDate{std::max(1, m_settings.get_monthly_hours_reference(date)),
                                    m_settings.get_hourly_base_value(date, std::nullopt)})
                    .first;
    }
    if (employee_id) {
        auto own = m_own_wages.find(*employee_id);
        if (own == m_own_wages.end()) {
            // The wage map is loaded at the first question that names an employee; questions
            // without one never load it.
            if (!m_wages) {
                m_wages = m_settings.get_employee_monthly_wages();
            }
            // A missing wage is kept too, as an empty optional, so the map is not searched again
            // for that employee.
            own = m_own_wages.emplace(*employee_id, m_wages->find(*employee_id)).first;
        }
        // Tests whether a wage is present, not its amount.
        if (own->second) {
            return *own->second / static_cast<double>(found->second.monthly_hours);
        }
    }
    return found->second.minimum_wage_base;
}

SettingsReportRules::SettingsReportRules(const SettingsService& settings)
    : m_settings(settings)
{}

domain::LocalTime SettingsReportRules::day_start() const
{
    return m_settings.get_time(domain::kSettings.diurnal_start_time);
}

domain::LocalTime SettingsReportRules::night_start(const domain::LocalDate& date) const
{
    return m_settings.get_effective_nocturnal_start_time(date);
}

double SettingsReportRules::hourly_base(const domain::LocalDate& date, std::optional<std::int64_t> employee_id) const
{
    return m_settings.get_hourly_base_value(date, employee_id);
}

domain::SundayRates SettingsReportRules::sunday_rates(const domain::LocalDate& date) const
{
    return m_settings.get_effective_sunday_rates(date);
}

double SettingsReportRules::night_surcharge_rate() const
{
    return m_settings.get_float(domain::kSettings.night_surcharge_rate);
}

double SettingsReportRules::overtime_day_rate() const
{
    return m_settings.get_float(domain::kSettings.overtime_day_rate);
}

double SettingsReportRules::overtime_night_rate() const
{
    return m_settings.get_float(domain::kSettings.overtime_night_rate);
}

bool SettingsReportRules::use_sunday_rates() const
{
    return m_settings.get_bool(domain::kSettings.use_sunday_rates);
}

std::string SettingsReportRules::pay_timing_regular() const
{
    return m_settings.get_str(domain::kSettings.pay_timing_regular);
}

std::string SettingsReportRules::pay_timing_surcharges() const
{
    return m_settings.get_str(domain::kSettings.pay_timing_surcharges);
}

std::string SettingsReportRules::pay_timing_overtime() const
{
    return m_settings.get_str(domain::kSettings.pay_timing_overtime);
}

int SettingsReportRules::weekly_hours_limit(const domain::LocalDate& date) const
{
    return m_settings.get_weekly_hours_limit(date);
}

int SettingsReportRules::workdays_per_week() const
{
    return m_settings.get_workdays_per_week();
}

bool SettingsReportRules::schedule_informative_only_mode() const
{
    return m_settings.get_bool(domain::kSettings.schedule_informative_only_mode);
}

int SettingsReportRules::max_shift_hours(int fallback) const
{
    // Passes the key with the caller's own fallback.
    const std::int64_t hours = m_settings.get_int(domain::kSettings.max_shift_hours.key, fallback);
    // A value that does not fit an int gives the fallback, not the nearest bound as in
    // clamp_to_int: 3,000,000,000 with a fallback of 12 returns 12.
    if (hours < std::numeric_limits<int>::min() || hours > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return static_cast<int>(hours);
}

HourlyBaseValues SettingsReportRules::hourly_base_values() const
{
    // Starts with empty caches, so nothing is read until the first question.
    return HourlyBaseValues(m_settings);
}

WeeklyHoursLimits SettingsReportRules::weekly_hours_limits() const
{
    // The four settings are read right here, before any date is asked for.
    return WeeklyHoursLimits(m_settings);
}

} // namespace velmora::application
