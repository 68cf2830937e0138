/*
 * Carries the values of the settings screens between the form structs and the settings store, with
 * the permission checks in between. Loads read key by key through SettingsService and turn stored
 * fractions into percentages. Saves first check the actor's rights through AuthService, then
 * collect their keys in one SettingsBatch and hand it to write_all once. The salary figures can be
 * saved by two paths, which share load_rates, add_rates and add_pay_timings so that both use the
 * same units and keys. The class holds references to both services, which must outlive it.
 */
#include "velmora/application/services/settings/program_settings_service.h"

#include <cmath>
#include <string>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/setting_catalogue.h"

namespace velmora::application {

namespace {

// The two rights are independent: an actor may hold one without the other, and save_labour_rules
// has to cope with each mix.
constexpr const char* kSalaryPermission = "access_salary_settings";
constexpr const char* kRulesPermission = "manage_global_configuration";

// Rounding also removes binary noise: 0.07 * 100 gives 7.000000000000001, while this gives exactly
// 7.0. A finer fraction loses digits, so 0.12346 becomes 12.35.
double percent(double fraction)
{
    // Two decimals, as the percentage fields show them.
    return std::round(fraction * 100.0 * 100.0) / 100.0;
}

// The map sorts by id, so the order in which the wages were first given is lost here; a load
// followed by a save stores them in id order.
std::map<std::int64_t, double> wages_by_id(const EmployeeWages& wages)
{
    std::map<std::int64_t, double> result;
    for (const auto& [id, amount] : wages.entries()) {
        result[id] = amount;
    }
    return result;
}

/// In id order, the order the stored map has always had for a save of this page.
EmployeeWages wages_in_id_order(const std::map<std::int64_t, double>& wages)
{
    EmployeeWages result;
    for (const auto& [id, amount] : wages) {
        result.set(id, amount);
    }
    return result;
}

// The doubles are compared exactly, so a form has to hand back an untouched rate as the very
// number it was loaded with. The pay timings are part of the rates and so count as salary figures
// too.
bool same_salary_figures(const LabourRuleSettings& a, const LabourRuleSettings& b)
{
    return a.minimum_monthly_wage == b.minimum_monthly_wage && a.rates == b.rates;
}

// The weekly hours are left out because the caller compares them apart to decide whether their
// four keys are written. The theme profile is left out because changing it needs no right. A new
// rule field has to be added here, or a change to it would pass without the permission check.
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

// A refusal leaves as an exception, so callers run this before they write. Where a missing right
// should just leave a group out, save_labour_rules asks user_has_permission instead.
void ProgramSettingsService::require(std::optional<std::int64_t> actor_user_id, const char* permission) const
{
    m_auth.require_permission(actor_user_id, permission);
}

// The Sunday day rate is not read, since add_rates writes that key from the rest-day rate and the
// struct has no field of its own for it.
SurchargeRates ProgramSettingsService::load_rates() const
{
    SurchargeRates rates;
    rates.overtime_day_rate_pct = percent(m_settings.get_float(domain::kSettings.overtime_day_rate));
    rates.night_surcharge_rate_pct = percent(m_settings.get_float(domain::kSettings.night_surcharge_rate));
    rates.restday_surcharge_rate_pct = percent(m_settings.get_float(domain::kSettings.restday_surcharge_rate));
    rates.overtime_night_rate_pct = percent(m_settings.get_float(domain::kSettings.overtime_night_rate));
    rates.sunday_night_surcharge_rate_pct =
        percent(m_settings.get_float(domain::kSettings.sunday_night_surcharge_rate));
    rates.sunday_overtime_day_rate_pct = percent(m_settings.get_float(domain::kSettings.sunday_overtime_day_rate));
    rates.sunday_overtime_night_rate_pct = percent(m_settings.get_float(domain::kSettings.sunday_overtime_night_rate));
    rates.use_sunday_rates = m_settings.get_bool(domain::kSettings.use_sunday_rates);
    rates.pay_timing_regular = m_settings.get_str(domain::kSettings.pay_timing_regular);
    rates.pay_timing_surcharges = m_settings.get_str(domain::kSettings.pay_timing_surcharges);
    rates.pay_timing_overtime = m_settings.get_str(domain::kSettings.pay_timing_overtime);
    return rates;
}

// Turns percentages back into stored fractions, so 25.0 is written as 0.25. The progressive Sunday
// flag is not among these keys: save_labour_rules adds it itself and save_salary_settings leaves
// it as stored.
void ProgramSettingsService::add_rates(SettingsBatch& batch, const SurchargeRates& rates)
{
    batch.set_float(domain::kSettings.overtime_day_rate.key, rates.overtime_day_rate_pct / 100.0)
        .set_float(domain::kSettings.night_surcharge_rate.key, rates.night_surcharge_rate_pct / 100.0)
        .set_float(domain::kSettings.restday_surcharge_rate.key, rates.restday_surcharge_rate_pct / 100.0)
        .set_float(domain::kSettings.overtime_night_rate.key, rates.overtime_night_rate_pct / 100.0)
        .set_float(domain::kSettings.sunday_day_surcharge_rate.key, rates.restday_surcharge_rate_pct / 100.0)
        .set_float(domain::kSettings.sunday_night_surcharge_rate.key, rates.sunday_night_surcharge_rate_pct / 100.0)
        .set_float(domain::kSettings.sunday_overtime_day_rate.key, rates.sunday_overtime_day_rate_pct / 100.0)
        .set_float(domain::kSettings.sunday_overtime_night_rate.key, rates.sunday_overtime_night_rate_pct / 100.0)
        .set_bool(domain::kSettings.use_sunday_rates.key, rates.use_sunday_rates);
}

// Separate from add_rates because save_labour_rules puts other keys between the rates and the pay
// timings.
void ProgramSettingsService::add_pay_timings(SettingsBatch& batch, const SurchargeRates& rates)
{
    batch.set_str(domain::kSettings.pay_timing_regular.key, rates.pay_timing_regular)
        .set_str(domain::kSettings.pay_timing_surcharges.key, rates.pay_timing_surcharges)
        .set_str(domain::kSettings.pay_timing_overtime.key, rates.pay_timing_overtime);
}

// The minimum wage keeps its decimals here, unlike in load_labour_rules, which cuts it to a whole
// number.
SalarySettings ProgramSettingsService::load_salary_settings() const
{
    SalarySettings values;
    values.minimum_monthly_wage = m_settings.get_float(domain::kSettings.minimum_monthly_wage);
    values.employee_monthly_wages = wages_by_id(m_settings.get_employee_monthly_wages());
    values.rates = load_rates();
    return values;
}

void ProgramSettingsService::save_salary_settings(const SalarySettings& values,
                                                  std::optional<std::int64_t> actor_user_id)
{
    // Checked before the batch is built, so a refused actor changes nothing.
    require(actor_user_id, kSalaryPermission);
    // One transaction: a new minimum wage never stands beside the previous employee wages or half the rates.
    SettingsBatch batch;
    batch.set_float(domain::kSettings.minimum_monthly_wage.key, values.minimum_monthly_wage)
        .set_employee_monthly_wages(wages_in_id_order(values.employee_monthly_wages));
    add_rates(batch, values.rates);
    add_pay_timings(batch, values.rates);
    m_settings.write_all(batch, actor_user_id);
}

RuleFlags ProgramSettingsService::load_rule_flags() const
{
    // The braces fill RuleFlags by position: the first value becomes schedule_free_mode, although
    // its key is schedule_informative_only_mode. Reordering the struct's fields would silently
    // swap the two flags.
    return RuleFlags{m_settings.get_bool(domain::kSettings.schedule_informative_only_mode),
                     m_settings.get_bool(domain::kSettings.overtime_negotiation_enabled)};
}

void ProgramSettingsService::save_rule_flags(const RuleFlags& flags, std::optional<std::int64_t> actor_user_id)
{
    require(actor_user_id, kRulesPermission);
    // The temporary batch lives until write_all returns, and both flags go into that one call.
    m_settings.write_all(
        SettingsBatch()
            .set_bool(domain::kSettings.schedule_informative_only_mode.key, flags.schedule_free_mode)
            .set_bool(domain::kSettings.overtime_negotiation_enabled.key, flags.overtime_negotiation_enabled),
        actor_user_id);
}

LabourRuleSettings ProgramSettingsService::load_labour_rules(const domain::LocalDate& today) const
{
    LabourRuleSettings values;
    const std::int64_t manual = m_settings.get_int(domain::kSettings.weekly_hours_limit);
    // A manual limit above 0 wins. With 0 or less the field shows the limit in force on `today`,
    // so it can change from one day to another without a new value being stored.
    values.weekly_hours = manual > 0 ? static_cast<int>(manual) : m_settings.get_weekly_hours_limit(today);
    values.daily_overtime_limit_minutes = m_settings.get_daily_overtime_limit_minutes();
    values.weekly_overtime_limit_minutes = m_settings.get_weekly_overtime_limit_minutes();
    // Cuts toward zero because this struct holds whole units: 1750905.75 is shown as 1750905.
    values.minimum_monthly_wage =
        static_cast<std::int64_t>(std::trunc(m_settings.get_float(domain::kSettings.minimum_monthly_wage)));
    values.rates = load_rates();
    values.automatic_report_sharing = m_settings.get_bool(domain::kSettings.automatic_report_sharing_enabled);
    values.diurnal_start = m_settings.get_time(domain::kSettings.diurnal_start_time);
    values.nocturnal_start = m_settings.get_time(domain::kSettings.nocturnal_start_time);
    values.daily_alert_minutes = m_settings.get_int(domain::kSettings.global_alert_threshold_minutes);
    values.weekly_alert_minutes = m_settings.get_int(domain::kSettings.global_weekly_alert_threshold_minutes);
    values.max_shift_hours = m_settings.get_int(domain::kSettings.max_shift_hours);
    values.max_break_minutes = m_settings.get_int(domain::kSettings.max_break_minutes);
    // Not the catalogue's "premium_dark": with no stored profile the settings page selects the classic design.
    values.theme_profile = m_settings.get_str(domain::kSettings.ui_theme_profile.key, "classic");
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
    // The start of the day is fixed at 06:00, the value the settings migration also stores. The
    // test looks at the value and not at whether it changed, so another stored start is refused
    // even when the form returns it untouched.
    if (values.diurnal_start != domain::LocalTime{6, 0}) {
        throw domain::ValueError(kDiurnalStartMessage);
    }
    // `loaded` has to be what the form was filled with, not a fresh read: the limit by date may
    // have moved on since then, and an untouched field would then count as changed.
    const bool weekly_changed = values.weekly_hours != loaded.weekly_hours;
    if (weekly_changed || !same_rules(values, loaded)) {
        require(actor, kRulesPermission);
    }
    // Tested apart from the rules, so an actor who changed both groups needs both rights, and one
    // who changed neither needs none.
    if (!same_salary_figures(values, loaded)) {
        require(actor, kSalaryPermission);
    }
    // Comes after the rights, so an actor without the right gets the permission error even when
    // the number is negative too. Zero passes.
    if (values.weekly_hours < 0 || values.daily_overtime_limit_minutes < 0 ||
        values.weekly_overtime_limit_minutes < 0 || values.minimum_monthly_wage < 0) {
        throw domain::ValueError(kNegativeSettingMessage);
    }
    // Every group the user may write is written whole, changed or not, so what the tab shows is what is stored
    // (a Sunday day rate apart from the rest-day rate, the progressive Sunday rates switched off). A group outside
    // the user's rights is left as it is; the weekly limit is written only when its field changed, so an untouched
    // field leaves the law's steps in force.
    const bool rules = m_auth.user_has_permission(actor, kRulesPermission);
    // These two calls answer instead of throwing. An actor with the salary right alone who edits
    // the minimum wage gets the salary keys and the profile written, while the overtime caps,
    // alerts and times stay as stored.
    const bool salary = m_auth.user_has_permission(actor, kSalaryPermission);

    SettingsBatch batch;
    // No look at `rules` is needed, since a changed weekly limit has already passed require above.
    // Typing 42 stores 42 as the manual limit and on both sides of the cutover, so the date no
    // longer makes a difference to the result.
    if (weekly_changed) {
        batch.set_int(domain::kSettings.weekly_hours_limit.key, values.weekly_hours)
            .set_int(domain::kSettings.weekly_hours_before_cutover.key, values.weekly_hours)
            .set_int(domain::kSettings.weekly_hours_after_cutover.key, values.weekly_hours)
            .set_date(domain::kSettings.weekly_hours_cutover_date.key, today);
    }
    // The two groups take turns from here on because the batch is filled in a fixed key order that
    // crosses them. Merging the blocks of one group would change the order in which the keys are
    // handed to write_all.
    if (rules) {
        batch.set_int(domain::kSettings.daily_overtime_limit_minutes.key, values.daily_overtime_limit_minutes)
            .set_int(domain::kSettings.weekly_overtime_limit_minutes.key, values.weekly_overtime_limit_minutes);
    }
    if (salary) {
        batch.set_float(domain::kSettings.minimum_monthly_wage.key, static_cast<double>(values.minimum_monthly_wage));
        add_rates(batch, values.rates);
        // With this flag on, the effective Sunday rates come from the dated steps plus the
        // ordinary surcharges, and no longer from the separate Sunday keys that add_rates has just
        // put in the batch.
        batch.set_bool(domain::kSettings.use_progressive_sunday_rates.key, true);
    }
    if (rules) {
        batch.set_bool(domain::kSettings.automatic_report_sharing_enabled.key, values.automatic_report_sharing);
    }
    if (salary) {
        add_pay_timings(batch, values.rates);
    }
    if (rules) {
        batch.set_labor_time_boundaries(values.diurnal_start, values.nocturnal_start)
            .set_int(domain::kSettings.global_alert_threshold_minutes.key, values.daily_alert_minutes)
            .set_int(domain::kSettings.global_weekly_alert_threshold_minutes.key, values.weekly_alert_minutes)
            .set_int(domain::kSettings.max_shift_hours.key, values.max_shift_hours)
            .set_int(domain::kSettings.max_break_minutes.key, values.max_break_minutes);
    }
    // Outside both groups, so an actor with neither right can still save a theme, and the batch
    // holds at least this key.
    batch.set_str(domain::kSettings.ui_theme_profile.key, values.theme_profile);
    m_settings.write_all(batch, actor);
}

} // namespace velmora::application
