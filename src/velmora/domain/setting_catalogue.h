#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/date_time.h"
#include "velmora/domain/labour_law.h"

namespace velmora::domain {

// The program settings of the `app_settings` table: each key with its type and the value a reader falls back to
// when the row is missing or does not read as the type. A new installation stores the seed text of that value
// (`seed_text`), except where the settings service seeds from the configuration instead (noted below). The UI, the
// services and the projection all name a setting through `kSettings`; the check `setting_key_check` fails on the
// key's text anywhere else under src/. Every key is a string literal, so `key.data()` is a terminated C string.

/// One stored program setting as the settings repository and service hand it out. `updated_at` is local wall-clock
/// time.
struct AppSettingRecord
{
    std::string key;
    std::string value;
    std::optional<std::int64_t> updated_by;
    std::optional<LocalDateTime> updated_at;

    bool operator==(const AppSettingRecord&) const = default;
};

struct IntSetting
{
    std::string_view key;
    std::int64_t fallback;
};

/// `seed_decimals` is how many decimals the seeded text carries ("0.90", "1750905").
struct DecimalSetting
{
    std::string_view key;
    double fallback;
    int seed_decimals;
};

/// Stored as "1" or "0"; read through domain::kSettingFlagWords.
struct FlagSetting
{
    std::string_view key;
    bool fallback;
};

/// Free text, or a JSON document kept as text.
struct TextSetting
{
    std::string_view key;
    std::string_view fallback;
};

/// Stored "YYYY-MM-DD".
struct DateSetting
{
    std::string_view key;
    LocalDate fallback;
};

/// Stored "HH:MM".
struct TimeSetting
{
    std::string_view key;
    LocalTime fallback;
};

/// A family of keys built at run time: the prefix, then "|" and the parts of the key.
struct SettingPrefix
{
    std::string_view key;
};

std::string seed_text(const IntSetting& setting);
std::string seed_text(const DecimalSetting& setting);
std::string seed_text(const FlagSetting& setting);
std::string seed_text(const TextSetting& setting);
std::string seed_text(const DateSetting& setting);
std::string seed_text(const TimeSetting& setting);

inline constexpr const char* kPayTimingCurrentPeriod = "En la nomina del periodo actual";
inline constexpr const char* kPayTimingNextPeriod = "En la nomina del siguiente periodo";

struct SettingCatalogue
{
    /// Seeded with the settings service's current version.
    IntSetting schema_version{"schema_version", 0};
    TextSetting company_display_name{"company_display_name", "Empresa"};
    /// Not seeded: written when the installation is linked.
    TextSetting mobile_company_code{"mobile_company_code", ""};

    // Alerts and the day rule's bounds; the first three are seeded from the configuration.
    IntSetting global_alert_threshold_minutes{"global_alert_threshold_minutes", 15};
    IntSetting global_weekly_alert_threshold_minutes{"global_weekly_alert_threshold_minutes", 60};
    IntSetting max_shift_hours{"max_shift_hours", 14};
    IntSetting max_break_minutes{"max_break_minutes", 180};
    FlagSetting schedule_informative_only_mode{"schedule_informative_only_mode", false};
    FlagSetting overtime_negotiation_enabled{"overtime_negotiation_enabled", false};
    /// One record a key: prefix|employee id|...
    SettingPrefix overtime_negotiation{"overtime_negotiation"};

    // Working time limits.
    IntSetting weekly_hours_limit{"weekly_hours_limit", 0};
    IntSetting weekly_hours_before_cutover{"weekly_hours_before_cutover", 44};
    IntSetting weekly_hours_after_cutover{"weekly_hours_after_cutover", 42};
    DateSetting weekly_hours_cutover_date{"weekly_hours_cutover_date", kWeeklyHoursCutover};
    IntSetting monthly_hours_reference{"monthly_hours_reference", 0};
    IntSetting monthly_hours_before_cutover{"monthly_hours_before_cutover", 220};
    IntSetting monthly_hours_after_cutover{"monthly_hours_after_cutover", 210};
    IntSetting workdays_per_week{"workdays_per_week", 6};
    IntSetting daily_overtime_limit_minutes{"daily_overtime_limit_minutes", 120};
    IntSetting weekly_overtime_limit_minutes{"weekly_overtime_limit_minutes", 720};

    // Wages and rates.
    DecimalSetting minimum_monthly_wage{"minimum_monthly_wage", 1750905.0, 0};
    /// JSON object: employee id text to monthly wage.
    TextSetting employee_monthly_wages{"employee_monthly_wages_json", "{}"};
    DecimalSetting overtime_day_rate{"overtime_day_rate", 0.25, 2};
    DecimalSetting night_surcharge_rate{"night_surcharge_rate", 0.35, 2};
    DecimalSetting restday_surcharge_rate{"restday_surcharge_rate", 0.90, 2};
    DecimalSetting overtime_night_rate{"overtime_night_rate", 0.75, 2};
    FlagSetting use_sunday_rates{"use_sunday_rates", true};
    DecimalSetting sunday_day_surcharge_rate{"sunday_day_surcharge_rate", 0.90, 2};
    DecimalSetting sunday_night_surcharge_rate{"sunday_night_surcharge_rate", 1.15, 2};
    DecimalSetting sunday_overtime_day_rate{"sunday_overtime_day_rate", 1.05, 2};
    DecimalSetting sunday_overtime_night_rate{"sunday_overtime_night_rate", 1.55, 2};
    FlagSetting use_progressive_sunday_rates{"use_progressive_sunday_rates", true};
    DecimalSetting sunday_pre_reform_rate{"sunday_pre_reform_rate", 0.75, 2};
    DecimalSetting sunday_rate_2025{"sunday_rate_2025", 0.80, 2};
    DecimalSetting sunday_rate_2026{"sunday_rate_2026", 0.90, 2};
    DecimalSetting sunday_rate_2027{"sunday_rate_2027", 1.00, 2};
    DateSetting sunday_rate_2025_start_date{"sunday_rate_2025_start_date", kSundayRateStep2025};
    DateSetting sunday_rate_2026_start_date{"sunday_rate_2026_start_date", kSundayRateStep2026};
    DateSetting sunday_rate_2027_start_date{"sunday_rate_2027_start_date", kSundayRateStep2027};
    TextSetting pay_timing_regular{"pay_timing_regular", kPayTimingCurrentPeriod};
    TextSetting pay_timing_surcharges{"pay_timing_surcharges", kPayTimingNextPeriod};
    TextSetting pay_timing_overtime{"pay_timing_overtime", kPayTimingNextPeriod};

    // Day and night.
    TimeSetting diurnal_start_time{"diurnal_start_time", LocalTime{6, 0}};
    TimeSetting nocturnal_start_time{"nocturnal_start_time", LocalTime{19, 0}};
    FlagSetting use_nocturnal_cutover{"use_nocturnal_cutover", true};
    TimeSetting nocturnal_start_time_before_cutover{"nocturnal_start_time_before_cutover", LocalTime{21, 0}};
    TimeSetting nocturnal_start_time_after_cutover{"nocturnal_start_time_after_cutover", LocalTime{19, 0}};
    DateSetting nocturnal_start_cutover_date{"nocturnal_start_cutover_date", kNocturnalStartCutover};

    // The window's look.
    TextSetting ui_theme_profile{"ui_theme_profile", "premium_dark"};
    FlagSetting ui_theme_profile_migrated_to_premium{"ui_theme_profile_migrated_to_premium", false};
    IntSetting ui_premium_blend_distance{"ui_premium_blend_distance", 100};
    IntSetting ui_zoom_percent{"ui_zoom_percent", 100};
    /// Not seeded.
    FlagSetting ui_sidebar_collapsed{"ui_sidebar_collapsed", false};

    // Backups; the folder is seeded from the configured data folder.
    FlagSetting backup_auto_enabled{"backup_auto_enabled", false};
    TimeSetting backup_schedule_time{"backup_schedule_time", LocalTime{23, 0}};
    IntSetting backup_interval_minutes{"backup_interval_minutes", 1440};
    TextSetting backup_directory{"backup_directory", ""};
    FlagSetting backup_overwrite{"backup_overwrite", false};
    TextSetting backup_last_slot_date{"backup_last_slot_date", ""};
    TextSetting backup_last_slot_marker{"backup_last_slot_marker", ""};
    TextSetting backup_last_success_at{"backup_last_success_at", ""};
    TextSetting backup_last_path{"backup_last_path", ""};

    // The central link and the phones.
    FlagSetting automatic_report_sharing_enabled{"automatic_report_sharing_enabled", true};
    /// JSON object.
    TextSetting windows_user_recovery_identities{"windows_user_recovery_identities_json", "{}"};
    /// JSON arrays.
    TextSetting mobile_allowed_event_types{"mobile_allowed_event_types_json",
                                           R"(["CLOCK_IN","LUNCH_START","LUNCH_END","CLOCK_OUT"])"};
    TextSetting mobile_android_marking_methods{"mobile_android_marking_methods_json",
                                               R"(["GEOFENCE_ONLINE","QR_OFFLINE"])"};
    TextSetting mobile_pwa_marking_methods{"mobile_pwa_marking_methods_json", R"(["GEOFENCE_ONLINE","QR_OFFLINE"])"};
    FlagSetting mobile_cloud_queue_enabled{"mobile_cloud_queue_enabled", false};
};

inline constexpr SettingCatalogue kSettings{};

} // namespace velmora::domain
