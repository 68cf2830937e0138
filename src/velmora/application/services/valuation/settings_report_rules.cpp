#include "velmora/application/services/valuation/settings_report_rules.h"

#include <limits>

#include "velmora/application/services/settings/settings_service.h"

namespace velmora::application {

SettingsReportRules::SettingsReportRules(const SettingsService& settings)
    : m_settings(settings)
{}

domain::LocalTime SettingsReportRules::day_start() const
{
    return m_settings.get_time("diurnal_start_time", domain::LocalTime{6, 0});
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
    return m_settings.get_float("night_surcharge_rate", 0.35);
}

double SettingsReportRules::overtime_day_rate() const
{
    return m_settings.get_float("overtime_day_rate", 0.25);
}

double SettingsReportRules::overtime_night_rate() const
{
    return m_settings.get_float("overtime_night_rate", 0.75);
}

bool SettingsReportRules::use_sunday_rates() const
{
    return m_settings.get_bool("use_sunday_rates", true);
}

std::string SettingsReportRules::pay_timing_regular() const
{
    return m_settings.get_str("pay_timing_regular", "En la nomina del periodo actual");
}

std::string SettingsReportRules::pay_timing_surcharges() const
{
    return m_settings.get_str("pay_timing_surcharges", "En la nomina del siguiente periodo");
}

std::string SettingsReportRules::pay_timing_overtime() const
{
    return m_settings.get_str("pay_timing_overtime", "En la nomina del siguiente periodo");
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
    return m_settings.get_bool("schedule_informative_only_mode", false);
}

int SettingsReportRules::max_shift_hours(int fallback) const
{
    const std::int64_t hours = m_settings.get_int("max_shift_hours", fallback);
    if (hours < std::numeric_limits<int>::min() || hours > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return static_cast<int>(hours);
}

} // namespace velmora::application
