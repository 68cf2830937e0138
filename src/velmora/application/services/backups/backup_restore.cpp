#include <string>
#include <system_error>

#include "velmora/application/services/backups/backup_files.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/application/services/backups/backup_validation.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/atomic_json_store.h"
#include "velmora/persistence/database_backup.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/support/atomic_file.h"

namespace velmora::application {

namespace {

constexpr const char* kRestorePermission = "restore_backups";

// Removes the staged copy however the restore ends.
class StagedDatabase
{
public:
    explicit StagedDatabase(std::filesystem::path path)
        : m_path(std::move(path))
    {}
    ~StagedDatabase()
    {
        persistence::remove_database_files(m_path);
    }
    StagedDatabase(const StagedDatabase&) = delete;
    StagedDatabase& operator=(const StagedDatabase&) = delete;

    const std::filesystem::path& path() const
    {
        return m_path;
    }

private:
    std::filesystem::path m_path;
};

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

// A file the online backup cannot read gets the refusal the checks give it read where it lies.
std::filesystem::path copied_for_restore(const std::filesystem::path& source, const std::filesystem::path& scratch)
{
    try {
        return persistence::copy_into_scratch(source, scratch);
    } catch (const persistence::DatabaseError&) {
        validate_backup_contents(source, source, persistence::PageCheck::FULL, persistence::CopyPlace::OUTSIDE);
        throw;
    }
}

} // namespace

void BackupService::restore_from_backup(const std::filesystem::path& backup_path,
                                        std::optional<std::int64_t> actor_user_id)
{
    require_permission(actor_user_id, kRestorePermission);
    const std::filesystem::path source = resolve_user_path(backup_path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error)) {
        throw domain::ValueError(kBackupMissingMessage);
    }
    const auto scope = m_activity.begin_restore();
    const ScratchFolder scratch(m_scratch_dir, "attendance-restore-");
    restore_validated_copy(source, actor_user_id, scratch.path(), false);
}

void BackupService::restore_validated_copy(const std::filesystem::path& source,
                                           std::optional<std::int64_t> actor_user_id,
                                           const std::filesystem::path& scratch,
                                           bool unpacked_here)
{
    require_backup_sidecars(source);
    if (same_file(source, m_database_path)) {
        throw domain::ValueError(kBackupIsLiveDatabaseMessage);
    }
    // The file is read once: checked and staged as a copy in this restore's scratch folder (a bundle's database was
    // unpacked there already), which nothing else writes, so what passes the checks is what gets written.
    const StagedDatabase staged(unpacked_here ? source : copied_for_restore(source, scratch));
    validate_backup_contents(
        staged.path(), source, persistence::PageCheck::FULL, persistence::CopyPlace::OWN_SCRATCH);
    // Brought to the current schema beside the live database first, so a copy that cannot be fails before anything is
    // written.
    persistence::stage_copy_for_restore(staged.path(), m_database_path);
    require_program_schema(staged.path(), scratch);

    write_plain_backup(
        m_database_path.parent_path() / RESTORE_SAFETY_FOLDER, false, actor_user_id, "PRE_RESTORE_SAFETY_BACKUP");

    // Pages are written into the open database rather than replacing its file, so connections held elsewhere (the
    // kiosk worker, this process's pool) read the restored data instead of a deleted file.
    persistence::write_into_live_database(staged.path(), m_database);
    persistence::save_text_atomically(
        profiles_snapshot(), support::read_file_bytes(profiles_sidecar(source)), persistence::FileAccess::OWNER_ONLY);
    persistence::save_text_atomically(settings_snapshot(), support::read_file_bytes(settings_sidecar(source)));
    m_database.create_schema();

    domain::Json details = domain::Json::object();
    details["source_path"] = source.string();
    details["restored_at"] = domain::format_iso_seconds(now());
    m_audit.log(actor_user_id, "DATABASE_RESTORED", ENTITY_TYPE, std::nullopt, details);
}

} // namespace velmora::application
