/*
 * Tests saving and loading of salary figures, labour rules and rule flags, each save made in the
 * name of a given user. The fixture stores the default settings first, then an administrator and
 * an operator who lacks the rights that most saves need. Results are checked through the stored
 * keys, through a fresh load and through the audit log, where each written key leaves one entry. A
 * labour rules save takes both the new values and those loaded earlier, since what it writes for
 * the weekly limit depends on whether that field changed.
 */
#include <functional>
#include <string>
#include <vector>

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
    // The body runs after the member initialisers at the end of the class, so the services already
    // exist. The administrator must come before the operator, because create_user takes the acting
    // user's id.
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
                                      domain::PermissionSet{{"access_profiles_settings", true}},
                                      m_admin)
                         .id;
    }

    // Serves as a measure of writes: if the count is the same before and after a save, that save
    // logged no key.
    std::int64_t setting_writes() const
    {
        return count("SELECT COUNT(*) FROM audit_log WHERE action = 'APP_SETTING_UPDATED'");
    }

    /// The keys written since `writes_before` entries, in their order.
    std::vector<std::string> keys_written_since(std::int64_t writes_before) const
    {
        std::vector<std::string> keys;
        const auto rows = audit_rows("APP_SETTING_UPDATED");
        // The earlier count doubles as the index of the first new entry: with 5 entries before the
        // save, reading starts at index 5. This relies on audit_rows returning the oldest entry
        // first.
        for (std::size_t index = static_cast<std::size_t>(writes_before); index < rows.size(); ++index) {
            keys.push_back(rows[index].entity_id.value_or(""));
        }
        return keys;
    }

    // The username also serves as the full name, and the role is the same for each user made here,
    // so the permissions passed in are what set these users apart.
    std::int64_t user_with(const std::string& username, const domain::PermissionSet& permissions)
    {
        return m_auth.create_user(username, username, "Clave-Segura 3", "NO_DEFINIDO", "OPERADOR", permissions, m_admin)
            .id;
    }

    // Called from the initialiser of m_auth, while the object is still being built, so it must not
    // read m_auth or the members declared after it.
    application::AuthServiceOptions auth_options() const
    {
        application::AuthServiceOptions options;
        options.password_hash_parameters = {16, 1, 1};
        return options;
    }

    // These initialisers run in declaration order and each uses members above it: m_auth needs
    // m_users, and m_service needs m_auth. Reordering them would use members that are not built
    // yet.
    persistence::UserRepository m_users{m_factory, m_db.folder()};
    application::AuthService m_auth{m_users, m_audit, auth_options()};
    application::ProgramSettingsService m_service{m_settings, m_auth};
    std::int64_t m_admin = 0;
    std::int64_t m_operator = 0;
};

TEST_F(ProgramSettingsServiceTest, SalarySettingsTravelAsPercentagesAndNeedTheSalaryRight)
{
    SalarySettings values = m_service.load_salary_settings();
    // Loading the stored defaults gives the same values as a default-constructed SalarySettings,
    // so the two sets of defaults have to be changed together.
    EXPECT_EQ(values, SalarySettings{});

    values.rates.night_surcharge_rate_pct = 35.0;
    values.rates.restday_surcharge_rate_pct = 100.0;
    values.rates.pay_timing_overtime = "Pago semanal";
    // The ids are given as 12 and then 7, while the saved text lists 7 first. Sorted as text, "12"
    // would come before "7", so the expected order is by number.
    values.employee_monthly_wages = {{12, 2100000.0}, {7, 2000000.0}};
    const std::int64_t before = setting_writes();
    m_service.save_salary_settings(values, m_admin);

    // The wages in id order, the rates in the order the settings tab's save writes them.
    EXPECT_EQ(m_settings.get_str("employee_monthly_wages_json", ""), R"({"7":2000000.0,"12":2100000.0})");
    // Fourteen keys are expected although the test assigned four fields, because this save also
    // writes the keys whose values did not change. The vectors are compared in order, so the write
    // sequence is part of the check.
    EXPECT_EQ(keys_written_since(before),
              (std::vector<std::string>{"minimum_monthly_wage",
                                        "employee_monthly_wages_json",
                                        "overtime_day_rate",
                                        "night_surcharge_rate",
                                        "restday_surcharge_rate",
                                        "overtime_night_rate",
                                        "sunday_day_surcharge_rate",
                                        "sunday_night_surcharge_rate",
                                        "sunday_overtime_day_rate",
                                        "sunday_overtime_night_rate",
                                        "use_sunday_rates",
                                        "pay_timing_regular",
                                        "pay_timing_surcharges",
                                        "pay_timing_overtime"}));

    // Percentages are divided by 100 for storage: 35 becomes 0.35.
    EXPECT_DOUBLE_EQ(m_settings.get_float("night_surcharge_rate", 0), 0.35);
    EXPECT_DOUBLE_EQ(m_settings.get_float("restday_surcharge_rate", 0), 1.0);
    // The test never sets a Sunday day rate. The save stores the rest-day rate under this key too,
    // so 100 percent gives 1.0 in both.
    EXPECT_DOUBLE_EQ(m_settings.get_float("sunday_day_surcharge_rate", 0), 1.0);
    EXPECT_EQ(m_settings.get_str("pay_timing_overtime", ""), "Pago semanal");
    EXPECT_EQ(m_service.load_salary_settings(), values);

    const std::int64_t writes = setting_writes();
    values.minimum_monthly_wage = 2000000.0;
    // The wage is changed before this attempt, so there is a new value to store, and the unchanged
    // count shows that the refusal came without any logged write.
    EXPECT_THROW(m_service.save_salary_settings(values, m_operator), domain::PermissionError);
    EXPECT_EQ(setting_writes(), writes);
}

TEST_F(ProgramSettingsServiceTest, TheWeeklyLimitFollowsTheLawUntilTheFieldIsChanged)
{
    // The two dates lie on either side of the change in the statutory limit, which is 44 hours on
    // the first and 42 on the second.
    const domain::LocalDate before_step{2026, 3, 2};
    const domain::LocalDate after_step{2026, 7, 20};
    const LabourRuleSettings fresh = m_service.load_labour_rules(before_step);
    EXPECT_EQ(fresh.weekly_hours, 44);
    EXPECT_EQ(fresh.daily_overtime_limit_minutes, 120);

    // Saving other fields keeps the statutory step: after the cutover the limit is 42.
    LabourRuleSettings changed = fresh;
    changed.daily_overtime_limit_minutes = 150;
    m_service.save_labour_rules(changed, fresh, before_step, m_admin);
    // A stored 0 stands for no manual limit, and the limit then follows the date. The fallback of
    // -1 keeps a missing key from passing as that 0.
    EXPECT_EQ(m_settings.get_int("weekly_hours_limit", -1), 0);
    EXPECT_EQ(m_settings.get_int("daily_overtime_limit_minutes", 0), 150);
    EXPECT_EQ(m_service.load_labour_rules(after_step).weekly_hours, 42);

    // A changed field becomes the manual limit with today as its cutover.
    LabourRuleSettings weekly = m_service.load_labour_rules(after_step);
    // Keeps the values as they were read. The save compares the two, here 40 against 42, and so
    // sees that the user changed the weekly limit.
    const LabourRuleSettings loaded = weekly;
    weekly.weekly_hours = 40;
    m_service.save_labour_rules(weekly, loaded, after_step, m_admin);
    EXPECT_EQ(m_settings.get_int("weekly_hours_limit", 0), 40);
    // Both the before and the after key receive 40, so the manual limit is the same on either side
    // of the cutover date.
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
             // A weekly limit of 40 is acceptable by itself. It sits beside the refused day start
             // so that a save storing fields before checking them all would be caught.
             v.weekly_hours = 40;
             v.diurnal_start = {7, 0};
         },
         m_admin,
         "La jornada diurna normativa debe iniciar a las 06:00"},
        {"equal starts",
         [](LabourRuleSettings& v) {
             v.rates.overtime_day_rate_pct = 30.0;
             // The day starts at 06:00, so this makes the two starts equal. The overtime rate
             // above is again a change that must not be stored alone.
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
        // The profile needs no right of its own, but it must be dropped with the rest when the
        // save is refused; the reload compared with loaded below would reveal it.
        values.theme_profile = "premium_dark";
        const std::int64_t writes = setting_writes();
        try {
            m_service.save_labour_rules(values, loaded, today, c.actor);
            // Reached only when the save returns normally. Without it, a case that raised nothing
            // would skip the message check unnoticed.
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

// A save that changed only the design stores every key of the groups the user may write, changed or not: a stored
// Sunday day rate apart from the rest-day rate shown in its place, the progressive Sunday rates switched off. The four
// weekly keys are written only when the weekly limit changed.
TEST_F(ProgramSettingsServiceTest, ASaveWritesEveryKeyOfTheGroupsTheUserMayWrite)
{
    // The groups below follow the rights: caps, sharing and limits go with the global
    // configuration right, figures and timings with the salary right. Within each group the keys
    // stand in the order in which the save writes them.
    const std::vector<std::string> caps = {"daily_overtime_limit_minutes", "weekly_overtime_limit_minutes"};
    const std::vector<std::string> figures = {"minimum_monthly_wage",
                                              "overtime_day_rate",
                                              "night_surcharge_rate",
                                              "restday_surcharge_rate",
                                              "overtime_night_rate",
                                              "sunday_day_surcharge_rate",
                                              "sunday_night_surcharge_rate",
                                              "sunday_overtime_day_rate",
                                              "sunday_overtime_night_rate",
                                              "use_sunday_rates",
                                              "use_progressive_sunday_rates"};
    const std::vector<std::string> sharing = {"automatic_report_sharing_enabled"};
    const std::vector<std::string> timings = {"pay_timing_regular", "pay_timing_surcharges", "pay_timing_overtime"};
    const std::vector<std::string> limits = {"diurnal_start_time",
                                             "nocturnal_start_time",
                                             "global_alert_threshold_minutes",
                                             "global_weekly_alert_threshold_minutes",
                                             "max_shift_hours",
                                             "max_break_minutes"};
    // Every save also stores the theme profile. A group of its own rather than a pushed literal: GCC 12 warns
    // wrongly (-Warray-bounds) on a short literal pushed into a vector of strings in this lambda.
    const std::vector<std::string> theme = {"ui_theme_profile"};
    // Joins the groups in the order given and puts the theme key last, so the result is the full
    // expected write sequence. With no groups it holds the theme key alone, which is what a user
    // with neither right writes.
    const auto joined = [&theme](std::initializer_list<std::vector<std::string>> groups) {
        std::vector<std::string> keys;
        for (const auto& group : groups) {
            keys.insert(keys.end(), group.begin(), group.end());
        }
        keys.insert(keys.end(), theme.begin(), theme.end());
        return keys;
    };
    struct Case
    {
        const char* name;
        std::int64_t actor;
        std::vector<std::string> keys;
        bool salary_right;
    };
    const Case cases[] = {
        {"every right", m_admin, joined({caps, figures, sharing, timings, limits}), true},
        {"the rules right",
         user_with("reglas", {{"manage_global_configuration", true}}),
         joined({caps, sharing, limits}),
         false},
        {"the salary right", user_with("nomina", {{"access_salary_settings", true}}), joined({figures, timings}), true},
        {"neither", m_operator, joined({}), false},
    };
    const domain::LocalDate today{2026, 3, 2};
    // The cases share one database, so each pass first sets the Sunday day rate back to 0.5 and
    // the progressive switch to false. A save with the salary right overwrites both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)m_settings.set_float("sunday_day_surcharge_rate", 0.5, m_admin);
        (void)m_settings.set_bool("use_progressive_sunday_rates", false, m_admin);
        const LabourRuleSettings loaded = m_service.load_labour_rules(today);
        LabourRuleSettings values = loaded;
        // From the second pass on, this profile is already stored, so the values equal the loaded
        // ones and the save still writes its keys with nothing changed.
        values.theme_profile = "premium_dark";
        // Taken after the two resets above, so that entries logged by them cannot be counted as
        // written by the save.
        const std::int64_t writes = setting_writes();

        m_service.save_labour_rules(values, loaded, today, c.actor);

        EXPECT_EQ(keys_written_since(writes), c.keys);
        // The load shows the rest-day rate of 0.9 in place of the stored 0.5. A user with the
        // salary right stores that shown value; for the others the save skips the key and 0.5
        // stays.
        EXPECT_DOUBLE_EQ(m_settings.get_float("sunday_day_surcharge_rate", 0), c.salary_right ? 0.9 : 0.5);
        EXPECT_EQ(m_settings.get_bool("use_progressive_sunday_rates", false), c.salary_right);
        EXPECT_EQ(m_settings.get_int("weekly_hours_limit", -1), 0);
        // This holds even where 0.5 is still stored, because the load again shows the rest-day
        // rate instead.
        EXPECT_EQ(m_service.load_labour_rules(today), values);
    }
}

// A save is stored whole or not at all: a write that fails midway (here a key the database refuses) leaves every key
// and the audit log as they were, however many keys were written before it.
TEST_F(ProgramSettingsServiceTest, ASaveThatFailsMidwayStoresNothing)
{
    const domain::LocalDate today{2026, 3, 2};
    SalarySettings salary = m_service.load_salary_settings();
    salary.minimum_monthly_wage = 2000000.0;
    salary.employee_monthly_wages = {{7, 2100000.0}};
    salary.rates.night_surcharge_rate_pct = 40.0;
    const LabourRuleSettings loaded = m_service.load_labour_rules(today);
    LabourRuleSettings rules = loaded;
    rules.weekly_hours = 40;
    rules.minimum_monthly_wage = 1900000;
    rules.max_shift_hours = 12;
    struct Case
    {
        const char* name;
        const char* refused_key;
        std::function<void()> save;
    };
    // The refused key comes after others in its save. For the salary figures it is the tenth of
    // the fourteen keys, so nine earlier writes have to be undone. The lambdas refer to the local
    // values above, which stay alive for the whole loop.
    const Case cases[] = {
        {"salary figures", "sunday_overtime_night_rate", [&] { m_service.save_salary_settings(salary, m_admin); }},
        {"labour rules", "max_break_minutes", [&] { m_service.save_labour_rules(rules, loaded, today, m_admin); }},
        {"rule flags", "overtime_negotiation_enabled", [&] { m_service.save_rule_flags({true, true}, m_admin); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The trigger makes the database refuse a single key, so the failure arises among the
        // writes and not in an earlier check. It is committed before the save starts. RAISE(ABORT)
        // undoes just the failing statement, so removing the keys written before it depends on the
        // save running in one transaction.
        m_factory.write([&](persistence::Session& session) {
            session.execute_script(std::string("CREATE TRIGGER refuse_one_key BEFORE INSERT ON app_settings WHEN "
                                               "NEW.key = '") +
                                   c.refused_key + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
        });
        // Taken for each case just before its save, so the comparison below covers the stored
        // settings as a whole and not the refused key alone.
        const auto stored = m_settings.list_settings();
        const std::int64_t writes = setting_writes();

        // The type of the error is left open; what counts is that the failure reaches the caller
        // and is not swallowed.
        EXPECT_ANY_THROW(c.save());

        EXPECT_EQ(m_settings.list_settings(), stored);
        EXPECT_EQ(setting_writes(), writes);
        // The trigger must go before the next pass, which creates one under the same name, and
        // before the final save, which has to succeed.
        m_factory.write([](persistence::Session& session) { session.execute_script("DROP TRIGGER refuse_one_key"); });
    }
    // Without the refusal the same saves are stored.
    m_service.save_salary_settings(salary, m_admin);
    EXPECT_EQ(m_service.load_salary_settings(), salary);
}

TEST_F(ProgramSettingsServiceTest, RuleFlagsNeedTheGlobalConfigurationRight)
{
    m_service.save_rule_flags({true, true}, m_admin);
    EXPECT_EQ(m_service.load_rule_flags(), (application::RuleFlags{true, true}));
    // The refused save asks for the opposite of the stored flags, so a write that slipped through
    // would show in the reload.
    EXPECT_THROW(m_service.save_rule_flags({false, false}, m_operator), domain::PermissionError);
    EXPECT_EQ(m_service.load_rule_flags(), (application::RuleFlags{true, true}));
}

} // namespace
} // namespace velmora::test
