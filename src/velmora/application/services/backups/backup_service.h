#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/application/services/backups/backup_activity.h"
#include "velmora/domain/date_time.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class DatabaseRuntime;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;
class AuthService;
class SettingsService;

inline constexpr const char* kBackupMissingMessage = "La copia seleccionada no existe.";
inline constexpr const char* kBackupIsLiveDatabaseMessage = "La copia seleccionada ya es la base de datos activa.";
inline constexpr const char* kBundleMissingMessage = "La copia cifrada seleccionada no existe";
inline constexpr const char* kBundleContentInvalidMessage = "El contenido de la copia cifrada es invalido";
inline constexpr const char* kBundleArchiveUnreadableMessage = "La copia cifrada no contiene un archivo valido";

/// The backup settings as stored, with their fallbacks applied.
struct BackupSettings
{
    bool enabled = false;
    domain::LocalTime schedule_time{23, 0};
    /// 30 to 1440, a multiple of 30.
    int interval_minutes = 1440;
    /// Absolute.
    std::filesystem::path directory;
    bool overwrite = false;

    bool operator==(const BackupSettings&) const = default;
};

struct BackupServiceOptions
{
    /// Business time for names, slots and audit details; the active clock when null.
    std::shared_ptr<const support::Clock> clock;
    /// The live database file; the runtime's file when empty.
    std::filesystem::path database_path;
    /// Relative backup folders are taken under it; the configured base folder when empty.
    std::filesystem::path base_dir;
    /// The folder used when none is stored; "backups" in the configured data folder when empty.
    std::filesystem::path default_directory;
    /// Where encrypted backups and restores do their plaintext work; kScratchFolderName in the configured data folder
    /// when empty. What a killed operation left there is removed when the service is built.
    std::filesystem::path scratch_dir;
    /// Checks the permissions; without it no operation checks any.
    AuthService* auth = nullptr;
};

/// Copies of the installation's data (the database with the user and settings snapshots beside it) and their
/// restore: the backup settings, the schedule, plain copies with two JSON sidecars, encrypted bundles and the
/// restore of either after validation and a safety copy. Refusals are domain::ValueError with their Spanish message,
/// a missing permission domain::PermissionError (checked before anything else). Backups and restores run on
/// background jobs; a restore refuses to start while a backup runs and the other way round. Thread-safe.
class BackupService
{
public:
    static constexpr const char* ENTITY_TYPE = "database_backup";
    static constexpr const char* PASSWORD_VARIABLE = "ATTENDANCE_BACKUP_PASSWORD";
    static constexpr const char* RESTORE_SAFETY_FOLDER = "restore_safety";

    BackupService(SettingsService& settings,
                  AuditService& audit,
                  persistence::DatabaseRuntime& database,
                  BackupServiceOptions options = {});

    BackupSettings get_settings() const;
    /// Needs manage_backup_settings. Creates the folder; `interval_minutes` null or 0 keeps the current interval.
    /// The five values are written (and audited) through the settings service in one transaction.
    BackupSettings save_settings(bool enabled,
                                 const domain::LocalTime& schedule_time,
                                 std::optional<int> interval_minutes,
                                 const std::string& directory,
                                 bool overwrite,
                                 std::optional<std::int64_t> actor_user_id);

    /// Makes the backup of the latest due slot when the schedule is on and that slot is not done yet, then marks it;
    /// a failed backup leaves the slot due. Encrypted when the backup password is set. Checks no permission.
    std::optional<std::filesystem::path> run_scheduled_backup_if_due(std::optional<std::int64_t> actor_user_id);
    /// Needs execute_backups. An encrypted bundle (reason + "_ENCRYPTED", overwrite ignored) when the backup password
    /// is set, else a plain copy. Null folder or overwrite take the configured ones.
    std::filesystem::path create_backup(const std::optional<std::filesystem::path>& directory,
                                        std::optional<bool> overwrite,
                                        std::optional<std::int64_t> actor_user_id,
                                        std::string_view reason = "MANUAL_BACKUP");
    /// Marks the latest due slot of now as done, whether or not the schedule is on.
    void mark_current_slot_completed(std::optional<std::int64_t> actor_user_id);
    /// Needs restore_backups. Validates the copy, makes a safety copy in "restore_safety" beside the database, then
    /// writes the copy (migrated to the current schema, its markings search index pending a rebuild) into the live
    /// database and its sidecars over the snapshots, and starts the index's rebuild in the background.
    void restore_from_backup(const std::filesystem::path& backup_path, std::optional<std::int64_t> actor_user_id);

    /// Needs execute_backups. Returns the bundle's path.
    std::filesystem::path create_encrypted_backup(std::string_view password,
                                                  const std::optional<std::filesystem::path>& directory,
                                                  std::optional<std::int64_t> actor_user_id,
                                                  std::string_view reason = "MANUAL_ENCRYPTED_BACKUP");
    /// Needs restore_backups. Every refusal comes before the live data is touched.
    void restore_from_encrypted_backup(const std::filesystem::path& backup_path,
                                       std::string_view password,
                                       std::optional<std::int64_t> actor_user_id);
    /// A restore returns once the restored database is committed and synced; copying it from the log into the
    /// database file goes on in the background (the next backup waits for it). Returns once that copy has ended.
    void wait_for_restore_checkpoint();

private:
    void require_permission(std::optional<std::int64_t> actor_user_id, std::string_view permission) const;
    std::filesystem::path backup_folder(const std::optional<std::filesystem::path>& directory) const;
    std::filesystem::path profiles_snapshot() const;
    std::filesystem::path settings_snapshot() const;
    domain::LocalDateTime now() const;
    void record_success(const std::filesystem::path& target, std::optional<std::int64_t> actor_user_id);
    void write_slot_markers(const domain::LocalDateTime& slot, std::optional<std::int64_t> actor_user_id);

    /// A copy of the live database at `target` (see persistence::copy_live_database).
    void copy_live_database(const std::filesystem::path& target);
    std::filesystem::path write_plain_backup(const std::filesystem::path& folder,
                                             bool overwrite,
                                             std::optional<std::int64_t> actor_user_id,
                                             std::string_view reason);
    /// The same with the database file put at the backup's path by `place_copy` (given that path).
    std::filesystem::path write_plain_backup(const std::filesystem::path& folder,
                                             bool overwrite,
                                             std::optional<std::int64_t> actor_user_id,
                                             std::string_view reason,
                                             const std::function<void(const std::filesystem::path&)>& place_copy);
    std::filesystem::path write_encrypted_backup(std::string_view password,
                                                 const std::optional<std::filesystem::path>& directory,
                                                 std::optional<std::int64_t> actor_user_id,
                                                 std::string_view reason);
    /// The restore of an existing copy after the permission check, inside the caller's activity scope.
    /// The staged copy is made in `scratch`. Without `unpack`, `source` is one of the user's files; with it, `unpack`
    /// puts `source` into this program's own scratch folder first (while the safety copy is taken).
    void restore_validated_copy(const std::filesystem::path& source,
                                std::optional<std::int64_t> actor_user_id,
                                const std::filesystem::path& scratch,
                                const std::function<void()>& unpack = {});

    SettingsService& m_settings;
    AuditService& m_audit;
    persistence::DatabaseRuntime& m_database;
    std::shared_ptr<const support::Clock> m_clock;
    std::filesystem::path m_database_path;
    std::filesystem::path m_base_dir;
    std::filesystem::path m_default_directory;
    std::filesystem::path m_scratch_dir;
    AuthService* m_auth = nullptr;
    BackupActivity m_activity;
};

/// The backup password from ATTENDANCE_BACKUP_PASSWORD, untrimmed; none when unset or empty.
std::optional<std::string> backup_password_from_environment();

} // namespace velmora::application
