#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/application/services/settings/employee_wages.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/labour_law.h"
#include "velmora/domain/setting_catalogue.h"

namespace velmora::persistence {
class SettingsRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

using domain::AppSettingRecord;

/// Message of a negative value given to `set_int` or `set_float`.
inline constexpr const char* kNegativeSettingMessage = "El valor no puede ser negativo";
/// Message of a decimal value that is not a finite number (it could neither be read back nor audited).
inline constexpr const char* kNonFiniteSettingMessage = "El valor debe ser un numero finito";
inline constexpr const char* kEqualDayNightStartMessage =
    "Los inicios de jornada diurna y nocturna deben ser diferentes";
inline constexpr const char* kDiurnalStartMessage = "La jornada diurna normativa debe iniciar a las 06:00";

using SundayRates = domain::SundayRates;

// Text forms of the typed settings; each reader gives nothing when the text does not read as the type.
std::optional<std::int64_t> read_setting_int(std::string_view text);
/// A comma is accepted in place of the point; infinities and NaN do not read.
std::optional<double> read_setting_float(std::string_view text);
std::optional<domain::LocalDate> read_setting_date(std::string_view text);
/// "HH:MM", "HH:MM:SS[.ffffff]" (seconds dropped) or a bare two-digit "HH".
std::optional<domain::LocalTime> read_setting_time(std::string_view text);
std::optional<bool> read_setting_bool(std::string_view text);
/// Shortest text that reads back as the same value; whole values keep one decimal ("1750905.0").
std::string format_setting_float(double value);

/// Settings a save stores together (SettingsService::write_all), in the order they are added. Each value is checked
/// when it is added, as its setter checks it, so a refusal comes before anything is written.
class SettingsBatch
{
public:
    /// The value as its APP_SETTING_UPDATED entry records it (a date or a time as its text).
    using AuditedValue = std::variant<std::int64_t, double, bool, std::string, EmployeeWages>;
    /// Throws domain::ValueError kNegativeSettingMessage for a negative value.
    SettingsBatch& set_int(std::string_view key, std::int64_t value);
    /// Throws domain::ValueError kNonFiniteSettingMessage or kNegativeSettingMessage.
    SettingsBatch& set_float(std::string_view key, double value);
    SettingsBatch& set_str(std::string_view key, std::string_view value);
    SettingsBatch& set_date(std::string_view key, const domain::LocalDate& value);
    SettingsBatch& set_time(std::string_view key, const domain::LocalTime& value);
    SettingsBatch& set_bool(std::string_view key, bool value);
    /// The cleaned map (normalize_employee_wages) under its catalogue key.
    SettingsBatch& set_employee_monthly_wages(const EmployeeWages& wages);
    /// "diurnal_start_time" and "nocturnal_start_time"; refuses as SettingsService::set_labor_time_boundaries does.
    SettingsBatch& set_labor_time_boundaries(const domain::LocalTime& diurnal_start,
                                             const domain::LocalTime& nocturnal_start);

    bool empty() const
    {
        return m_entries.empty();
    }

private:
    friend class SettingsService;
    struct Entry
    {
        std::string key;
        std::string text;
        AuditedValue audited_value;
    };
    SettingsBatch& add(std::string_view key, std::string text, AuditedValue audited_value);

    std::vector<Entry> m_entries;
};

/// The one way the program reads and writes `app_settings`: typed getters with the caller's fallback, setters that
/// write the text form and audit the change, the seeding of every default and the labour-rule derivations by date.
class SettingsService
{
public:
    static constexpr int MONTHLY_DIVISOR_FACTOR = 5;
    static constexpr const char* SETTINGS_MIGRATED_ACTION = "BUSINESS_SETTINGS_MIGRATED";
    static constexpr const char* SETTING_UPDATED_ACTION = "APP_SETTING_UPDATED";
    static constexpr const char* ENTITY_TYPE = "app_settings";
    static constexpr int CURRENT_SCHEMA_VERSION = 5;

    /// `backup_directory` empty means the folder "backups" in the configured data folder.
    SettingsService(persistence::SettingsRepository& repository,
                    AuditService& audit,
                    std::filesystem::path backup_directory = {});

    /// Every seeded key with its default text, in seeding order.
    std::vector<std::pair<std::string, std::string>> default_settings() const;

    /// Inserts the missing seeded keys (no per-key audit), then moves old business settings to the current
    /// vocabulary once.
    void bootstrap_defaults(std::optional<std::int64_t> actor_user_id = std::nullopt);

    std::int64_t get_int(std::string_view key, std::int64_t fallback) const;
    double get_float(std::string_view key, double fallback) const;
    std::string get_str(std::string_view key, std::string_view fallback) const;
    domain::LocalDate get_date(std::string_view key, const domain::LocalDate& fallback) const;
    domain::LocalTime get_time(std::string_view key, const domain::LocalTime& fallback) const;
    bool get_bool(std::string_view key, bool fallback = false) const;

    // The same reads with the catalogue's fallback.
    std::int64_t get_int(const domain::IntSetting& setting) const
    {
        return get_int(setting.key, setting.fallback);
    }
    double get_float(const domain::DecimalSetting& setting) const
    {
        return get_float(setting.key, setting.fallback);
    }
    std::string get_str(const domain::TextSetting& setting) const
    {
        return get_str(setting.key, setting.fallback);
    }
    domain::LocalDate get_date(const domain::DateSetting& setting) const
    {
        return get_date(setting.key, setting.fallback);
    }
    domain::LocalTime get_time(const domain::TimeSetting& setting) const
    {
        return get_time(setting.key, setting.fallback);
    }
    bool get_bool(const domain::FlagSetting& setting) const
    {
        return get_bool(setting.key, setting.fallback);
    }

    std::int64_t set_int(std::string_view key, std::int64_t value, std::optional<std::int64_t> actor_user_id);
    double set_float(std::string_view key, double value, std::optional<std::int64_t> actor_user_id);
    std::string set_str(std::string_view key, std::string_view value, std::optional<std::int64_t> actor_user_id);
    domain::LocalDate
    set_date(std::string_view key, const domain::LocalDate& value, std::optional<std::int64_t> actor_user_id);
    domain::LocalTime
    set_time(std::string_view key, const domain::LocalTime& value, std::optional<std::int64_t> actor_user_id);
    bool set_bool(std::string_view key, bool value, std::optional<std::int64_t> actor_user_id);

    /// Stores every value of `batch` with its APP_SETTING_UPDATED entry, all in one transaction: a failure of any
    /// leaves every key and the audit log as they were. Each single setter above is a batch of one.
    void write_all(const SettingsBatch& batch, std::optional<std::int64_t> actor_user_id);

    /// Every row in key order.
    std::vector<AppSettingRecord> list_settings() const;
    /// The stored texts of the keys starting with `prefix`, by key.
    std::map<std::string, std::string, std::less<>> texts_with_prefix(std::string_view prefix) const;

    int get_weekly_hours_limit(const domain::LocalDate& date) const;
    /// 1 to 7.
    int get_workdays_per_week() const;
    int get_monthly_hours_reference(const domain::LocalDate& date) const;
    std::int64_t get_daily_overtime_limit_minutes() const;
    std::int64_t get_weekly_overtime_limit_minutes() const;

    /// The stored map, cleaned as it is read: ids that are not integer text and wages that are not numbers (or text
    /// holding one) are left out; an unreadable map reads as empty.
    EmployeeWages get_employee_monthly_wages() const;
    /// Stores the cleaned map and gives it back.
    EmployeeWages set_employee_monthly_wages(const EmployeeWages& wages, std::optional<std::int64_t> actor_user_id);
    /// Pesos per hour, unrounded: the employee's own wage when the map has one, else the minimum wage, divided by
    /// the monthly hours reference of the date.
    double get_hourly_base_value(const domain::LocalDate& date, std::optional<std::int64_t> employee_id) const;

    double get_sunday_day_rate(const domain::LocalDate& date) const;
    SundayRates get_effective_sunday_rates(const domain::LocalDate& date) const;
    domain::LocalTime get_effective_nocturnal_start_time(const domain::LocalDate& date) const;
    /// Both times are checked before either is written.
    void set_labor_time_boundaries(const domain::LocalTime& diurnal_start,
                                   const domain::LocalTime& nocturnal_start,
                                   std::optional<std::int64_t> actor_user_id);

private:
    std::optional<std::string> stored_text(std::string_view key) const;
    void migrate_business_settings(std::optional<std::int64_t> actor_user_id);

    persistence::SettingsRepository& m_repository;
    AuditService& m_audit;
    std::filesystem::path m_backup_directory;
};

} // namespace velmora::application
