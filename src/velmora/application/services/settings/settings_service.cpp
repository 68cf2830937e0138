/*
 * Turns the texts in the settings repository into typed values, and derives from them the figures
 * that depend on a date: weekly and monthly hours, the hourly base, the Sunday rates and the start
 * of the night. A typed getter fetches its row through stored_text, parses it with the matching
 * read_setting function and takes the fallback when the row is absent or unreadable, so a damaged
 * row does not stop the caller. The single setters wrap their value in a batch for write_all, as
 * grouped saves do. bootstrap_defaults seeds first and migrates second; that migration writes
 * straight to the repository and logs its own audit record.
 */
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
#include "velmora/domain/json.h"
#include "velmora/domain/labour_law.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::application {

namespace {

using domain::LocalDate;
using domain::LocalTime;

// Compares against the ASCII digits, so the locale plays no part and a negative char is harmless.
// Empty text is refused, which lets callers treat a lone sign as unreadable.
bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Wants exactly two digits, so "7" and "123" are refused and "42" gives 4 * 10 + 2 = 42. The range
// is left to the caller: "99" passes here.
std::optional<int> two_digits(std::string_view text)
{
    if (text.size() != 2 || !all_digits(text)) {
        return std::nullopt;
    }
    return (text[0] - '0') * 10 + (text[1] - '0');
}

/// A decimal read from a JSON value of the wage map: a number, or text holding one.
std::optional<double> json_decimal(const domain::Json& value)
{
    // A number that is not finite is refused just as read_setting_float refuses one in text. Text
    // follows that function's rules, so "1500,50" is read as 1500.5. Other kinds of value, such as
    // true or null, give nothing and the caller skips the entry.
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.is_string()) {
        return read_setting_float(value.get_ref<const std::string&>());
    }
    return std::nullopt;
}

// A template because the catalogue's settings differ in type; the seed is produced as text
// whatever the type.
template <typename Setting>
std::pair<std::string, std::string> seeded(const Setting& setting)
{
    return {std::string(setting.key), domain::seed_text(setting)};
}

} // namespace

// Reads the sign by hand and the digits as an unsigned magnitude, so the full signed 64-bit range
// can be read and anything beyond it is refused instead of wrapping. Blanks around the number are
// allowed, those inside it are not.
std::optional<std::int64_t> read_setting_int(std::string_view text)
{
    const std::string trimmed = domain::trim(text);
    // A view into `trimmed`, which therefore has to stay a named variable for as long as the view
    // is used.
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
    // The negative side reaches one further than the positive: 9223372036854775808 is refused, but
    // with a minus sign in front it is the smallest value and is accepted.
    if (magnitude > kMax + (negative ? 1u : 0u)) {
        return std::nullopt;
    }
    if (negative) {
        // The smallest value is returned directly because its magnitude does not fit in a signed
        // 64-bit integer and so could not be cast first and negated afterwards.
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> read_setting_float(std::string_view text)
{
    std::string trimmed = domain::trim(text);
    // Lets a decimal comma through: "0,25" is read as 0.25. There is no support for thousands
    // separators: "1.234,5" becomes "1.234.5", parsing stops at the second point and the whole
    // text is refused.
    std::replace(trimmed.begin(), trimmed.end(), ',', '.');
    std::string_view number = trimmed;
    // from_chars does not accept a leading plus, so one is removed first; a second one makes the
    // text unreadable.
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
    }
    if (number.empty() || number.front() == '+') {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // The whole text has to be used up, so "12abc" is refused instead of being read as 12. The
    // finite test is needed because from_chars also understands "inf" and "nan".
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<LocalDate> read_setting_date(std::string_view text)
{
    return domain::parse_date(domain::trim(text));
}

// Walks through the text from the left and cuts off each part once it is checked. "08" gives
// 08:00, "08:30" and "08:30:15.250" both give 08:30, while "8:30", "0830" and "24:00" are refused.
std::optional<LocalTime> read_setting_time(std::string_view text)
{
    const std::string trimmed = domain::trim(text);
    std::string_view rest = trimmed;
    const auto hour = two_digits(rest.substr(0, 2));
    if (!hour || *hour > 23) {
        return std::nullopt;
    }
    // Cannot run past the end, because two_digits has just confirmed that two characters are
    // there.
    rest.remove_prefix(2);
    if (rest.empty()) {
        return LocalTime{*hour, 0};
    }
    if (rest.front() != ':') {
        return std::nullopt;
    }
    // The colon is known to be present, so position 1 is valid even when nothing follows; "08:"
    // then yields an empty part and is refused.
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
            // A fraction has three or six digits, so milliseconds and microseconds pass and
            // "08:30:15.5" does not.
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

SettingsService::SettingsService(persistence::SettingsRepository& repository,
                                 AuditService& audit,
                                 std::filesystem::path backup_directory)
    : m_repository(repository)
    , m_audit(audit)
    , m_backup_directory(std::move(backup_directory))
{
    // The member is tested because the parameter has already been moved from.
    if (m_backup_directory.empty()) {
        m_backup_directory = config::settings().data_dir / "backups";
    }
    // Made absolute so that the folder, which default_settings also offers as a stored default,
    // does not depend on a later change of the working directory. The normalising step works on
    // the path text alone, so the folder need not exist yet.
    m_backup_directory = std::filesystem::absolute(m_backup_directory).lexically_normal();
}

// Pairs keys with their first texts. Nearly the whole list takes its seed from the catalogue; the
// schema version, the default alert threshold, the shift and break limits and the backup folder
// come from this program's constants and configuration instead. A new setting has to be listed
// here to be seeded by bootstrap_defaults.
std::vector<std::pair<std::string, std::string>> SettingsService::default_settings() const
{
    using domain::kSettings;
    const config::AppSettings& app = config::settings();
    return {
        {std::string(kSettings.schema_version.key), std::to_string(CURRENT_SCHEMA_VERSION)},
        seeded(kSettings.company_display_name),
        {std::string(kSettings.global_alert_threshold_minutes.key),
         std::to_string(app.default_global_alert_threshold_minutes)},
        seeded(kSettings.global_weekly_alert_threshold_minutes),
        {std::string(kSettings.max_shift_hours.key), std::to_string(app.default_max_shift_hours)},
        {std::string(kSettings.max_break_minutes.key), std::to_string(app.default_max_break_minutes)},
        seeded(kSettings.weekly_hours_limit),
        seeded(kSettings.weekly_hours_before_cutover),
        seeded(kSettings.weekly_hours_after_cutover),
        seeded(kSettings.weekly_hours_cutover_date),
        seeded(kSettings.monthly_hours_reference),
        seeded(kSettings.monthly_hours_before_cutover),
        seeded(kSettings.monthly_hours_after_cutover),
        seeded(kSettings.workdays_per_week),
        seeded(kSettings.daily_overtime_limit_minutes),
        seeded(kSettings.weekly_overtime_limit_minutes),
        seeded(kSettings.minimum_monthly_wage),
        seeded(kSettings.employee_monthly_wages),
        seeded(kSettings.overtime_day_rate),
        seeded(kSettings.night_surcharge_rate),
        seeded(kSettings.restday_surcharge_rate),
        seeded(kSettings.overtime_night_rate),
        seeded(kSettings.use_sunday_rates),
        seeded(kSettings.sunday_day_surcharge_rate),
        seeded(kSettings.sunday_night_surcharge_rate),
        seeded(kSettings.sunday_overtime_day_rate),
        seeded(kSettings.sunday_overtime_night_rate),
        seeded(kSettings.use_progressive_sunday_rates),
        seeded(kSettings.sunday_pre_reform_rate),
        seeded(kSettings.sunday_rate_2025),
        seeded(kSettings.sunday_rate_2026),
        seeded(kSettings.sunday_rate_2027),
        seeded(kSettings.sunday_rate_2025_start_date),
        seeded(kSettings.sunday_rate_2026_start_date),
        seeded(kSettings.sunday_rate_2027_start_date),
        seeded(kSettings.pay_timing_regular),
        seeded(kSettings.pay_timing_surcharges),
        seeded(kSettings.pay_timing_overtime),
        seeded(kSettings.diurnal_start_time),
        seeded(kSettings.nocturnal_start_time),
        seeded(kSettings.use_nocturnal_cutover),
        seeded(kSettings.nocturnal_start_time_before_cutover),
        seeded(kSettings.nocturnal_start_time_after_cutover),
        seeded(kSettings.nocturnal_start_cutover_date),
        seeded(kSettings.ui_theme_profile),
        seeded(kSettings.ui_theme_profile_migrated_to_premium),
        seeded(kSettings.ui_premium_blend_distance),
        seeded(kSettings.ui_zoom_percent),
        seeded(kSettings.schedule_informative_only_mode),
        seeded(kSettings.overtime_negotiation_enabled),
        seeded(kSettings.backup_auto_enabled),
        seeded(kSettings.backup_schedule_time),
        seeded(kSettings.backup_interval_minutes),
        {std::string(kSettings.backup_directory.key), m_backup_directory.string()},
        seeded(kSettings.backup_overwrite),
        seeded(kSettings.backup_last_slot_date),
        seeded(kSettings.backup_last_slot_marker),
        seeded(kSettings.backup_last_success_at),
        seeded(kSettings.backup_last_path),
        seeded(kSettings.automatic_report_sharing_enabled),
        seeded(kSettings.windows_user_recovery_identities),
        seeded(kSettings.mobile_allowed_event_types),
        seeded(kSettings.mobile_android_marking_methods),
        seeded(kSettings.mobile_pwa_marking_methods),
        seeded(kSettings.mobile_cloud_queue_enabled),
    };
}

// The seeds go in before the migration reads the version. Where the seed has just stored the
// current schema version, the migration finds nothing to do and returns.
void SettingsService::bootstrap_defaults(std::optional<std::int64_t> actor_user_id)
{
    (void)m_repository.set_many_missing(default_settings(), actor_user_id);
    migrate_business_settings(actor_user_id);
}

void SettingsService::migrate_business_settings(std::optional<std::int64_t> actor_user_id)
{
    const std::int64_t version = get_int(domain::kSettings.schema_version);
    // A version newer than this program knows is left alone as well, so its values are not set
    // back.
    if (version >= CURRENT_SCHEMA_VERSION) {
        return;
    }
    // The old values are collected before the writes below; read afterwards, they would just
    // repeat the new ones in the audit record.
    domain::Json previous = domain::Json::object();
    previous[domain::kSettings.schema_version.key] = version;
    // Not the catalogue's fallback (on): a database from before the flag existed had the progressive rates off.
    previous[domain::kSettings.use_progressive_sunday_rates.key] =
        get_bool(domain::kSettings.use_progressive_sunday_rates.key, false);
    previous[domain::kSettings.diurnal_start_time.key] =
        get_str(domain::kSettings.diurnal_start_time.key, domain::seed_text(domain::kSettings.diurnal_start_time));

    (void)m_repository.set(domain::kSettings.use_progressive_sunday_rates.key, "1", actor_user_id);
    (void)m_repository.set(domain::kSettings.diurnal_start_time.key, "06:00", actor_user_id);
    (void)m_repository.set(domain::kSettings.schema_version.key, std::to_string(CURRENT_SCHEMA_VERSION), actor_user_id);

    // The version was written after the two values it vouches for. If a write before it throws,
    // the old version remains and the next bootstrap runs the migration again, which is harmless
    // because it stores fixed values.
    domain::Json current = domain::Json::object();
    current[domain::kSettings.schema_version.key] = CURRENT_SCHEMA_VERSION;
    current[domain::kSettings.use_progressive_sunday_rates.key] = true;
    current[domain::kSettings.diurnal_start_time.key] = "06:00";
    domain::Json details = domain::Json::object();
    details["previous"] = std::move(previous);
    details["current"] = std::move(current);
    m_audit.log(actor_user_id,
                SETTINGS_MIGRATED_ACTION,
                ENTITY_TYPE,
                "schema_version:" + std::to_string(CURRENT_SCHEMA_VERSION),
                details);
}

// Keeps a missing row apart from a row with empty text: get_str returns the stored empty text as
// it is and uses its fallback for a missing row alone.
std::optional<std::string> SettingsService::stored_text(std::string_view key) const
{
    auto record = m_repository.get(key);
    if (!record) {
        return std::nullopt;
    }
    return std::move(record->value);
}

// The fallback covers two cases, no row and a row that does not parse, and the caller cannot tell
// them apart. The other parsing getters work the same way.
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

// Does not parse or trim, so the caller gets the stored text exactly, blanks included.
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

// This and the other single setters share write_all with the grouped saves, and return the value
// they were given rather than reading it back.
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

// std::less<> lets callers look up a string_view without building a string first. The result is
// sorted by key, and the keys keep their prefix.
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
    return m_repository.list_all();
}

int SettingsService::get_weekly_hours_limit(const LocalDate& date) const
{
    // A manual limit above 0 applies whatever the date; 0 or less leaves the choice to the cutover
    // settings.
    const std::int64_t manual = get_int(domain::kSettings.weekly_hours_limit);
    if (manual > 0) {
        return static_cast<int>(std::min<std::int64_t>(manual, std::numeric_limits<int>::max()));
    }
    // The stored numbers are 64 bits wide, so they are clamped before narrowing; a plain cast
    // could turn a huge value into an unrelated small or negative one.
    const auto clamp_int = [](std::int64_t value) {
        return static_cast<int>(
            std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    return static_cast<int>(
        domain::weekly_hours_limit_by_date(date,
                                           get_date(domain::kSettings.weekly_hours_cutover_date),
                                           clamp_int(get_int(domain::kSettings.weekly_hours_before_cutover)),
                                           clamp_int(get_int(domain::kSettings.weekly_hours_after_cutover))));
}

int SettingsService::get_workdays_per_week() const
{
    // Brings the result into 1 to 7: 0 or less counts as unset and gives 6, and 9 gives 7.
    const std::int64_t workdays = get_int(domain::kSettings.workdays_per_week);
    if (workdays <= 0) {
        return 6;
    }
    return static_cast<int>(std::min<std::int64_t>(workdays, 7));
}

int SettingsService::get_monthly_hours_reference(const LocalDate& date) const
{
    // At least 1, so a weekly limit of 0 or less cannot make the reference zero or negative. Held
    // in 64 bits so that the product is formed in full before it is capped to an int.
    const std::int64_t weekly = std::max(1, get_weekly_hours_limit(date));
    return static_cast<int>(std::min<std::int64_t>(weekly * MONTHLY_DIVISOR_FACTOR, std::numeric_limits<int>::max()));
}

std::int64_t SettingsService::get_daily_overtime_limit_minutes() const
{
    return get_int(domain::kSettings.daily_overtime_limit_minutes);
}

std::int64_t SettingsService::get_weekly_overtime_limit_minutes() const
{
    return get_int(domain::kSettings.weekly_overtime_limit_minutes);
}

// Treats blank text, broken JSON and JSON that is not an object as no wages at all, whereas a
// single bad entry is skipped and the rest survive. Pay calculations therefore fall back to the
// minimum wage instead of failing.
EmployeeWages SettingsService::get_employee_monthly_wages() const
{
    const std::string text = get_str(domain::kSettings.employee_monthly_wages);
    if (domain::trim(text).empty()) {
        return {};
    }
    domain::Json stored;
    try {
        stored = domain::parse_json(text);
    } catch (const domain::ValueError&) {
        return {};
    }
    if (!stored.is_object()) {
        return {};
    }
    EmployeeWages wages;
    for (const auto& [key, value] : stored.items()) {
        const auto employee_id = read_setting_int(key);
        const auto wage = json_decimal(value);
        // Rounded and checked one by one, so a later unusable wage under the same id leaves the first in place.
        const double rounded = wage ? round_wage_to_cents(*wage) : 0.0;
        // Different keys can name one employee, since "7" and "+7" both read as 7; a later usable
        // wage replaces the earlier one in its place. A wage that rounds to 0.00, or could not be
        // read, is skipped here.
        if (employee_id && rounded > 0.0) {
            wages.set(*employee_id, rounded);
        }
    }
    return wages;
}

EmployeeWages SettingsService::set_employee_monthly_wages(const EmployeeWages& wages,
                                                          std::optional<std::int64_t> actor_user_id)
{
    SettingsBatch batch;
    batch.set_employee_monthly_wages(wages);
    write_all(batch, actor_user_id);
    // Returns the map as the batch recorded it, not the caller's argument. This relies on the
    // wages being the first entry: if a value of another type were put ahead of them, std::get
    // would throw after the write had been made.
    return std::get<EmployeeWages>(batch.m_entries.front().audited_value);
}

double SettingsService::get_hourly_base_value(const LocalDate& date, std::optional<std::int64_t> employee_id) const
{
    // At least 1 because it is the divisor below.
    const double monthly_hours = std::max(1, get_monthly_hours_reference(date));
    double wage = get_float(domain::kSettings.minimum_monthly_wage);
    if (employee_id) {
        // An employee without a wage of their own gets the minimum wage, and so does a call
        // without an id. With a reference of 220 hours, a wage of 1750905 gives about 7958.66 an
        // hour.
        wage = get_employee_monthly_wages().find(*employee_id).value_or(wage);
    }
    return wage / monthly_hours;
}

// With the progressive steps off, the single stored Sunday rate applies to every date.
double SettingsService::get_sunday_day_rate(const LocalDate& date) const
{
    if (!get_bool(domain::kSettings.use_progressive_sunday_rates)) {
        return get_float(domain::kSettings.sunday_day_surcharge_rate);
    }
    // The steps are tested from the latest to the earliest. A date past the 2027 start is also
    // past the other two, so the reverse order would stop at the 2025 rate. The start day itself
    // already has the new rate.
    if (date >= get_date(domain::kSettings.sunday_rate_2027_start_date)) {
        return get_float(domain::kSettings.sunday_rate_2027);
    }
    if (date >= get_date(domain::kSettings.sunday_rate_2026_start_date)) {
        return get_float(domain::kSettings.sunday_rate_2026);
    }
    if (date >= get_date(domain::kSettings.sunday_rate_2025_start_date)) {
        return get_float(domain::kSettings.sunday_rate_2025);
    }
    return get_float(domain::kSettings.sunday_pre_reform_rate);
}

// Has to branch on the same flag as get_sunday_day_rate, or a stepped day rate would stand beside
// the fixed combined rates.
SundayRates SettingsService::get_effective_sunday_rates(const LocalDate& date) const
{
    SundayRates rates;
    rates.day = get_sunday_day_rate(date);
    if (get_bool(domain::kSettings.use_progressive_sunday_rates)) {
        // In this mode the combined rates are sums of fractions: a day rate of 0.90 with a night
        // surcharge of 0.35 gives 1.25. The stored Sunday night and overtime rates are not used,
        // so a change to an ordinary surcharge also moves the Sunday figures.
        rates.night = rates.day + get_float(domain::kSettings.night_surcharge_rate);
        rates.overtime_day = rates.day + get_float(domain::kSettings.overtime_day_rate);
        rates.overtime_night = rates.day + get_float(domain::kSettings.overtime_night_rate);
    } else {
        // In this mode the stored values are complete rates, and the day rate is not added to
        // them.
        rates.night = get_float(domain::kSettings.sunday_night_surcharge_rate);
        rates.overtime_day = get_float(domain::kSettings.sunday_overtime_day_rate);
        rates.overtime_night = get_float(domain::kSettings.sunday_overtime_night_rate);
    }
    return rates;
}

// With the cutover on, nocturnal_start_time is ignored and one of two other keys is read, so
// editing the plain start has no effect on the result. The cutover day itself already uses the
// later setting.
LocalTime SettingsService::get_effective_nocturnal_start_time(const LocalDate& date) const
{
    if (!get_bool(domain::kSettings.use_nocturnal_cutover)) {
        return get_time(domain::kSettings.nocturnal_start_time);
    }
    if (date >= get_date(domain::kSettings.nocturnal_start_cutover_date)) {
        return get_time(domain::kSettings.nocturnal_start_time_after_cutover);
    }
    return get_time(domain::kSettings.nocturnal_start_time_before_cutover);
}

// Both times travel in one batch, so they reach write_all together. Nothing is compared here: the
// rules that the two must differ and that the day starts at 06:00 are enforced by
// save_labour_rules before it fills its own batch.
void SettingsService::set_labor_time_boundaries(const LocalTime& diurnal_start,
                                                const LocalTime& nocturnal_start,
                                                std::optional<std::int64_t> actor_user_id)
{
    write_all(SettingsBatch().set_labor_time_boundaries(diurnal_start, nocturnal_start), actor_user_id);
}

} // namespace velmora::application
