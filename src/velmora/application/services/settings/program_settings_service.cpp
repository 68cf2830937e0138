#include "velmora/application/services/settings/program_settings_service.h"

#include <cmath>
#include <string>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"

namespace velmora::application {

namespace {

constexpr const char* kSalaryPermission = "access_salary_settings";
constexpr const char* kRulesPermission = "manage_global_configuration";

double percent(double fraction)
{
    // Two decimals, as the percentage fields show them.
    return std::round(fraction * 100.0 * 100.0) / 100.0;
}

std::map<std::int64_t, double> wages_from_json(const domain::Json& wages)
{
    std::map<std::int64_t, double> result;
    const domain::Json clean = normalize_employee_wages(wages);
    for (const auto& [key, value] : clean.items()) {
        const auto id = read_setting_int(key);
        if (id && value.is_number()) {
            result[*id] = value.get<double>();
        }
    }
    return result;
}

domain::Json wages_to_json(const std::map<std::int64_t, double>& wages)
{
    domain::Json result = domain::Json::object();
    for (const auto& [id, amount] : wages) {
        result[std::to_string(id)] = amount;
    }
    return result;
}

bool same_salary_figures(const LabourRuleSettings& a, const LabourRuleSettings& b)
{
    return a.minimum_monthly_wage == b.minimum_monthly_wage && a.rates == b.rates;
}

bool same_rules(const LabourRuleSettings& a, const LabourRuleSettings& b)
{
    return a.daily_overtime_limit_minutes == b.daily_overtime_limit_minutes &&
           a.weekly_overtime_limit_minutes == b.weekly_overtime_limit_minutes && a.diurnal_start == b.diurnal_start &&
           a.nocturnal_start == b.nocturnal_start && a.daily_alert_minutes == b.daily_alert_minutes &&
           a.weekly_alert_minutes == b.weekly_alert_minutes && a.max_shift_hours == b.max_shift_hours &&
           a.max_break_minutes == b.max_break_minutes && a.automatic_report_sharing == b.automatic_report_sharing;
}

} // namespace

ProgramSettingsService::ProgramSettingsService(SettingsService& settings, AuthService& auth)
    : m_settings(settings)
    , m_auth(auth)
{}

void ProgramSettingsService::require(std::optional<std::int64_t> actor_user_id, const char* permission) const
{
    m_auth.require_permission(actor_user_id, permission);
}

SurchargeRates ProgramSettingsService::load_rates() const
{
    SurchargeRates rates;
    rates.overtime_day_rate_pct = percent(m_settings.get_float("overtime_day_rate", 0.25));
    rates.night_surcharge_rate_pct = percent(m_settings.get_float("night_surcharge_rate", 0.35));
    rates.restday_surcharge_rate_pct = percent(m_settings.get_float("restday_surcharge_rate", 0.9));
    rates.overtime_night_rate_pct = percent(m_settings.get_float("overtime_night_rate", 0.75));
    rates.sunday_night_surcharge_rate_pct = percent(m_settings.get_float("sunday_night_surcharge_rate", 1.15));
    rates.sunday_overtime_day_rate_pct = percent(m_settings.get_float("sunday_overtime_day_rate", 1.05));
    rates.sunday_overtime_night_rate_pct = percent(m_settings.get_float("sunday_overtime_night_rate", 1.55));
    rates.use_sunday_rates = m_settings.get_bool("use_sunday_rates", true);
    rates.pay_timing_regular = m_settings.get_str("pay_timing_regular", kPayTimingCurrentPeriod);
    rates.pay_timing_surcharges = m_settings.get_str("pay_timing_surcharges", kPayTimingNextPeriod);
    rates.pay_timing_overtime = m_settings.get_str("pay_timing_overtime", kPayTimingNextPeriod);
    return rates;
}

void ProgramSettingsService::add_rates(SettingsBatch& batch, const SurchargeRates& rates)
{
    batch.set_float("overtime_day_rate", rates.overtime_day_rate_pct / 100.0)
        .set_float("night_surcharge_rate", rates.night_surcharge_rate_pct / 100.0)
        .set_float("restday_surcharge_rate", rates.restday_surcharge_rate_pct / 100.0)
        .set_float("sunday_day_surcharge_rate", rates.restday_surcharge_rate_pct / 100.0)
        .set_float("overtime_night_rate", rates.overtime_night_rate_pct / 100.0)
        .set_float("sunday_night_surcharge_rate", rates.sunday_night_surcharge_rate_pct / 100.0)
        .set_float("sunday_overtime_day_rate", rates.sunday_overtime_day_rate_pct / 100.0)
        .set_float("sunday_overtime_night_rate", rates.sunday_overtime_night_rate_pct / 100.0)
        .set_bool("use_sunday_rates", rates.use_sunday_rates);
}

SalarySettings ProgramSettingsService::load_salary_settings() const
{
    SalarySettings values;
    values.minimum_monthly_wage = m_settings.get_float("minimum_monthly_wage", 1750905.0);
    values.employee_monthly_wages = wages_from_json(m_settings.get_employee_monthly_wages());
    values.rates = load_rates();
    return values;
}

void ProgramSettingsService::save_salary_settings(const SalarySettings& values,
                                                  std::optional<std::int64_t> actor_user_id)
{
    require(actor_user_id, kSalaryPermission);
    // One transaction: a new minimum wage never stands beside the previous employee wages or half the rates.
    SettingsBatch batch;
    batch.set_float("minimum_monthly_wage", values.minimum_monthly_wage)
        .set_employee_monthly_wages(wages_to_json(values.employee_monthly_wages));
    add_rates(batch, values.rates);
    batch.set_str("pay_timing_regular", values.rates.pay_timing_regular)
        .set_str("pay_timing_surcharges", values.rates.pay_timing_surcharges)
        .set_str("pay_timing_overtime", values.rates.pay_timing_overtime);
    m_settings.write_all(batch, actor_user_id);
}

RuleFlags ProgramSettingsService::load_rule_flags() const
{
    return RuleFlags{m_settings.get_bool("schedule_informative_only_mode", false),
                     m_settings.get_bool("overtime_negotiation_enabled", false)};
}

void ProgramSettingsService::save_rule_flags(const RuleFlags& flags, std::optional<std::int64_t> actor_user_id)
{
    require(actor_user_id, kRulesPermission);
    m_settings.write_all(SettingsBatch()
                             .set_bool("schedule_informative_only_mode", flags.schedule_free_mode)
                             .set_bool("overtime_negotiation_enabled", flags.overtime_negotiation_enabled),
                         actor_user_id);
}

LabourRuleSettings ProgramSettingsService::load_labour_rules(const domain::LocalDate& today) const
{
    LabourRuleSettings values;
    const std::int64_t manual = m_settings.get_int("weekly_hours_limit", 0);
    values.weekly_hours = manual > 0 ? static_cast<int>(manual) : m_settings.get_weekly_hours_limit(today);
    values.daily_overtime_limit_minutes = m_settings.get_daily_overtime_limit_minutes();
    values.weekly_overtime_limit_minutes = m_settings.get_weekly_overtime_limit_minutes();
    values.minimum_monthly_wage =
        static_cast<std::int64_t>(std::trunc(m_settings.get_float("minimum_monthly_wage", 1750905.0)));
    values.rates = load_rates();
    values.automatic_report_sharing = m_settings.get_bool("automatic_report_sharing_enabled", true);
    values.diurnal_start = m_settings.get_time("diurnal_start_time", domain::LocalTime{6, 0});
    values.nocturnal_start = m_settings.get_time("nocturnal_start_time", domain::LocalTime{19, 0});
    values.daily_alert_minutes = m_settings.get_int("global_alert_threshold_minutes", 15);
    values.weekly_alert_minutes = m_settings.get_int("global_weekly_alert_threshold_minutes", 60);
    values.max_shift_hours = m_settings.get_int("max_shift_hours", 14);
    values.max_break_minutes = m_settings.get_int("max_break_minutes", 180);
    values.theme_profile = m_settings.get_str("ui_theme_profile", "classic");
    return values;
}

void ProgramSettingsService::save_labour_rules(const LabourRuleSettings& values,
                                               const LabourRuleSettings& loaded,
                                               const domain::LocalDate& today,
                                               std::optional<std::int64_t> actor)
{
    // Every refusal comes before the first write, so a refused save leaves storage as it was.
    if (values.diurnal_start == values.nocturnal_start) {
        throw domain::ValueError(kEqualDayNightStartMessage);
    }
    if (values.diurnal_start != domain::LocalTime{6, 0}) {
        throw domain::ValueError(kDiurnalStartMessage);
    }
    const bool weekly_changed = values.weekly_hours != loaded.weekly_hours;
    if (weekly_changed || !same_rules(values, loaded)) {
        require(actor, kRulesPermission);
    }
    if (!same_salary_figures(values, loaded)) {
        require(actor, kSalaryPermission);
    }
    if (values.weekly_hours < 0 || values.daily_overtime_limit_minutes < 0 || values.weekly_overtime_limit_minutes < 0 ||
        values.minimum_monthly_wage < 0) {
        throw domain::ValueError(kNegativeSettingMessage);
    }
    // Every group the user may write is written whole, changed or not, so what the tab shows is what is stored
    // (a Sunday day rate apart from the rest-day rate, the progressive Sunday rates switched off). A group outside
    // the user's rights is left as it is; the weekly limit is written only when its field changed, so an untouched
    // field leaves the law's steps in force.
    const bool rules = m_auth.user_has_permission(actor, kRulesPermission);
    const bool salary = m_auth.user_has_permission(actor, kSalaryPermission);

    SettingsBatch batch;
    if (weekly_changed) {
        batch.set_int("weekly_hours_limit", values.weekly_hours)
            .set_int("weekly_hours_before_cutover", values.weekly_hours)
            .set_int("weekly_hours_after_cutover", values.weekly_hours)
            .set_date("weekly_hours_cutover_date", today);
    }
    if (rules) {
        batch.set_int("daily_overtime_limit_minutes", values.daily_overtime_limit_minutes)
            .set_int("weekly_overtime_limit_minutes", values.weekly_overtime_limit_minutes);
    }
    if (salary) {
        const SurchargeRates& rates = values.rates;
        batch.set_float("minimum_monthly_wage", static_cast<double>(values.minimum_monthly_wage))
            .set_float("overtime_day_rate", rates.overtime_day_rate_pct / 100.0)
            .set_float("night_surcharge_rate", rates.night_surcharge_rate_pct / 100.0)
            .set_float("restday_surcharge_rate", rates.restday_surcharge_rate_pct / 100.0)
            .set_float("overtime_night_rate", rates.overtime_night_rate_pct / 100.0)
            .set_float("sunday_day_surcharge_rate", rates.restday_surcharge_rate_pct / 100.0)
            .set_float("sunday_night_surcharge_rate", rates.sunday_night_surcharge_rate_pct / 100.0)
            .set_float("sunday_overtime_day_rate", rates.sunday_overtime_day_rate_pct / 100.0)
            .set_float("sunday_overtime_night_rate", rates.sunday_overtime_night_rate_pct / 100.0)
            .set_bool("use_sunday_rates", rates.use_sunday_rates)
            .set_bool("use_progressive_sunday_rates", true);
    }
    if (rules) {
        batch.set_bool("automatic_report_sharing_enabled", values.automatic_report_sharing);
    }
    if (salary) {
        batch.set_str("pay_timing_regular", values.rates.pay_timing_regular)
            .set_str("pay_timing_surcharges", values.rates.pay_timing_surcharges)
            .set_str("pay_timing_overtime", values.rates.pay_timing_overtime);
    }
    if (rules) {
        batch.set_labor_time_boundaries(values.diurnal_start, values.nocturnal_start)
            .set_int("global_alert_threshold_minutes", values.daily_alert_minutes)
            .set_int("global_weekly_alert_threshold_minutes", values.weekly_alert_minutes)
            .set_int("max_shift_hours", values.max_shift_hours)
            .set_int("max_break_minutes", values.max_break_minutes);
    }
    batch.set_str("ui_theme_profile", values.theme_profile);
    m_settings.write_all(batch, actor);
}

} // namespace velmora::application
