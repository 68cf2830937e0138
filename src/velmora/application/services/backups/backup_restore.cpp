#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "velmora/application/live_database_file.h"
#include "velmora/application/services/backups/backup_files.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/application/services/backups/backup_validation.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/atomic_json_store.h"
#include "velmora/persistence/database_backup.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/repositories/marking_search_rebuild.h"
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

// The copy or one of its sidecars, which the checks read with descriptors of their own, is the live database or a
// companion under some name.
bool reads_live_database(const std::filesystem::path& copy, const std::filesystem::path& live_database)
{
    return is_live_database_file(copy, live_database) || is_live_database_file(profiles_sidecar(copy), live_database) ||
           is_live_database_file(settings_sidecar(copy), live_database);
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

// The safety copy of the live database, taken into the safety folder while the file to restore is read and checked
// (the two read different files). Until it is moved into place it lies there under a hidden name, removed however
// the restore ends. Taken again when anything was committed meanwhile, so that what is moved into place is the live
// database as it stands right before the restore writes it, as when it was taken after the checks.
class SafetyCopyInFlight
{
public:
    using Copier = std::function<void(const std::filesystem::path&)>;

    SafetyCopyInFlight(const std::filesystem::path& database, const std::filesystem::path& folder, Copier copy)
        : m_copy(std::move(copy))
        , m_path(folder / (std::string(kSafetyCopyInFlightPrefix) + domain::to_hex(domain::random_bytes(8)) + ".db"))
    {
        // Its failures (a missing live database, a full disk) surface only after the checks, in the order they did.
        m_taken = std::async(std::launch::async, [this, database, folder] {
            std::error_code missing;
            m_made_folder = !std::filesystem::exists(folder, missing);
            support::create_private_directories(folder);
            m_in_use = std::make_unique<FolderInUse>(folder);
            try {
                m_watch = std::make_unique<persistence::CommitWatch>(database);
            } catch (const persistence::DatabaseError&) {
                // Unwatched, the copy is taken again at the end; a missing file gets the copy's own refusal there.
            }
            m_copy(m_path);
        });
    }
    ~SafetyCopyInFlight()
    {
        if (m_taken.valid()) {
            m_taken.wait();
        }
        persistence::remove_database_files(m_path);
        m_in_use.reset();
        // A refused restore leaves no safety folder behind; remove() leaves one that is not empty.
        if (m_made_folder && !m_moved) {
            std::error_code ignored;
            std::filesystem::remove(m_path.parent_path(), ignored);
        }
    }
    SafetyCopyInFlight(const SafetyCopyInFlight&) = delete;
    SafetyCopyInFlight& operator=(const SafetyCopyInFlight&) = delete;

    void move_to(const std::filesystem::path& target)
    {
        m_taken.get();
        if (!m_watch || m_watch->committed_since()) {
            m_copy(m_path);
        }
        persistence::replace_path_with_retries(m_path, target, true);
        m_moved = true;
    }

private:
    Copier m_copy;
    std::filesystem::path m_path;
    std::unique_ptr<persistence::CommitWatch> m_watch;
    // Keeps another start from taking the copy in flight for a killed restore's.
    std::unique_ptr<FolderInUse> m_in_use;
    bool m_made_folder = false;
    bool m_moved = false;
    std::future<void> m_taken;
};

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
    restore_validated_copy(source, actor_user_id, scratch.path());
}

void BackupService::restore_validated_copy(const std::filesystem::path& source,
                                           std::optional<std::int64_t> actor_user_id,
                                           const std::filesystem::path& scratch,
                                           const std::function<void()>& unpack)
{
    const bool unpacked_here = static_cast<bool>(unpack);
    if (!unpacked_here) {
        require_backup_sidecars(source);
        if (reads_live_database(source, m_database_path)) {
            throw domain::ValueError(kBackupIsLiveDatabaseMessage);
        }
    }
    // The program's own schema, which the copy's is compared with at the end of the checks, is built meanwhile.
    auto program_schema = std::async(std::launch::async, [&scratch] { return persistence::program_schema(scratch); });
    const std::filesystem::path safety_folder = m_database_path.parent_path() / RESTORE_SAFETY_FOLDER;
    SafetyCopyInFlight safety(
        m_database_path, safety_folder, [this](const std::filesystem::path& target) { copy_live_database(target); });
    if (unpacked_here) {
        unpack();
        require_backup_sidecars(source);
        if (reads_live_database(source, m_database_path)) {
            throw domain::ValueError(kBackupIsLiveDatabaseMessage);
        }
    }
    // The file is read once: checked and staged as a copy in this restore's scratch folder (a bundle's database was
    // unpacked there already), which nothing else writes, so what passes the checks is what gets written.
    const StagedDatabase staged(unpacked_here ? source : copied_for_restore(source, scratch));
    validate_backup_contents(staged.path(), source, persistence::PageCheck::FULL, persistence::CopyPlace::OWN_SCRATCH);
    // Brought to the current schema beside the live database first, so a copy that cannot be fails before anything is
    // written.
    persistence::stage_copy_for_restore(staged.path(), m_database_path);
    // The search index only mirrors the markings, and no check of it finds every tampering: the copy's goes, and
    // the restored file's is built again from its markings once it is in place (searches read the markings
    // meanwhile), so no search misses a restored marking and the insert trigger works on the live file.
    persistence::reset_marking_search_of_copy(staged.path());
    require_program_schema(staged.path(), program_schema.get());

    write_plain_backup(safety_folder,
                       false,
                       actor_user_id,
                       "PRE_RESTORE_SAFETY_BACKUP",
                       [&safety](const std::filesystem::path& target) { safety.move_to(target); });

    // Pages are written into the open database rather than replacing its file, so connections held elsewhere (the
    // kiosk worker, this process's pool) read the restored data instead of a deleted file.
    persistence::write_into_live_database(staged.path(), m_database);

    persistence::save_text_atomically(
        profiles_snapshot(), support::read_file_bytes(profiles_sidecar(source)), persistence::FileAccess::OWNER_ONLY);
    // Wages and recovery identities: owner-only, as the settings repository writes it.
    persistence::save_text_atomically(
        settings_snapshot(), support::read_file_bytes(settings_sidecar(source)), persistence::FileAccess::OWNER_ONLY);
    m_database.create_schema();

    domain::Json details = domain::Json::object();
    details["source_path"] = source.string();
    details["restored_at"] = domain::format_iso_seconds(now());
    m_audit.log(actor_user_id, "DATABASE_RESTORED", ENTITY_TYPE, std::nullopt, details);
    // The restored index is empty: built again in the background (or at the next start, should this process end
    // first, or a step above fail).
    persistence::request_marking_search_rebuilds();
}

} // namespace velmora::application
