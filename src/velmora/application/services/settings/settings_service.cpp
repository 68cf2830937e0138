#include "velmora/application/services/settings/settings_service.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "velmora/application/services/settings/audit_service.h"
#include "velmora/config/app_settings.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/flag_words.h"
#include "velmora/domain/labour_law.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::application {

namespace {

using domain::LocalDate;
using domain::LocalTime;

constexpr double kDefaultMinimumMonthlyWage = 1750905.0;

AppSettingRecord to_app_setting_record(const persistence::AppSettingRecord& row)
{
    return {.key = row.key, .value = row.value, .updated_by = row.updated_by, .updated_at = row.updated_at};
}

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> two_digits(std::string_view text)
{
    if (text.size() != 2 || !all_digits(text)) {
        return std::nullopt;
    }
    return (text[0] - '0') * 10 + (text[1] - '0');
}

/// Python-style rounding of a float to two decimals: the exact binary value rounded, ties to even.
double round_to_cents(double value)
{
    const std::string text = domain::fixed_decimal_text(value, 2);
    double rounded = value;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

/// A decimal read from a JSON value of the wage map: a number, or text holding one.
std::optional<double> json_decimal(const domain::Json& value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.is_string()) {
        return read_setting_float(value.get_ref<const std::string&>());
    }
    return std::nullopt;
}

domain::Json mobile_list(std::initializer_list<const char*> items)
{
    domain::Json list = domain::Json::array();
    for (const char* item : items) {
        list.push_back(item);
    }
    return list;
}

} // namespace

std::optional<std::int64_t> read_setting_int(std::string_view text)
{
    const std::string trimmed = domain::trim(text);
    std::string_view digits = trimmed;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (!all_digits(digits)) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (magnitude > kMax + (negative ? 1u : 0u)) {
        return std::nullopt;
    }
    if (negative) {
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> read_setting_float(std::string_view text)
{
    std::string trimmed = domain::trim(text);
    std::replace(trimmed.begin(), trimmed.end(), ',', '.');
    std::string_view number = trimmed;
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
    }
    if (number.empty() || number.front() == '+') {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<LocalDate> read_setting_date(std::string_view text)
{
    return domain::parse_date(domain::trim(text));
}

std::optional<LocalTime> read_setting_time(std::string_view text)
{
    const std::string trimmed = domain::trim(text);
    std::string_view rest = trimmed;
    const auto hour = two_digits(rest.substr(0, 2));
    if (!hour || *hour > 23) {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    if (rest.empty()) {
        return LocalTime{*hour, 0};
    }
    if (rest.front() != ':') {
        return std::nullopt;
    }
    const auto minute = two_digits(rest.substr(1, 2));
    if (!minute || *minute > 59) {
        return std::nullopt;
    }
    rest.remove_prefix(std::min<std::size_t>(3, rest.size()));
    if (!rest.empty()) {
        // Seconds (and a fraction) are checked, then dropped.
        const auto second = rest.front() == ':' ? two_digits(rest.substr(1, 2)) : std::nullopt;
        if (!second || *second > 59) {
            return std::nullopt;
        }
        rest.remove_prefix(std::min<std::size_t>(3, rest.size()));
        if (!rest.empty()) {
            const std::string_view fraction = rest.substr(1);
            if (rest.front() != '.' || (fraction.size() != 3 && fraction.size() != 6) || !all_digits(fraction)) {
                return std::nullopt;
            }
        }
    }
    return LocalTime{*hour, *minute};
}

std::optional<bool> read_setting_bool(std::string_view text)
{
    return domain::parse_flag_word(text, domain::kSettingFlagWords);
}

std::string format_setting_float(double value)
{
    // The JSON writer already gives the shortest round-trip text with ".0" on whole values.
    return domain::dump_compact_utf8(domain::Json(value));
}

domain::Json normalize_employee_wages(const domain::Json& wages)
{
    domain::Json normalized = domain::Json::object();
    if (!wages.is_object()) {
        return normalized;
    }
    for (const auto& [key, value] : wages.items()) {
        const auto employee_id = read_setting_int(key);
        const auto wage = json_decimal(value);
        if (!employee_id || !wage) {
            continue;
        }
        const double rounded = round_to_cents(*wage);
        if (rounded <= 0.0) {
            continue;
        }
        normalized[std::to_string(*employee_id)] = rounded;
    }
    return normalized;
}

SettingsService::SettingsService(persistence::SettingsRepository& repository,
                                 AuditService& audit,
                                 std::filesystem::path backup_directory)
    : m_repository(repository)
    , m_audit(audit)
    , m_backup_directory(std::move(backup_directory))
{
    if (m_backup_directory.empty()) {
        m_backup_directory = config::settings().data_dir / "backups";
    }
    m_backup_directory = std::filesystem::absolute(m_backup_directory).lexically_normal();
}

std::vector<std::pair<std::string, std::string>> SettingsService::default_settings() const
{
    const config::AppSettings& app = config::settings();
    const domain::Json marking_methods = mobile_list({"GEOFENCE_ONLINE", "QR_OFFLINE"});
    return {
        {"schema_version", std::to_string(CURRENT_SCHEMA_VERSION)},
        {"company_display_name", "Empresa"},
        {"global_alert_threshold_minutes", std::to_string(app.default_global_alert_threshold_minutes)},
        {"global_weekly_alert_threshold_minutes", "60"},
        {"max_shift_hours", std::to_string(app.default_max_shift_hours)},
        {"max_break_minutes", std::to_string(app.default_max_break_minutes)},
        {"weekly_hours_limit", "0"},
        {"weekly_hours_before_cutover", "44"},
        {"weekly_hours_after_cutover", "42"},
        {"weekly_hours_cutover_date", domain::format_date(domain::kWeeklyHoursCutover)},
        {"monthly_hours_reference", "0"},
        {"monthly_hours_before_cutover", "220"},
        {"monthly_hours_after_cutover", "210"},
        {"workdays_per_week", "6"},
        {"daily_overtime_limit_minutes", "120"},
        {"weekly_overtime_limit_minutes", "720"},
        {"minimum_monthly_wage", "1750905"},
        {EMPLOYEE_WAGES_KEY, "{}"},
        {"overtime_day_rate", "0.25"},
        {"night_surcharge_rate", "0.35"},
        {"restday_surcharge_rate", "0.90"},
        {"overtime_night_rate", "0.75"},
        {"use_sunday_rates", "1"},
        {"sunday_day_surcharge_rate", "0.90"},
        {"sunday_night_surcharge_rate", "1.15"},
        {"sunday_overtime_day_rate", "1.05"},
        {"sunday_overtime_night_rate", "1.55"},
        {"use_progressive_sunday_rates", "1"},
        {"sunday_pre_reform_rate", "0.75"},
        {"sunday_rate_2025", "0.80"},
        {"sunday_rate_2026", "0.90"},
        {"sunday_rate_2027", "1.00"},
        {"sunday_rate_2025_start_date", domain::format_date(domain::kSundayRateStep2025)},
        {"sunday_rate_2026_start_date", domain::format_date(domain::kSundayRateStep2026)},
        {"sunday_rate_2027_start_date", domain::format_date(domain::kSundayRateStep2027)},
        {"pay_timing_regular", "En la nomina del periodo actual"},
        {"pay_timing_surcharges", "En la nomina del siguiente periodo"},
        {"pay_timing_overtime", "En la nomina del siguiente periodo"},
        {"diurnal_start_time", "06:00"},
        {"nocturnal_start_time", "19:00"},
        {"use_nocturnal_cutover", "1"},
        {"nocturnal_start_time_before_cutover", "21:00"},
        {"nocturnal_start_time_after_cutover", "19:00"},
        {"nocturnal_start_cutover_date", domain::format_date(domain::kNocturnalStartCutover)},
        {"ui_theme_profile", "premium_dark"},
        {"ui_theme_profile_migrated_to_premium", "0"},
        {"ui_premium_blend_distance", "100"},
        {"ui_zoom_percent", "100"},
        {"schedule_informative_only_mode", "0"},
        {"overtime_negotiation_enabled", "0"},
        {"backup_auto_enabled", "0"},
        {"backup_schedule_time", "23:00"},
        {"backup_interval_minutes", "1440"},
        {"backup_directory", m_backup_directory.string()},
        {"backup_overwrite", "0"},
        {"backup_last_slot_date", ""},
        {"backup_last_slot_marker", ""},
        {"backup_last_success_at", ""},
        {"backup_last_path", ""},
        {"automatic_report_sharing_enabled", "1"},
        {"windows_user_recovery_identities_json", "{}"},
        {"mobile_allowed_event_types_json",
         domain::dump_compact_ascii(mobile_list({"CLOCK_IN", "LUNCH_START", "LUNCH_END", "CLOCK_OUT"}))},
        {"mobile_android_marking_methods_json", domain::dump_compact_ascii(marking_methods)},
        {"mobile_pwa_marking_methods_json", domain::dump_compact_ascii(marking_methods)},
        {"mobile_cloud_queue_enabled", "0"},
    };
}

void SettingsService::bootstrap_defaults(std::optional<std::int64_t> actor_user_id)
{
    (void)m_repository.set_many_missing(default_settings(), actor_user_id);
    migrate_business_settings(actor_user_id);
}

void SettingsService::migrate_business_settings(std::optional<std::int64_t> actor_user_id)
{
    const std::int64_t version = get_int("schema_version", 0);
    if (version >= CURRENT_SCHEMA_VERSION) {
        return;
    }
    domain::Json previous = domain::Json::object();
    previous["schema_version"] = version;
    previous["use_progressive_sunday_rates"] = get_bool("use_progressive_sunday_rates", false);
    previous["diurnal_start_time"] = get_str("diurnal_start_time", "06:00");

    (void)m_repository.set("use_progressive_sunday_rates", "1", actor_user_id);
    (void)m_repository.set("diurnal_start_time", "06:00", actor_user_id);
    (void)m_repository.set("schema_version", std::to_string(CURRENT_SCHEMA_VERSION), actor_user_id);

    domain::Json current = domain::Json::object();
    current["schema_version"] = CURRENT_SCHEMA_VERSION;
    current["use_progressive_sunday_rates"] = true;
    current["diurnal_start_time"] = "06:00";
    domain::Json details = domain::Json::object();
    details["previous"] = std::move(previous);
    details["current"] = std::move(current);
    m_audit.log(actor_user_id,
                SETTINGS_MIGRATED_ACTION,
                ENTITY_TYPE,
                "schema_version:" + std::to_string(CURRENT_SCHEMA_VERSION),
                details);
}

std::optional<std::string> SettingsService::stored_text(std::string_view key) const
{
    auto record = m_repository.get(key);
    if (!record) {
        return std::nullopt;
    }
    return std::move(record->value);
}

std::int64_t SettingsService::get_int(std::string_view key, std::int64_t fallback) const
{
    const auto text = stored_text(key);
    return text ? read_setting_int(*text).value_or(fallback) : fallback;
}

double SettingsService::get_float(std::string_view key, double fallback) const
{
    const auto text = stored_text(key);
    return text ? read_setting_float(*text).value_or(fallback) : fallback;
}

std::string SettingsService::get_str(std::string_view key, std::string_view fallback) const
{
    auto text = stored_text(key);
    return text ? std::move(*text) : std::string(fallback);
}

LocalDate SettingsService::get_date(std::string_view key, const LocalDate& fallback) const
{
    const auto text = stored_text(key);
    return text ? read_setting_date(*text).value_or(fallback) : fallback;
}

LocalTime SettingsService::get_time(std::string_view key, const LocalTime& fallback) const
{
    const auto text = stored_text(key);
    return text ? read_setting_time(*text).value_or(fallback) : fallback;
}

bool SettingsService::get_bool(std::string_view key, bool fallback) const
{
    const auto text = stored_text(key);
    return text ? read_setting_bool(*text).value_or(fallback) : fallback;
}

std::int64_t
SettingsService::set_int(std::string_view key, std::int64_t value, std::optional<std::int64_t> actor_user_id)
{
    write_all(SettingsBatch().set_int(key, value), actor_user_id);
    return value;
}

double SettingsService::set_float(std::string_view key, double value, std::optional<std::int64_t> actor_user_id)
{
    write_all(SettingsBatch().set_float(key, value), actor_user_id);
    return value;
}

std::string
SettingsService::set_str(std::string_view key, std::string_view value, std::optional<std::int64_t> actor_user_id)
{
    write_all(SettingsBatch().set_str(key, value), actor_user_id);
    return std::string(value);
}

LocalDate
SettingsService::set_date(std::string_view key, const LocalDate& value, std::optional<std::int64_t> actor_user_id)
{
    write_all(SettingsBatch().set_date(key, value), actor_user_id);
    return value;
}

LocalTime
SettingsService::set_time(std::string_view key, const LocalTime& value, std::optional<std::int64_t> actor_user_id)
{
    write_all(SettingsBatch().set_time(key, value), actor_user_id);
    return value;
}

bool SettingsService::set_bool(std::string_view key, bool value, std::optional<std::int64_t> actor_user_id)
{
    write_all(SettingsBatch().set_bool(key, value), actor_user_id);
    return value;
}

std::map<std::string, std::string, std::less<>> SettingsService::texts_with_prefix(std::string_view prefix) const
{
    std::map<std::string, std::string, std::less<>> texts;
    for (auto& row : m_repository.list_with_prefix(prefix)) {
        texts.emplace(std::move(row.key), std::move(row.value));
    }
    return texts;
}

std::vector<AppSettingRecord> SettingsService::list_settings() const
{
    std::vector<AppSettingRecord> records;
    for (const auto& row : m_repository.list_all()) {
        records.push_back(to_app_setting_record(row));
    }
    return records;
}

int SettingsService::get_weekly_hours_limit(const LocalDate& date) const
{
    const std::int64_t manual = get_int("weekly_hours_limit", 0);
    if (manual > 0) {
        return static_cast<int>(std::min<std::int64_t>(manual, std::numeric_limits<int>::max()));
    }
    const auto clamp_int = [](std::int64_t value) {
        return static_cast<int>(
            std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    return static_cast<int>(
        domain::weekly_hours_limit_by_date(date,
                                           get_date("weekly_hours_cutover_date", domain::kWeeklyHoursCutover),
                                           clamp_int(get_int("weekly_hours_before_cutover", 44)),
                                           clamp_int(get_int("weekly_hours_after_cutover", 42))));
}

int SettingsService::get_workdays_per_week() const
{
    const std::int64_t workdays = get_int("workdays_per_week", 6);
    if (workdays <= 0) {
        return 6;
    }
    return static_cast<int>(std::min<std::int64_t>(workdays, 7));
}

int SettingsService::get_monthly_hours_reference(const LocalDate& date) const
{
    const std::int64_t weekly = std::max(1, get_weekly_hours_limit(date));
    return static_cast<int>(std::min<std::int64_t>(weekly * MONTHLY_DIVISOR_FACTOR, std::numeric_limits<int>::max()));
}

std::int64_t SettingsService::get_daily_overtime_limit_minutes() const
{
    return get_int("daily_overtime_limit_minutes", 120);
}

std::int64_t SettingsService::get_weekly_overtime_limit_minutes() const
{
    return get_int("weekly_overtime_limit_minutes", 720);
}

domain::Json SettingsService::get_employee_monthly_wages() const
{
    const std::string text = get_str(EMPLOYEE_WAGES_KEY, "{}");
    if (domain::trim(text).empty()) {
        return domain::Json::object();
    }
    try {
        return normalize_employee_wages(domain::parse_json(text));
    } catch (const domain::ValueError&) {
        return domain::Json::object();
    }
}

domain::Json SettingsService::set_employee_monthly_wages(const domain::Json& wages,
                                                         std::optional<std::int64_t> actor_user_id)
{
    SettingsBatch batch;
    batch.set_employee_monthly_wages(wages);
    write_all(batch, actor_user_id);
    return batch.m_entries.front().audited_value;
}

double SettingsService::get_hourly_base_value(const LocalDate& date, std::optional<std::int64_t> employee_id) const
{
    const double monthly_hours = std::max(1, get_monthly_hours_reference(date));
    double wage = get_float("minimum_monthly_wage", kDefaultMinimumMonthlyWage);
    if (employee_id) {
        const domain::Json wages = get_employee_monthly_wages();
        const auto own = wages.find(std::to_string(*employee_id));
        if (own != wages.end()) {
            wage = own->get<double>();
        }
    }
    return wage / monthly_hours;
}

double SettingsService::get_sunday_day_rate(const LocalDate& date) const
{
    if (!get_bool("use_progressive_sunday_rates", true)) {
        return get_float("sunday_day_surcharge_rate", 0.90);
    }
    if (date >= get_date("sunday_rate_2027_start_date", domain::kSundayRateStep2027)) {
        return get_float("sunday_rate_2027", 1.00);
    }
    if (date >= get_date("sunday_rate_2026_start_date", domain::kSundayRateStep2026)) {
        return get_float("sunday_rate_2026", 0.90);
    }
    if (date >= get_date("sunday_rate_2025_start_date", domain::kSundayRateStep2025)) {
        return get_float("sunday_rate_2025", 0.80);
    }
    return get_float("sunday_pre_reform_rate", 0.75);
}

SundayRates SettingsService::get_effective_sunday_rates(const LocalDate& date) const
{
    SundayRates rates;
    rates.day = get_sunday_day_rate(date);
    if (get_bool("use_progressive_sunday_rates", true)) {
        rates.night = rates.day + get_float("night_surcharge_rate", 0.35);
        rates.overtime_day = rates.day + get_float("overtime_day_rate", 0.25);
        rates.overtime_night = rates.day + get_float("overtime_night_rate", 0.75);
    } else {
        rates.night = get_float("sunday_night_surcharge_rate", 1.15);
        rates.overtime_day = get_float("sunday_overtime_day_rate", 1.05);
        rates.overtime_night = get_float("sunday_overtime_night_rate", 1.55);
    }
    return rates;
}

LocalTime SettingsService::get_effective_nocturnal_start_time(const LocalDate& date) const
{
    if (!get_bool("use_nocturnal_cutover", true)) {
        return get_time("nocturnal_start_time", LocalTime{19, 0});
    }
    if (date >= get_date("nocturnal_start_cutover_date", domain::kNocturnalStartCutover)) {
        return get_time("nocturnal_start_time_after_cutover", LocalTime{19, 0});
    }
    return get_time("nocturnal_start_time_before_cutover", LocalTime{21, 0});
}

void SettingsService::set_labor_time_boundaries(const LocalTime& diurnal_start,
                                                const LocalTime& nocturnal_start,
                                                std::optional<std::int64_t> actor_user_id)
{
    write_all(SettingsBatch().set_labor_time_boundaries(diurnal_start, nocturnal_start), actor_user_id);
}

} // namespace velmora::application
