#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "velmora/domain/date_time.h"
#include "velmora/domain/setting_catalogue.h"

namespace velmora::application {

class AuthService;
class SettingsBatch;
class SettingsService;

using domain::kPayTimingCurrentPeriod;
using domain::kPayTimingNextPeriod;

/// Rates in percent (25.0 for the stored fraction 0.25); pay timings as shown.
struct SurchargeRates
{
    double overtime_day_rate_pct = 25.0;
    double night_surcharge_rate_pct = 35.0;
    /// Also the Sunday day rate: both keys are written with it.
    double restday_surcharge_rate_pct = 90.0;
    double overtime_night_rate_pct = 75.0;
    double sunday_night_surcharge_rate_pct = 115.0;
    double sunday_overtime_day_rate_pct = 105.0;
    double sunday_overtime_night_rate_pct = 155.0;
    bool use_sunday_rates = true;
    std::string pay_timing_regular = kPayTimingCurrentPeriod;
    std::string pay_timing_surcharges = kPayTimingNextPeriod;
    std::string pay_timing_overtime = kPayTimingNextPeriod;

    bool operator==(const SurchargeRates&) const = default;
};

/// What the settings centre's salary page edits.
struct SalarySettings
{
    double minimum_monthly_wage = 1750905.0;
    /// Employee database id to monthly wage (above 0, two decimals).
    std::map<std::int64_t, double> employee_monthly_wages;
    SurchargeRates rates;

    bool operator==(const SalarySettings&) const = default;
};

/// What the settings tab edits: the labour rules, the salary figures and the visual profile.
struct LabourRuleSettings
{
    /// The manual limit, or the law's limit of the day when none is set.
    int weekly_hours = 44;
    std::int64_t daily_overtime_limit_minutes = 120;
    std::int64_t weekly_overtime_limit_minutes = 720;
    std::int64_t minimum_monthly_wage = 1750905;
    SurchargeRates rates;
    bool automatic_report_sharing = true;
    domain::LocalTime diurnal_start{6, 0};
    domain::LocalTime nocturnal_start{19, 0};
    std::int64_t daily_alert_minutes = 15;
    std::int64_t weekly_alert_minutes = 60;
    std::int64_t max_shift_hours = 14;
    std::int64_t max_break_minutes = 180;
    std::string theme_profile = "classic";

    bool operator==(const LabourRuleSettings&) const = default;
};

/// The two rule flags of the settings centre.
struct RuleFlags
{
    bool schedule_free_mode = false;
    bool overtime_negotiation_enabled = false;

    bool operator==(const RuleFlags&) const = default;
};

/// Typed reads and checked writes of the settings the settings centre and the settings tab edit. Every write is
/// audited by the settings service with the actor; salary figures need `access_salary_settings` and labour rules and
/// rule flags `manage_global_configuration` (a domain::PermissionError otherwise, before anything is written).
/// Thread-safe like the services it uses.
class ProgramSettingsService
{
public:
    ProgramSettingsService(SettingsService& settings, AuthService& auth);

    SalarySettings load_salary_settings() const;
    /// In the settings centre's order, the rest-day rate also as the Sunday day rate; all keys in one transaction.
    void save_salary_settings(const SalarySettings& values, std::optional<std::int64_t> actor_user_id);

    RuleFlags load_rule_flags() const;
    void save_rule_flags(const RuleFlags& flags, std::optional<std::int64_t> actor_user_id);

    /// `today` decides the law's weekly limit when no manual limit is set.
    LabourRuleSettings load_labour_rules(const domain::LocalDate& today) const;
    /// Checks the day and night start and the rights first and writes nothing on a refusal: a group that differs
    /// from `loaded` (the weekly limit, caps, times, alerts, limits and report sharing; the salary figures) needs its
    /// right. Then writes, in one transaction, every key of the groups the user holds the right of, changed or not,
    /// the Sunday day rate as the rest-day rate and the progressive Sunday rates on, and the profile; the four weekly
    /// keys only when the weekly limit differs from `loaded`, as the manual limit with `today` as its cutover date,
    /// so an untouched field leaves the law's steps in force.
    void save_labour_rules(const LabourRuleSettings& values,
                           const LabourRuleSettings& loaded,
                           const domain::LocalDate& today,
                           std::optional<std::int64_t> actor_user_id);

private:
    SurchargeRates load_rates() const;
    /// The rate keys (the Sunday day rate written as the rest-day rate) in the order both saves store and audit them.
    static void add_rates(SettingsBatch& batch, const SurchargeRates& rates);
    static void add_pay_timings(SettingsBatch& batch, const SurchargeRates& rates);
    void require(std::optional<std::int64_t> actor_user_id, const char* permission) const;

    SettingsService& m_settings;
    AuthService& m_auth;
};

} // namespace velmora::application
