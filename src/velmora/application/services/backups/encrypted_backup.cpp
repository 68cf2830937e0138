#include <algorithm>
#include <exception>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "velmora/application/live_database_file.h"
#include "velmora/application/services/backups/backup_files.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/application/services/backups/backup_validation.h"
#include "velmora/application/services/backups/encrypted_bundle.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/atomic_json_store.h"
#include "velmora/persistence/database_backup.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/zip_archive.h"

namespace velmora::application {

namespace {

constexpr const char* kExecutePermission = "execute_backups";
constexpr const char* kRestorePermission = "restore_backups";

// The members of the inner archive, in the order they are written.
constexpr const char* kDatabaseMember = "database.db";
constexpr const char* kProfilesMember = "database.profiles.json";
constexpr const char* kSettingsMember = "database.settings.json";
constexpr const char* kArchiveName = "bundle.zip";

// Enough for the three members with room to tell "wrong members" from "no archive".
constexpr std::uint32_t kMaxArchiveEntries = 64;

void copy_if_present(const std::filesystem::path& source, const std::filesystem::path& target)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(source, error)) {
        persistence::copy_file_atomically(source, target);
    }
}

// Opens the archive, checks it holds exactly the three members and extracts them into `folder` under their own
// (fixed, known) names.
void extract_members(const std::filesystem::path& archive, const std::filesystem::path& folder)
{
    std::vector<std::string> expected = {kDatabaseMember, kProfilesMember, kSettingsMember};
    std::sort(expected.begin(), expected.end());
    try {
        support::ZipLimits limits;
        limits.max_entries = kMaxArchiveEntries;
        support::ZipReader reader(archive, limits);
        std::vector<std::string> names;
        for (const auto& entry : reader.entries()) {
            names.push_back(entry.name);
        }
        std::sort(names.begin(), names.end());
        if (names != expected) {
            throw domain::ValueError(kBundleContentInvalidMessage);
        }
        for (const auto& entry : reader.entries()) {
            reader.extract_to(entry, folder / entry.name);
        }
    } catch (const support::ZipArchiveError&) {
        throw domain::ValueError(kBundleArchiveUnreadableMessage);
    }
}

} // namespace

std::filesystem::path BackupService::create_encrypted_backup(std::string_view password,
                                                             const std::optional<std::filesystem::path>& directory,
                                                             std::optional<std::int64_t> actor_user_id,
                                                             std::string_view reason)
{
    require_permission(actor_user_id, kExecutePermission);
    return write_encrypted_backup(password, directory, actor_user_id, reason);
}

std::filesystem::path BackupService::write_encrypted_backup(std::string_view password,
                                                            const std::optional<std::filesystem::path>& directory,
                                                            std::optional<std::int64_t> actor_user_id,
                                                            std::string_view reason)
{
    check_backup_password(password);
    const auto scope = m_activity.begin_backup();
    const std::filesystem::path folder = backup_folder(directory);
    remove_stale_backup_temporaries(folder);
    const std::filesystem::path target = first_free_backup_name(folder, now(), kBundleExtension);
    // scrypt's fixed cost is paid while the copy is taken.
    auto bundle_key = std::async(std::launch::async, [key_password = std::string(password)] {
        return new_bundle_key(key_password);
    });
    {
        const ScratchFolder scratch(m_scratch_dir, "attendance-backup-");
        const std::filesystem::path database = scratch.path() / kDatabaseMember;
        copy_live_database(database);
        copy_if_present(profiles_snapshot(), scratch.path() / kProfilesMember);
        copy_if_present(settings_snapshot(), scratch.path() / kSettingsMember);
        // The copy was just taken from the live database: the quick page check is enough
        // here; a restore checks the bundle's copy in full. It reads the copy while the archive is deflated, and the
        // bundle is written only when it passed; its refusal goes before any failure of the archive.
        auto checked = std::async(std::launch::async, [&database] {
            validate_plain_backup(database, persistence::PageCheck::QUICK, persistence::CopyPlace::OWN_SCRATCH);
        });
        const std::filesystem::path archive = scratch.path() / kArchiveName;
        std::exception_ptr archive_failure;
        try {
            // Deflate's fastest level: the archive is about a tenth larger and written in about half the time, and the
            // deflate was half of the backup's time.
            support::ZipWriter writer(archive, support::ZipCompression::FAST);
            writer.add_file(kDatabaseMember, database);
            writer.add_file(kProfilesMember, scratch.path() / kProfilesMember);
            writer.add_file(kSettingsMember, scratch.path() / kSettingsMember);
            writer.finish();
        } catch (...) {
            archive_failure = std::current_exception();
        }
        checked.get();
        if (archive_failure) {
            std::rethrow_exception(archive_failure);
        }

        const FolderInUse in_use(folder);
        const std::filesystem::path temporary =
            folder / ("." + target.filename().string() + "-" + domain::to_hex(domain::random_bytes(8)));
        write_encrypted_bundle(archive, temporary, bundle_key.get());
        persistence::replace_path_with_retries(temporary, target, true);
    }
    prune_backup_bundles(folder);
    record_success(target, actor_user_id);

    domain::Json details = domain::Json::object();
    details["target_path"] = target.string();
    details["encrypted"] = true;
    m_audit.log(actor_user_id, reason, ENTITY_TYPE, std::nullopt, details);
    return target;
}

void BackupService::restore_from_encrypted_backup(const std::filesystem::path& backup_path,
                                                  std::string_view password,
                                                  std::optional<std::int64_t> actor_user_id)
{
    require_permission(actor_user_id, kRestorePermission);
    check_backup_password(password);
    const std::filesystem::path source = resolve_user_path(backup_path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error)) {
        throw domain::ValueError(kBundleMissingMessage);
    }
    if (is_live_database_file(source, m_database_path)) {
        throw domain::ValueError(kBackupIsLiveDatabaseMessage);
    }
    const auto scope = m_activity.begin_restore();
    const ScratchFolder scratch(m_scratch_dir, "attendance-restore-");
    // The bundle's database is unpacked into this restore's own scratch folder.
    restore_validated_copy(scratch.path() / kDatabaseMember, actor_user_id, scratch.path(), [&] {
        const std::filesystem::path archive = scratch.path() / kArchiveName;
        decrypt_bundle(source, archive, password);
        extract_members(archive, scratch.path());
    });
}

} // namespace velmora::application
