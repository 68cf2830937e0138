#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/persistence/session.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {

using domain::AppSettingRecord;

/// The program settings. In database mode (a session factory given) the table `app_settings` is the truth and
/// every successful write rewrites the snapshot "program_settings.json" of the whole table; at construction an
/// empty table is seeded from an existing snapshot. Without a session factory the repository works on the file
/// alone. A corrupt snapshot that must be read throws JsonStoreCorruptionError naming the file.
class SettingsRepository
{
public:
    static constexpr const char* FILE_NAME = "program_settings.json";

    /// `storage_dir` empty means the configured data folder; a null `clock` means the computer's clock.
    explicit SettingsRepository(SessionFactory session_factory,
                                std::filesystem::path storage_dir = {},
                                std::shared_ptr<const support::Clock> clock = nullptr);

    const std::filesystem::path& file_path() const
    {
        return m_file_path;
    }

    /// None when the trimmed key is empty or unknown.
    std::optional<AppSettingRecord> get(std::string_view key) const;
    /// Inserts or replaces the setting of the trimmed key, stamped with the current local time. Throws
    /// domain::ValueError "La llave de configuracion es obligatoria" for a blank key.
    AppSettingRecord
    set(std::string_view key, std::string_view value, std::optional<std::int64_t> updated_by = std::nullopt) const;
    /// Called inside the write of set_many with its session (none in file-only mode, where it runs once the file
    /// is written) and the records as stored.
    using AlsoInTransaction = std::function<void(Session* session, const std::vector<AppSettingRecord>& stored)>;
    /// Inserts or replaces every pair under its trimmed key, in the given order and with one time stamp, in one
    /// write transaction in which `also` then runs: a failure of any write, or of `also`, stores nothing. Throws
    /// domain::ValueError "La llave de configuracion es obligatoria" for a blank key before anything is written.
    std::vector<AppSettingRecord> set_many(const std::vector<std::pair<std::string, std::string>>& values,
                                           std::optional<std::int64_t> updated_by = std::nullopt,
                                           const AlsoInTransaction& also = {}) const;
    /// Inserts, in the given order, the pairs whose trimmed key is not blank and not stored yet; returns what it
    /// created. Existing values never change; the snapshot is rewritten only when something was created.
    std::vector<AppSettingRecord> set_many_missing(const std::vector<std::pair<std::string, std::string>>& values,
                                                   std::optional<std::int64_t> updated_by = std::nullopt) const;
    /// Every setting in ascending key order.
    std::vector<AppSettingRecord> list_all() const;
    /// The settings whose key starts with `prefix`, in ascending key order; one read for a family of keys.
    std::vector<AppSettingRecord> list_with_prefix(std::string_view prefix) const;

private:
    bool file_only() const
    {
        return !static_cast<bool>(m_session_factory);
    }
    void start_with_database() const;
    void export_snapshot() const;
    /// The members of "settings" in file order (file-only mode).
    domain::Json read_file_settings() const;
    void write_file_settings(const domain::Json& settings) const;

    SessionFactory m_session_factory;
    std::shared_ptr<const support::Clock> m_clock;
    std::filesystem::path m_storage_dir;
    std::filesystem::path m_file_path;
    mutable std::recursive_mutex m_lock;
};

} // namespace velmora::persistence
