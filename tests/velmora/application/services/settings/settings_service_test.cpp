/*
 * Pins how the settings service seeds, migrates, reads, writes and lists its rows, working on a
 * temporary database. Each test gets a new fixture and so an empty settings table, which it fills
 * through bootstrap_defaults, through the service's setters or by writing raw text straight to the
 * repository. It then checks the getter's answer, the stored text and the audit log. The typed
 * getters and setters share one table of text, so several checks read a typed setting back with
 * get_str to see its stored form. Many expected numbers rest on the seeded defaults, so changing a
 * default can reach several tests.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../settings_fixture.h"
#include "error_text.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/labour_law.h"

namespace velmora::test {
namespace {

using application::EmployeeWages;
using application::SettingsService;
using domain::LocalDate;
using domain::LocalTime;

constexpr LocalDate date(int y, int m, int d)
{
    return LocalDate{y, m, d};
}

// Runs the call and hands back the message of the ValueError it raises. The test:: qualifier is
// needed: unqualified, the name would find this wrapper instead of the template in the enclosing
// namespace.
std::string message_of(const std::function<void()>& call)
{
    return test::message_of<domain::ValueError>(call);
}

using SettingsServiceTest = SettingsServicesFixture;

// Compares the whole table instead of single keys, so a default that is added, dropped or altered
// fails here until the list and both row counts are brought up to date.
TEST_F(SettingsServiceTest, NewDataFolderListsExactlyTheSeededDefaults)
{
    m_settings.bootstrap_defaults();
    // The fixture gives the service this same folder. The seeded row holds the path in absolute,
    // normalised form, so the same two steps are applied here before the texts are compared.
    const std::string backups = std::filesystem::absolute(m_db.folder() / "backups").lexically_normal().string();
    std::vector<std::pair<std::string, std::string>> expected = {
        {"automatic_report_sharing_enabled", "1"},
        {"backup_auto_enabled", "0"},
        {"backup_directory", backups},
        {"backup_interval_minutes", "1440"},
        {"backup_last_path", ""},
        {"backup_last_slot_date", ""},
        {"backup_last_slot_marker", ""},
        {"backup_last_success_at", ""},
        {"backup_overwrite", "0"},
        {"backup_schedule_time", "23:00"},
        {"company_display_name", "Empresa"},
        {"daily_overtime_limit_minutes", "120"},
        {"diurnal_start_time", "06:00"},
        {"employee_monthly_wages_json", "{}"},
        {"global_alert_threshold_minutes", "15"},
        {"global_weekly_alert_threshold_minutes", "60"},
        {"max_break_minutes", "180"},
        {"max_shift_hours", "14"},
        {"minimum_monthly_wage", "1750905"},
        {"mobile_allowed_event_types_json", R"(["CLOCK_IN","LUNCH_START","LUNCH_END","CLOCK_OUT"])"},
        {"mobile_android_marking_methods_json", R"(["GEOFENCE_ONLINE","QR_OFFLINE"])"},
        {"mobile_cloud_queue_enabled", "0"},
        {"mobile_pwa_marking_methods_json", R"(["GEOFENCE_ONLINE","QR_OFFLINE"])"},
        {"monthly_hours_after_cutover", "210"},
        {"monthly_hours_before_cutover", "220"},
        {"monthly_hours_reference", "0"},
        {"nocturnal_start_cutover_date", "2025-12-25"},
        {"nocturnal_start_time", "19:00"},
        {"nocturnal_start_time_after_cutover", "19:00"},
        {"nocturnal_start_time_before_cutover", "21:00"},
        {"night_surcharge_rate", "0.35"},
        {"overtime_day_rate", "0.25"},
        {"overtime_negotiation_enabled", "0"},
        {"overtime_night_rate", "0.75"},
        {"pay_timing_overtime", "En la nomina del siguiente periodo"},
        {"pay_timing_regular", "En la nomina del periodo actual"},
        {"pay_timing_surcharges", "En la nomina del siguiente periodo"},
        {"restday_surcharge_rate", "0.90"},
        {"schedule_informative_only_mode", "0"},
        {"schema_version", "5"},
        {"sunday_day_surcharge_rate", "0.90"},
        {"sunday_night_surcharge_rate", "1.15"},
        {"sunday_overtime_day_rate", "1.05"},
        {"sunday_overtime_night_rate", "1.55"},
        {"sunday_pre_reform_rate", "0.75"},
        {"sunday_rate_2025", "0.80"},
        {"sunday_rate_2025_start_date", "2025-07-01"},
        {"sunday_rate_2026", "0.90"},
        {"sunday_rate_2026_start_date", "2026-07-01"},
        {"sunday_rate_2027", "1.00"},
        {"sunday_rate_2027_start_date", "2027-07-01"},
        {"ui_premium_blend_distance", "100"},
        {"ui_theme_profile", "premium_dark"},
        {"ui_theme_profile_migrated_to_premium", "0"},
        {"ui_zoom_percent", "100"},
        {"use_nocturnal_cutover", "1"},
        {"use_progressive_sunday_rates", "1"},
        {"use_sunday_rates", "1"},
        {"weekly_hours_after_cutover", "42"},
        {"weekly_hours_before_cutover", "44"},
        {"weekly_hours_cutover_date", "2026-07-15"},
        {"weekly_hours_limit", "0"},
        {"weekly_overtime_limit_minutes", "720"},
        {"windows_user_recovery_identities_json", "{}"},
        {"workdays_per_week", "6"},
    };
    // Guards the expected table itself: a row lost or doubled while editing stops the test here
    // with a plain count instead of a long list mismatch.
    ASSERT_EQ(expected.size(), 65u);
    // The rows above are not in strict key order: night_surcharge_rate stands after the nocturnal
    // keys but sorts before them. The listed side is not sorted, so the comparison also requires
    // list_settings to return its rows ordered by key.
    std::sort(expected.begin(), expected.end());
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& record : m_settings.list_settings()) {
        listed.emplace_back(record.key, record.value);
        // Bootstrapping ran without an actor, so a seeded row names no user.
        EXPECT_EQ(record.updated_by, std::nullopt);
    }
    EXPECT_EQ(listed, expected);
    // Seeding defaults leaves no trace in the audit log; the later count of 1 depends on starting
    // from 0 here.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);

    // A second start keeps an edited value and adds nothing.
    m_settings.set_int("max_shift_hours", 12, std::nullopt);
    // The stored 12 differs from the default of 14, so a bootstrap that rewrote existing rows
    // would show up as 14.
    m_settings.bootstrap_defaults();
    EXPECT_EQ(m_settings.get_str("max_shift_hours", ""), "12");
    EXPECT_EQ(m_settings.list_settings().size(), 65u);
    // The one entry comes from set_int, which shows that the second bootstrap audited nothing.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 1);
}

// The rows are planted through the repository so that no update entry exists beforehand. With the
// version at 4, bootstrap_defaults must overwrite values that it would otherwise keep: the flag
// goes from 0 to 1 and the day start from 07:00 to 06:00.
TEST_F(SettingsServiceTest, VersionFourMovesToFiveOnceWithOneAuditEntry)
{
    (void)m_settings_repository.set("schema_version", "4");
    (void)m_settings_repository.set("use_progressive_sunday_rates", "0");
    (void)m_settings_repository.set("diurnal_start_time", "07:00");
    const std::int64_t actor = add_user("admin", "Admin");

    m_settings.bootstrap_defaults(actor);
    EXPECT_EQ(m_settings.get_str("schema_version", ""), "5");
    EXPECT_EQ(m_settings.get_str("use_progressive_sunday_rates", ""), "1");
    EXPECT_EQ(m_settings.get_str("diurnal_start_time", ""), "06:00");
    const auto migrated = audit_rows("BUSINESS_SETTINGS_MIGRATED");
    ASSERT_EQ(migrated.size(), 1u);
    EXPECT_EQ(migrated[0].actor_user_id, actor);
    EXPECT_EQ(migrated[0].entity_type, "app_settings");
    EXPECT_EQ(migrated[0].entity_id, "schema_version:5");
    // Compared as exact text, so key order and spacing count, and so do the types: the versions
    // are numbers and the flag is a boolean, although the settings table holds them as text.
    EXPECT_EQ(migrated[0].metadata_json,
              R"({"previous": {"schema_version": 4, "use_progressive_sunday_rates": false, )"
              R"("diurnal_start_time": "07:00"}, "current": {"schema_version": 5, )"
              R"("use_progressive_sunday_rates": true, "diurnal_start_time": "06:00"}})");
    // The migration is reported in its own single entry, not as one update entry for each changed
    // key.
    EXPECT_TRUE(audit_rows("APP_SETTING_UPDATED").empty());

    // The version is now 5, so a flag turned off afterwards has to survive the next bootstrap. A
    // migration that ran on every start would set it back to 1 and add a second entry.
    m_settings.set_bool("use_progressive_sunday_rates", false, actor);
    m_settings.bootstrap_defaults(actor);
    EXPECT_EQ(m_settings.get_str("use_progressive_sunday_rates", ""), "0");
    EXPECT_EQ(audit_rows("BUSINESS_SETTINGS_MIGRATED").size(), 1u);
}

// A version that is not an integer must not stop the start: it counts as 0, which is below 5, so
// the migration runs and records 0 as the previous version.
TEST_F(SettingsServiceTest, UnreadableVersionMigratesFromZero)
{
    (void)m_settings_repository.set("schema_version", "cinco");
    m_settings.bootstrap_defaults();
    const auto migrated = audit_rows("BUSINESS_SETTINGS_MIGRATED");
    ASSERT_EQ(migrated.size(), 1u);
    // Parsed instead of compared as text because only this one field matters here. If the entry
    // had no metadata, value() would throw and fail the test.
    EXPECT_EQ(domain::parse_json(migrated[0].metadata_json.value())["previous"]["schema_version"], 0);
    EXPECT_EQ(migrated[0].actor_user_id, std::nullopt);
}

TEST_F(SettingsServiceTest, DerivationsFollowTheDatedSteps)
{
    m_settings.bootstrap_defaults();
    struct Case
    {
        LocalDate on;
        int weekly;
        int monthly;
    };
    // The rows come in pairs, the last day of one step and the first day of the next, so a
    // boundary that is off by one day fails. In each row the monthly hours are five times the
    // weekly ones: 48 gives 240, 44 gives 220 and 42 gives 210.
    const Case cases[] = {
        {date(2023, 7, 14), 48, 240},
        {date(2023, 7, 15), 47, 235},
        {date(2024, 7, 14), 47, 235},
        {date(2024, 7, 15), 46, 230},
        {date(2025, 7, 14), 46, 230},
        {date(2025, 7, 15), 44, 220},
        {date(2026, 7, 14), 44, 220},
        {date(2026, 7, 15), 42, 210},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(domain::format_date(c.on));
        EXPECT_EQ(m_settings.get_weekly_hours_limit(c.on), c.weekly);
        EXPECT_EQ(m_settings.get_monthly_hours_reference(c.on), c.monthly);
        // Without an employee the wage is the seeded minimum of 1750905, divided by that date's
        // monthly hours. On 2026-07-14 that is 1750905 / 220, about 7958.66.
        EXPECT_DOUBLE_EQ(m_settings.get_hourly_base_value(c.on, std::nullopt), 1750905.0 / c.monthly);
    }
    // Employee 12 has no entry in the seeded wage map, so the minimum wage applies: 1750905 / 210
    // is 8337.642857. The literal is cut to four decimals, hence the tolerance.
    EXPECT_NEAR(m_settings.get_hourly_base_value(date(2026, 7, 15), 12), 8337.6428, 1e-4);

    // The stored cutover and before/after values reach the dated table on every day.
    for (LocalDate day = date(2023, 1, 1); day <= date(2027, 1, 1); day = domain::add_days(day, 1)) {
        // The assertion ends the test at the first wrong day, so a shifted step gives one failure
        // instead of hundreds. The loop includes both end dates, 1,462 days in all.
        ASSERT_EQ(m_settings.get_weekly_hours_limit(day),
                  domain::weekly_hours_limit_by_date(day, date(2026, 7, 15), 44, 42))
            << domain::format_date(day);
    }

    // A manual limit wins on every date.
    m_settings.set_int("weekly_hours_limit", 48, std::nullopt);
    // The seeded limit of 0 left the dated steps in force above. A positive limit replaces them,
    // even on days where the table would give 44 or 42.
    EXPECT_EQ(m_settings.get_weekly_hours_limit(date(2026, 7, 14)), 48);
    EXPECT_EQ(m_settings.get_weekly_hours_limit(date(2026, 7, 15)), 48);
    EXPECT_EQ(m_settings.get_weekly_hours_limit(date(2023, 7, 14)), 48);
}

TEST_F(SettingsServiceTest, SundayRatesAndNightStartByDate)
{
    m_settings.bootstrap_defaults();
    struct Case
    {
        LocalDate on;
        application::SundayRates rates;
    };
    // With progressive rates on, the other three rates are the day rate plus a seeded supplement:
    // 0.35 for night, 0.25 for daytime overtime and 0.75 for night overtime. From 2025-07-01 that
    // gives 0.80 + 0.35 = 1.15, 0.80 + 0.25 = 1.05 and 0.80 + 0.75 = 1.55.
    const Case cases[] = {
        {date(2025, 6, 30), {0.75, 1.10, 1.00, 1.50}},
        {date(2025, 7, 1), {0.80, 1.15, 1.05, 1.55}},
        {date(2026, 7, 1), {0.90, 1.25, 1.15, 1.65}},
        {date(2027, 7, 1), {1.00, 1.35, 1.25, 1.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(domain::format_date(c.on));
        EXPECT_DOUBLE_EQ(m_settings.get_sunday_day_rate(c.on), c.rates.day);
        const auto rates = m_settings.get_effective_sunday_rates(c.on);
        // These rates can come from floating-point sums, whose last bits may differ from the
        // decimal literal, so they are compared within a small tolerance.
        EXPECT_NEAR(rates.day, c.rates.day, 1e-12);
        EXPECT_NEAR(rates.night, c.rates.night, 1e-12);
        EXPECT_NEAR(rates.overtime_day, c.rates.overtime_day, 1e-12);
        EXPECT_NEAR(rates.overtime_night, c.rates.overtime_night, 1e-12);
    }
    // The cutover date itself already takes the later rule: 21:00 holds through 24 December and
    // 19:00 starts on the 25th.
    EXPECT_EQ(m_settings.get_effective_nocturnal_start_time(date(2025, 12, 24)), (LocalTime{21, 0}));
    EXPECT_EQ(m_settings.get_effective_nocturnal_start_time(date(2025, 12, 25)), (LocalTime{19, 0}));

    // With both switches off the dates stop mattering and the plain settings apply. The night
    // start is set to 20:00, a value that neither side of the cutover uses, so its source cannot
    // be mistaken.
    m_settings.set_bool("use_progressive_sunday_rates", false, std::nullopt);
    m_settings.set_bool("use_nocturnal_cutover", false, std::nullopt);
    m_settings.set_time("nocturnal_start_time", LocalTime{20, 0}, std::nullopt);
    // The night rate of 1.15 is the stored sunday_night_surcharge_rate and not 0.90 + 0.35 = 1.25.
    // No sum is involved, so exact equality holds.
    EXPECT_EQ(m_settings.get_effective_sunday_rates(date(2027, 7, 1)),
              (application::SundayRates{0.90, 1.15, 1.05, 1.55}));
    EXPECT_EQ(m_settings.get_effective_nocturnal_start_time(date(2025, 12, 24)), (LocalTime{20, 0}));
}

// One key is rewritten with each text and read back through one typed getter. The fallbacks are
// values that no accepted text in the table yields, except for booleans, where the fallback is
// chosen per row.
TEST_F(SettingsServiceTest, GettersReadTheTextFormsOrFallBack)
{
    struct Case
    {
        const char* stored;
        std::function<std::string(const SettingsService&)> read;
        std::string expected;
    };
    const auto as_int = [](const SettingsService& s) {
        return std::to_string(s.get_int("k", -1));
    };
    const auto as_float = [](const SettingsService& s) {
        // Formatting the number lets all rows compare as strings, and it keeps the fraction:
        // 1750905 reads as 1750905.0.
        return application::format_setting_float(s.get_float("k", -1.0));
    };
    const auto as_bool = [](const SettingsService& s) {
        return std::string(s.get_bool("k", false) ? "true" : "false");
    };
    // The text "off" needs a fallback of true. With a fallback of false, an unrecognised "off"
    // would give the same answer as a recognised one.
    const auto as_bool_true = [](const SettingsService& s) {
        return std::string(s.get_bool("k", true) ? "true" : "false");
    };
    const auto as_time = [](const SettingsService& s) {
        return domain::format_time(s.get_time("k", LocalTime{1, 1}));
    };
    const auto as_date = [](const SettingsService& s) {
        return domain::format_date(s.get_date("k", date(2000, 1, 1)));
    };
    const auto as_text = [](const SettingsService& s) {
        // The brackets make blanks visible: text is returned untrimmed, unlike the numbers, times
        // and dates below.
        return "[" + s.get_str("k", "fallback") + "]";
    };
    // Numbers may carry outer blanks, and a decimal comma is read as a point, so "0,35" gives
    // 0.35. An integer is not cut from "12.5", and "nan" is refused although it names a float.
    // Times drop their seconds but need a two-digit hour, so "07:30:45" gives 07:30 while "7:00"
    // falls back. Dates must exist, so 30 February falls back. Empty text is a stored value for
    // get_str but unreadable for get_int.
    const Case cases[] = {
        {" 12 ", as_int, "12"},
        {"-3", as_int, "-3"},
        {"12.5", as_int, "-1"},
        {"", as_int, "-1"},
        {"0,35", as_float, "0.35"},
        {" 1750905 ", as_float, "1750905.0"},
        {"1e3", as_float, "1000.0"},
        {"nan", as_float, "-1.0"},
        {"abc", as_float, "-1.0"},
        {" Yes ", as_bool, "true"},
        {"ON", as_bool, "true"},
        {"off", as_bool_true, "false"},
        {"2", as_bool_true, "true"},
        {"07", as_time, "07:00:00"},
        {"07:30:45", as_time, "07:30:00"},
        {" 21:00 ", as_time, "21:00:00"},
        {"7:00", as_time, "01:01:00"},
        {"24:00", as_time, "01:01:00"},
        {" 2026-03-02 ", as_date, "2026-03-02"},
        {"2026-3-2", as_date, "2000-01-01"},
        {"2026-02-30", as_date, "2000-01-01"},
        {"", as_text, "[]"},
        {" x ", as_text, "[ x ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        (void)m_settings_repository.set("k", c.stored);
        EXPECT_EQ(c.read(m_settings), c.expected);
    }
    // The fallback also covers a key with no row, as distinct from the stored empty text above,
    // which get_str returns as it is.
    EXPECT_EQ(m_settings.get_str("missing", "fallback"), "fallback");
    EXPECT_EQ(m_settings.get_int("missing", 7), 7);
}

TEST_F(SettingsServiceTest, SettersWriteTextFormsAndAuditTypedValues)
{
    const std::int64_t actor = add_user("admin", "Admin");
    struct Case
    {
        const char* key;
        std::function<void()> write;
        const char* stored;
        const char* details;
    };
    // The table keeps text while the audit entry keeps the type: true is stored as "1" but audited
    // as true, and 90 is audited without quotes. A whole float keeps its ".0" in both. The seconds
    // of 07:05:30 are lost before either is written.
    const Case cases[] = {
        {"i", [&] { m_settings.set_int("i", 90, actor); }, "90", R"({"value": 90})"},
        {"f", [&] { m_settings.set_float("f", 1750905.0, actor); }, "1750905.0", R"({"value": 1750905.0})"},
        {"g", [&] { m_settings.set_float("g", 0.35, actor); }, "0.35", R"({"value": 0.35})"},
        {"s", [&] { m_settings.set_str("s", "Compañía", actor); }, "Compañía", R"({"value": "Compañía"})"},
        {"d", [&] { m_settings.set_date("d", date(2026, 7, 15), actor); }, "2026-07-15", R"({"value": "2026-07-15"})"},
        {"t",
         [&] {
             m_settings.set_time("t", LocalTime{7, 5, 30}, actor);
         },
         "07:05",
         R"({"value": "07:05"})"},
        {"b", [&] { m_settings.set_bool("b", true, actor); }, "1", R"({"value": true})"},
        {"c", [&] { m_settings.set_bool("c", false, actor); }, "0", R"({"value": false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        c.write();
        // Read through the repository, so that the check sees the raw row and not a getter's
        // interpretation of it.
        const auto record = m_settings_repository.get(c.key);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->value, c.stored);
        EXPECT_EQ(record->updated_by, actor);
        const auto rows = audit_rows("APP_SETTING_UPDATED");
        ASSERT_FALSE(rows.empty());
        // Entries from earlier cases stay in the log, so the last one is the entry of this case.
        EXPECT_EQ(rows.back().entity_id, c.key);
        EXPECT_EQ(rows.back().entity_type, "app_settings");
        EXPECT_EQ(rows.back().actor_user_id, actor);
        EXPECT_EQ(rows.back().metadata_json, c.details);
    }
}

// The test does not bootstrap, so both tables must still be empty after each refusal. A check
// placed after the write would leave a row behind and fail here.
TEST_F(SettingsServiceTest, RefusedValuesWriteNoRowAndNoAudit)
{
    struct Case
    {
        const char* name;
        std::function<void()> write;
        const char* message;
    };
    // NaN needs a rule of its own because it compares false with 0 and would pass a check for
    // negative values. The two boundary cases each break a single rule: 06:00 with 06:00 has a
    // valid day start, and 07:00 with 19:00 has differing times.
    const Case cases[] = {
        {"negative int", [&] { m_settings.set_int("r", -1, std::nullopt); }, "El valor no puede ser negativo"},
        {"negative float", [&] { m_settings.set_float("r", -0.01, std::nullopt); }, "El valor no puede ser negativo"},
        {"nan", [&] { m_settings.set_float("r", std::nan(""), std::nullopt); }, "El valor debe ser un numero finito"},
        {"infinity",
         [&] { m_settings.set_float("r", std::numeric_limits<double>::infinity(), std::nullopt); },
         "El valor debe ser un numero finito"},
        {"blank key", [&] { m_settings.set_str("  ", "x", std::nullopt); }, "La llave de configuracion es obligatoria"},
        {"equal boundaries",
         [&] {
             m_settings.set_labor_time_boundaries(LocalTime{6, 0}, LocalTime{6, 0}, std::nullopt);
         },
         "Los inicios de jornada diurna y nocturna deben ser diferentes"},
        {"late day start",
         [&] {
             m_settings.set_labor_time_boundaries(LocalTime{7, 0}, LocalTime{19, 0}, std::nullopt);
         },
         "La jornada diurna normativa debe iniciar a las 06:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_of(c.write), c.message);
        EXPECT_EQ(count("SELECT count(*) FROM app_settings"), 0);
        EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
    }

    // The accepted pair is written as two ordinary settings, each with its own audit entry.
    m_settings.set_labor_time_boundaries(LocalTime{6, 0}, LocalTime{20, 0}, std::nullopt);
    EXPECT_EQ(m_settings.get_str("diurnal_start_time", ""), "06:00");
    EXPECT_EQ(m_settings.get_str("nocturnal_start_time", ""), "20:00");
    EXPECT_EQ(audit_rows("APP_SETTING_UPDATED").size(), 2u);
}

TEST_F(SettingsServiceTest, WageMapIsNormalisedStoredWholeAndUsedForTheHourlyBase)
{
    m_settings.bootstrap_defaults();
    const EmployeeWages cleaned{{7, 1750905.46}, {12, 2600000.0}};
    // Wages are rounded to two decimals and dropped unless above 0. So 1750905.456 becomes
    // 1750905.46, the entries of 3 and 14 go, and 0.004 goes too because it rounds to 0.00. The
    // setter returns the cleaned map, which the checks below compare with what was stored and
    // audited.
    const EmployeeWages stored = m_settings.set_employee_monthly_wages(
        {{7, 1750905.456}, {3, 0.0}, {12, 2600000.0}, {14, -10.0}, {9, 0.004}}, std::nullopt);
    EXPECT_EQ(stored, cleaned);
    EXPECT_EQ(m_settings.get_str("employee_monthly_wages_json", ""), R"({"7":1750905.46,"12":2600000.0})");
    EXPECT_EQ(audit_rows("APP_SETTING_UPDATED").back().metadata_json,
              R"({"value": {"7": 1750905.46, "12": 2600000.0}})");
    EXPECT_EQ(m_settings.get_employee_monthly_wages(), cleaned);
    // Employee 12 has a wage of their own, so 2600000 / 210 applies. Employee 99 has none and
    // falls back to the minimum wage.
    EXPECT_DOUBLE_EQ(m_settings.get_hourly_base_value(date(2026, 7, 15), 12), 2600000.0 / 210);
    EXPECT_DOUBLE_EQ(m_settings.get_hourly_base_value(date(2026, 7, 15), 99), 1750905.0 / 210);

    // A map far longer than the column's nominal 500 characters is kept whole.
    EmployeeWages many;
    for (int id = 1; id <= 120; ++id) {
        // Whole wages above 0 pass the cleaning unchanged, so the result can be compared with the
        // input itself.
        many.set(id, 1750905.0 + id);
    }
    EXPECT_EQ(m_settings.set_employee_monthly_wages(many, std::nullopt), many);
    // Proves that the map really is past 500 characters; otherwise the round trip below would show
    // nothing about long values.
    ASSERT_GT(m_settings.get_str("employee_monthly_wages_json", "").size(), 500u);
    EXPECT_EQ(m_settings.get_employee_monthly_wages(), many);

    // A stored map is cleaned as it is read: integer-text ids, wages as numbers or text holding one, above 0; a
    // later unusable wage under an id already read leaves the first.
    const struct
    {
        // In the first row "007" becomes id 7 and its text wage rounds to 1750905.46, while " 12 "
        // is trimmed to 12. The entries "x", "3", "13" and "14" are dropped, and the later "7"
        // with -1 does not remove the wage read under "007". Broken JSON, an array and blank text
        // each give an empty map instead of an error.
        const char* stored;
        EmployeeWages read;
    } cases[] = {
        {R"({"007":"1750905.456","x":5,"3":0," 12 ":2600000,"13":"abc","14":-10.0,"7":-1})", cleaned},
        {"{roto", {}},
        {"[1]", {}},
        {"  ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        (void)m_settings_repository.set("employee_monthly_wages_json", c.stored);
        EXPECT_EQ(m_settings.get_employee_monthly_wages(), c.read);
    }
}

TEST_F(SettingsServiceTest, WorkdaysAndOvertimeCapsClamp)
{
    struct Case
    {
        const char* stored;
        int workdays;
    };
    // Values above 7 are cut to 7, but values below 1 are not raised to 1: both 0 and -2 give the
    // default of 6, as does text that is no number.
    for (const Case& c : {Case{"0", 6}, Case{"9", 7}, Case{"-2", 6}, Case{"5", 5}, Case{"x", 6}}) {
        SCOPED_TRACE(c.stored);
        (void)m_settings_repository.set("workdays_per_week", c.stored);
        EXPECT_EQ(m_settings.get_workdays_per_week(), c.workdays);
    }
    // No row exists for either cap here, so these are the getters' own fallbacks, and they agree
    // with the seeded 120 and 720.
    EXPECT_EQ(m_settings.get_daily_overtime_limit_minutes(), 120);
    EXPECT_EQ(m_settings.get_weekly_overtime_limit_minutes(), 720);
}

TEST_F(SettingsServiceTest, ListedSettingsCarryWhoChangedThemAndWhen)
{
    // The user is inserted with a chosen id so that the setter and the expected record can both
    // name 4.
    m_factory.write([](persistence::Session& session) {
        session.execute("INSERT INTO users (id, username, full_name, password_hash, role, permissions_json, is_active) "
                        "VALUES (4, 'auditor', 'Auditor', 'hash', 'SUPERVISOR', '{}', 1)");
    });
    m_settings.set_str("company_name", "Taller Norte", 4);

    const auto listed = m_settings.list_settings();
    const auto it = std::find_if(
        listed.begin(), listed.end(), [](const application::AppSettingRecord& r) { return r.key == "company_name"; });
    ASSERT_NE(it, listed.end());
    // The whole record is compared. The time is the fixture's fixed clock, so it must come from
    // that clock and not from the system's.
    EXPECT_EQ(*it,
              (application::AppSettingRecord{.key = "company_name",
                                             .value = "Taller Norte",
                                             .updated_by = 4,
                                             .updated_at = domain::make_date_time(2026, 3, 2, 8, 30)}));
}

} // namespace
} // namespace velmora::test
