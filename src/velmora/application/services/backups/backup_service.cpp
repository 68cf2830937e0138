/*
 * Decides when a backup is due, writes plain copies of the database with its two JSON snapshots,
 * and keeps the related settings and slot markers. Manual and scheduled backups both go to the
 * encrypted path when the environment holds a password, and otherwise end in the longer
 * write_plain_backup overload, which copies, prunes, records the success and logs it in that
 * order. The settings store is the memory between runs: a scheduled run compares the due slot with
 * the stored marker and moves the marker on after the backup has succeeded.
 */
#include "velmora/application/services/backups/backup_service.h"

#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/backups/backup_files.h"
#include "velmora/application/services/backups/backup_schedule.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/config/app_settings.h"
#include "velmora/domain/json.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/persistence/atomic_json_store.h"
#include "velmora/persistence/database_backup.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/repositories/settings_repository.h"
#include "velmora/persistence/repositories/user_repository.h"
#include "velmora/support/atomic_file.h"

namespace velmora::application {

namespace {

constexpr const char* kManageSettingsPermission = "manage_backup_settings";
constexpr const char* kExecutePermission = "execute_backups";

// data() hands over a bare pointer without a length, so these constants rely on the catalogue's
// keys being null-terminated, as string literals are.
constexpr const char* kEnabledKey = domain::kSettings.backup_auto_enabled.key.data();
constexpr const char* kScheduleTimeKey = domain::kSettings.backup_schedule_time.key.data();
constexpr const char* kIntervalKey = domain::kSettings.backup_interval_minutes.key.data();
constexpr const char* kDirectoryKey = domain::kSettings.backup_directory.key.data();
constexpr const char* kOverwriteKey = domain::kSettings.backup_overwrite.key.data();
constexpr const char* kSlotMarkerKey = domain::kSettings.backup_last_slot_marker.key.data();
constexpr const char* kSlotDateKey = domain::kSettings.backup_last_slot_date.key.data();
constexpr const char* kLastSuccessKey = domain::kSettings.backup_last_success_at.key.data();
constexpr const char* kLastPathKey = domain::kSettings.backup_last_path.key.data();

// A snapshot that exists is copied owner-only: the profiles hold password hashes.
void copy_snapshot(const std::filesystem::path& snapshot, const std::filesystem::path& sidecar)
{
    std::error_code error;
    // With the error code, a missing or unreachable snapshot gives false instead of throwing, and
    // the backup goes on without that sidecar. require_backup_sidecars later refuses a copy that
    // lacks one.
    if (!std::filesystem::is_regular_file(snapshot, error)) {
        return;
    }
    persistence::save_text_atomically(sidecar, support::read_file_bytes(snapshot), persistence::FileAccess::OWNER_ONLY);
}

} // namespace

std::optional<std::string> backup_password_from_environment()
{
    const char* value = std::getenv(BackupService::PASSWORD_VARIABLE);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    // Copied into an owned string at once, since a later change to the environment may invalidate
    // the pointer from getenv.
    return std::string(value);
}

BackupService::BackupService(SettingsService& settings,
                             AuditService& audit,
                             persistence::DatabaseRuntime& database,
                             BackupServiceOptions options)
    : m_settings(settings)
    , m_audit(audit)
    , m_database(database)
    , m_clock(options.clock ? std::move(options.clock) : support::active_clock())
    , m_database_path(options.database_path.empty() ? database.database_path() : std::move(options.database_path))
    , m_base_dir(std::move(options.base_dir))
    , m_default_directory(std::move(options.default_directory))
    , m_scratch_dir(std::move(options.scratch_dir))
    , m_auth(options.auth)
{
    // The fallbacks have to be settled first: the cleanups below work on these folders, and
    // get_settings resolves the stored directory against m_base_dir and falls back to
    // m_default_directory.
    if (m_base_dir.empty()) {
        m_base_dir = config::settings().base_dir;
    }
    if (m_default_directory.empty()) {
        m_default_directory = config::settings().data_dir / "backups";
    }
    if (m_scratch_dir.empty()) {
        m_scratch_dir = config::settings().data_dir / kScratchFolderName;
    }
    // Made absolute once, so a later change of the working directory does not move the database,
    // its snapshots or the safety folder derived from its parent.
    m_database_path = std::filesystem::absolute(m_database_path);
    // Before any backup or restore of this process can use the folder.
    remove_stale_scratch(m_scratch_dir);
    remove_stale_staged_copies(m_database_path);
    m_default_directory = std::filesystem::absolute(m_default_directory).lexically_normal();
    // What a killed backup or restore left where this program writes them: full-size hidden files otherwise kept
    // for ever, since the pruning counts only finished copies.
    remove_stale_backup_temporaries(m_database_path.parent_path() / RESTORE_SAFETY_FOLDER);
    remove_stale_backup_temporaries(m_default_directory);
    try {
        // Paths compare by their text, not by the file they lead to, which is why the default
        // folder was normalized above. With no directory stored, get_settings returns that same
        // default and the second sweep is skipped.
        if (const std::filesystem::path configured = get_settings().directory; configured != m_default_directory) {
            remove_stale_backup_temporaries(configured);
        }
    } catch (const std::exception&) {
        // Unreadable settings: that folder is cleaned before the next backup written into it.
    }
}

// A refusal leaves as an exception, so callers put this first, before they touch settings, folders
// or the password.
void BackupService::require_permission(std::optional<std::int64_t> actor_user_id, std::string_view permission) const
{
    if (m_auth != nullptr) {
        m_auth->require_permission(actor_user_id, permission);
    }
}

domain::LocalDateTime BackupService::now() const
{
    return m_clock->local_now();
}

// Both snapshots are looked up beside m_database_path, so a database path given in the options
// moves them along with it.
std::filesystem::path BackupService::profiles_snapshot() const
{
    return m_database_path.parent_path() / persistence::UserRepository::FILE_NAME;
}

std::filesystem::path BackupService::settings_snapshot() const
{
    return m_database_path.parent_path() / persistence::SettingsRepository::FILE_NAME;
}

std::filesystem::path BackupService::backup_folder(const std::optional<std::filesystem::path>& directory) const
{
    // A given folder is resolved here; the stored one comes out of get_settings already resolved.
    // Either way it is created before the path is returned.
    const std::filesystem::path folder =
        directory ? resolve_backup_folder(*directory, m_base_dir) : get_settings().directory;
    support::create_private_directories(folder);
    return folder;
}

BackupSettings BackupService::get_settings() const
{
    BackupSettings settings;
    settings.enabled = m_settings.get_bool(domain::kSettings.backup_auto_enabled);
    // Two fallbacks apply: the catalogue's seed text stands in for an absent value, and text that
    // cannot be read as a time becomes 23:00.
    settings.schedule_time = read_backup_schedule_time(
        m_settings.get_str(kScheduleTimeKey, domain::seed_text(domain::kSettings.backup_schedule_time)));
    // Normalized on reading as well as on saving, so a stored 45 still comes out as 60 and the
    // range promised by BackupSettings holds.
    settings.interval_minutes =
        normalize_backup_interval(m_settings.get_int(domain::kSettings.backup_interval_minutes));
    const std::string directory = m_settings.get_str(domain::kSettings.backup_directory);
    settings.directory = directory.empty() ? m_default_directory : resolve_backup_folder(directory, m_base_dir);
    settings.overwrite = m_settings.get_bool(domain::kSettings.backup_overwrite);
    return settings;
}

BackupSettings BackupService::save_settings(bool enabled,
                                            const domain::LocalTime& schedule_time,
                                            std::optional<int> interval_minutes,
                                            const std::string& directory,
                                            bool overwrite,
                                            std::optional<std::int64_t> actor_user_id)
{
    require_permission(actor_user_id, kManageSettingsPermission);
    const std::filesystem::path folder = resolve_backup_folder(directory, m_base_dir);
    // The folder is created before the settings are written: if that throws, the stored values
    // stay as they were.
    support::create_private_directories(folder);
    // Null and 0 alone keep the stored interval. A negative number goes through the normalization
    // and becomes 30.
    const int interval = interval_minutes && *interval_minutes != 0 ? normalize_backup_interval(*interval_minutes)
                                                                    : get_settings().interval_minutes;
    // The directory is stored as resolved, not as typed, so a relative entry stays tied to the
    // base folder in force when it was saved.
    m_settings.write_all(SettingsBatch()
                             .set_bool(kEnabledKey, enabled)
                             .set_time(kScheduleTimeKey, domain::LocalTime{schedule_time.hour, schedule_time.minute})
                             .set_int(kIntervalKey, interval)
                             .set_str(kDirectoryKey, folder.string())
                             .set_bool(kOverwriteKey, overwrite),
                         actor_user_id);
    // Read back from the store, so the caller gets the values as later backups will see them.
    return get_settings();
}

std::optional<std::filesystem::path>
BackupService::run_scheduled_backup_if_due(std::optional<std::int64_t> actor_user_id)
{
    const BackupSettings settings = get_settings();
    if (!settings.enabled) {
        return std::nullopt;
    }
    // Slots missed while nothing was checking are not made up one by one: the latest one stands
    // for them all. With a daily 23:00 schedule, a marker of Sunday 23:00 and a check on Wednesday
    // at 08:00, one backup is made, for Tuesday 23:00.
    const domain::LocalDateTime slot = latest_due_backup_slot(now(), settings.schedule_time, settings.interval_minutes);
    const auto done = last_completed_backup_slot(m_settings.get_str(domain::kSettings.backup_last_slot_marker),
                                                 m_settings.get_str(domain::kSettings.backup_last_slot_date),
                                                 settings.schedule_time);
    // Not a test for equality: changing the schedule can leave the marker ahead of the slot. After
    // an hourly backup marked 10:00 today, a switch to 1440 minutes at 23:00 makes yesterday 23:00
    // the due slot, which counts as done.
    if (done && *done >= slot) {
        return std::nullopt;
    }
    std::filesystem::path path;
    if (const auto password = backup_password_from_environment()) {
        path = write_encrypted_backup(*password, settings.directory, actor_user_id, "AUTO_SCHEDULED_ENCRYPTED_BACKUP");
    } else {
        // Taken before the folder is created and held to the end of this block, so a restore
        // cannot start while the copy is being written. The markers are written after it is
        // released.
        const auto scope = m_activity.begin_backup();
        path = write_plain_backup(
            backup_folder(settings.directory), settings.overwrite, actor_user_id, "AUTO_SCHEDULED_BACKUP");
    }
    // Only now: a failed backup leaves the slot due, so the next check tries it again.
    write_slot_markers(slot, actor_user_id);
    return path;
}

std::filesystem::path BackupService::create_backup(const std::optional<std::filesystem::path>& directory,
                                                   std::optional<bool> overwrite,
                                                   std::optional<std::int64_t> actor_user_id,
                                                   std::string_view reason)
{
    require_permission(actor_user_id, kExecutePermission);
    if (const auto password = backup_password_from_environment()) {
        return write_encrypted_backup(*password, directory, actor_user_id, std::string(reason) + "_ENCRYPTED");
    }
    const auto scope = m_activity.begin_backup();
    // The optional is tested for presence, not for its value, so an explicit false wins over a
    // stored true.
    const bool overwrite_mode = overwrite ? *overwrite : get_settings().overwrite;
    return write_plain_backup(backup_folder(directory), overwrite_mode, actor_user_id, reason);
}

// The next scheduled check then finds nothing to do until a new slot begins: with hourly slots, a
// call at 10:20 marks 10:00 and the next backup falls due at 11:00.
void BackupService::mark_current_slot_completed(std::optional<std::int64_t> actor_user_id)
{
    const BackupSettings settings = get_settings();
    write_slot_markers(latest_due_backup_slot(now(), settings.schedule_time, settings.interval_minutes), actor_user_id);
}

// last_completed_backup_slot reads the full marker first and uses the date when that cannot be
// parsed. Writing both in one batch keeps them on the same slot.
void BackupService::write_slot_markers(const domain::LocalDateTime& slot, std::optional<std::int64_t> actor_user_id)
{
    m_settings.write_all(SettingsBatch()
                             .set_str(kSlotMarkerKey, format_backup_slot(slot))
                             .set_str(kSlotDateKey, domain::format_date(slot.date)),
                         actor_user_id);
}

// The clock is read here, after the copy, so the stored time is that of completion, while the
// audit entry carries the start.
void BackupService::record_success(const std::filesystem::path& target, std::optional<std::int64_t> actor_user_id)
{
    m_settings.write_all(SettingsBatch()
                             .set_str(kLastSuccessKey, domain::format_iso_seconds(now()))
                             .set_str(kLastPathKey, target.string()),
                         actor_user_id);
}

void BackupService::wait_for_restore_checkpoint()
{
    m_database.wait_for_checkpoint();
}

void BackupService::copy_live_database(const std::filesystem::path& target)
{
    // equivalent compares the files themselves, so two spellings of one path count as the same
    // database. On an error it returns false and the copy takes the online branch.
    std::error_code error;
    // The runtime's write lock guards its own file only.
    if (std::filesystem::equivalent(m_database_path, m_database.database_path(), error)) {
        persistence::copy_live_database(m_database, target);
    } else {
        persistence::copy_database_online(m_database_path, target);
    }
}

std::filesystem::path BackupService::write_plain_backup(const std::filesystem::path& folder,
                                                        bool overwrite,
                                                        std::optional<std::int64_t> actor_user_id,
                                                        std::string_view reason)
{
    // The lambda's captured this stays valid because place_copy is called before the other
    // overload returns.
    return write_plain_backup(
        folder, overwrite, actor_user_id, reason, [this](const std::filesystem::path& target) {
            copy_live_database(target);
        });
}

std::filesystem::path
BackupService::write_plain_backup(const std::filesystem::path& folder,
                                  bool overwrite,
                                  std::optional<std::int64_t> actor_user_id,
                                  std::string_view reason,
                                  const std::function<void(const std::filesystem::path&)>& place_copy)
{
    support::create_private_directories(folder);
    // Has to come before place_copy, so that the sweep cannot meet temporaries of the backup about
    // to be written.
    remove_stale_backup_temporaries(folder);
    // One clock reading serves both the target's path and the audit timestamp, so the two agree
    // however long the copy takes.
    const domain::LocalDateTime started = now();
    const std::filesystem::path target = plain_backup_target(folder, started, overwrite);
    {
        // The guard spans the database copy and both sidecars and ends before the folder is
        // pruned.
        const FolderInUse in_use(folder);
        place_copy(target);
        copy_snapshot(profiles_snapshot(), profiles_sidecar(target));
        copy_snapshot(settings_snapshot(), settings_sidecar(target));
    }
    // Older copies are pruned once the new set is in place. If place_copy or a sidecar throws,
    // neither the pruning nor the success record is reached, so a failed backup costs no earlier
    // one.
    prune_plain_backups(folder);
    record_success(target, actor_user_id);

    domain::Json details = domain::Json::object();
    details["target_path"] = target.string();
    details["overwrite"] = overwrite;
    details["timestamp"] = domain::format_iso_seconds(started);
    m_audit.log(actor_user_id, reason, ENTITY_TYPE, std::nullopt, details);
    return target;
}

} // namespace velmora::application
