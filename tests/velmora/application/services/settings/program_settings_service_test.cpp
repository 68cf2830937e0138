#include <functional>

#include <gtest/gtest.h>

#include "../settings_fixture.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/program_settings_service.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::test {
namespace {

using application::LabourRuleSettings;
using application::SalarySettings;

class ProgramSettingsServiceTest : public SettingsServicesFixture
{
protected:
    ProgramSettingsServiceTest()
    {
        m_settings.bootstrap_defaults();
        m_admin = m_auth.create_initial_admin("admin", "Ana Ruiz", "Clave-Segura 1").id;
        m_operator = m_auth
                         .create_user("oper",
                                      "Oscar Peña",
                                      "Clave-Segura 2",
                                      "NO_DEFINIDO",
                                      "OPERADOR",
                                      domain::Json{{"access_profiles_settings", true}},
                                      m_admin)
                         .id;
    }

    std::int64_t setting_writes() const
    {
        return count("SELECT COUNT(*) FROM audit_log WHERE action = 'APP_SETTING_UPDATED'");
    }

    application::AuthServiceOptions auth_options() const
    {
        application::AuthServiceOptions options;
        options.password_hash_parameters = {16, 1, 1};
        return options;
    }

    persistence::UserRepository m_users{m_factory, m_db.folder()};
    application::AuthService m_auth{m_users, m_audit, auth_options()};
    application::ProgramSettingsService m_service{m_settings, m_auth};
    std::int64_t m_admin = 0;
    std::int64_t m_operator = 0;
};

TEST_F(ProgramSettingsServiceTest, SalarySettingsTravelAsPercentagesAndNeedTheSalaryRight)
{
    SalarySettings values = m_service.load_salary_settings();
    EXPECT_EQ(values, SalarySettings{});

    values.rates.night_surcharge_rate_pct = 35.0;
    values.rates.restday_surcharge_rate_pct = 100.0;
    values.rates.pay_timing_overtime = "Pago semanal";
    values.employee_monthly_wages = {{7, 2000000.0}};
    m_service.save_salary_settings(values, m_admin);

    EXPECT_DOUBLE_EQ(m_settings.get_float("night_surcharge_rate", 0), 0.35);
    EXPECT_DOUBLE_EQ(m_settings.get_float("restday_surcharge_rate", 0), 1.0);
    EXPECT_DOUBLE_EQ(m_settings.get_float("sunday_day_surcharge_rate", 0), 1.0);
    EXPECT_EQ(m_settings.get_str("pay_timing_overtime", ""), "Pago semanal");
    EXPECT_EQ(m_service.load_salary_settings(), values);

    const std::int64_t writes = setting_writes();
    values.minimum_monthly_wage = 2000000.0;
    EXPECT_THROW(m_service.save_salary_settings(values, m_operator), domain::PermissionError);
    EXPECT_EQ(setting_writes(), writes);
}

TEST_F(ProgramSettingsServiceTest, TheWeeklyLimitFollowsTheLawUntilTheFieldIsChanged)
{
    const domain::LocalDate before_step{2026, 3, 2};
    const domain::LocalDate after_step{2026, 7, 20};
    const LabourRuleSettings fresh = m_service.load_labour_rules(before_step);
    EXPECT_EQ(fresh.weekly_hours, 44);
    EXPECT_EQ(fresh.daily_overtime_limit_minutes, 120);

    // Saving other fields keeps the statutory step: after the cutover the limit is 42.
    LabourRuleSettings changed = fresh;
    changed.daily_overtime_limit_minutes = 150;
    m_service.save_labour_rules(changed, fresh, before_step, m_admin);
    EXPECT_EQ(m_settings.get_int("weekly_hours_limit", -1), 0);
    EXPECT_EQ(m_settings.get_int("daily_overtime_limit_minutes", 0), 150);
    EXPECT_EQ(m_service.load_labour_rules(after_step).weekly_hours, 42);

    // A changed field becomes the manual limit with today as its cutover.
    LabourRuleSettings weekly = m_service.load_labour_rules(after_step);
    const LabourRuleSettings loaded = weekly;
    weekly.weekly_hours = 40;
    m_service.save_labour_rules(weekly, loaded, after_step, m_admin);
    EXPECT_EQ(m_settings.get_int("weekly_hours_limit", 0), 40);
    EXPECT_EQ(m_settings.get_int("weekly_hours_before_cutover", 0), 40);
    EXPECT_EQ(m_settings.get_int("weekly_hours_after_cutover", 0), 40);
    EXPECT_EQ(m_settings.get_date("weekly_hours_cutover_date", {}), after_step);
}

TEST_F(ProgramSettingsServiceTest, ARefusedSaveWritesNothing)
{
    const domain::LocalDate today{2026, 3, 2};
    const LabourRuleSettings loaded = m_service.load_labour_rules(today);
    struct Case
    {
        const char* name;
        std::function<void(LabourRuleSettings&)> change;
        std::int64_t actor;
        const char* message;
    };
    const Case cases[] = {
        {"day start 07:00",
         [](LabourRuleSettings& v) {
             v.weekly_hours = 40;
             v.diurnal_start = {7, 0};
         },
         m_admin,
         "La jornada diurna normativa debe iniciar a las 06:00"},
        {"equal starts",
         [](LabourRuleSettings& v) {
             v.rates.overtime_day_rate_pct = 30.0;
             v.nocturnal_start = {6, 0};
         },
         m_admin,
         "Los inicios de jornada diurna y nocturna deben ser diferentes"},
        {"caps without the rules right",
         [](LabourRuleSettings& v) { v.max_shift_hours = 12; },
         m_operator,
         "El usuario no tiene permiso requerido: manage_global_configuration"},
        {"wage without the salary right",
         [](LabourRuleSettings& v) { v.minimum_monthly_wage = 1800000; },
         m_operator,
         "El usuario no tiene permiso requerido: access_salary_settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LabourRuleSettings values = loaded;
        c.change(values);
        values.theme_profile = "premium_dark";
        const std::int64_t writes = setting_writes();
        try {
            m_service.save_labour_rules(values, loaded, today, c.actor);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(setting_writes(), writes);
        EXPECT_EQ(m_service.load_labour_rules(today), loaded);
    }

    // The profile alone needs no right.
    LabourRuleSettings look = loaded;
    look.theme_profile = "vantorel_dark";
    m_service.save_labour_rules(look, loaded, today, m_operator);
    EXPECT_EQ(m_settings.get_str("ui_theme_profile", ""), "vantorel_dark");
}

TEST_F(ProgramSettingsServiceTest, RuleFlagsNeedTheGlobalConfigurationRight)
{
    m_service.save_rule_flags({true, true}, m_admin);
    EXPECT_EQ(m_service.load_rule_flags(), (application::RuleFlags{true, true}));
    EXPECT_THROW(m_service.save_rule_flags({false, false}, m_operator), domain::PermissionError);
    EXPECT_EQ(m_service.load_rule_flags(), (application::RuleFlags{true, true}));
}

} // namespace
} // namespace velmora::test
