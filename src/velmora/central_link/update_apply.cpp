/*
 * Installs an update from a staging folder whose marker file holds the manifest and the list of
 * files to copy. A target that already exists is saved into a new snapshot folder before it is
 * replaced, and the progress is noted in one AppliedFiles object. If copying or the health check
 * fails, that object tells the restore what to put back or remove, and the error goes on to the
 * caller. After success a rollback record is written into the snapshot and returned.
 */
#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "velmora/central_link/update_files.h"
#include "velmora/central_link/update_manifest.h"
#include "velmora/central_link/update_manifest_service.h"
#include "velmora/domain/errors.h"
#include "velmora/support/atomic_file.h"

namespace velmora::central_link {
namespace {

constexpr const char* kRollbackRecordName = "rollback-record.json";

struct StagedUpdate
{
    domain::Json manifest;
    std::vector<std::string> files;
};

// A marker that is missing, unreadable or not valid JSON ends in the same error, so the caller
// sees one kind of failure for an unverified staging folder.
StagedUpdate read_marker(const std::filesystem::path& staging_dir)
{
    domain::Json marker;
    try {
        marker = domain::parse_json(support::read_file_bytes(staging_dir / kVerifiedMarkerName));
    } catch (const std::exception&) {
        throw domain::ValueError("El staging no contiene una verificacion valida");
    }
    // For a marker that is not an object both iterators become end(), and the test below checks
    // for end() before it looks at a value. An empty file list is refused as well.
    const auto manifest = marker.is_object() ? marker.find("manifest") : marker.end();
    const auto files = marker.is_object() ? marker.find("files") : marker.end();
    const bool complete = manifest != marker.end() && manifest->is_object() && files != marker.end() &&
                          files->is_array() && !files->empty() &&
                          std::all_of(files->begin(), files->end(), [](const auto& path) { return path.is_string(); });
    if (!complete) {
        throw domain::ValueError("El staging verificado esta incompleto");
    }
    return {*manifest, files->get<std::vector<std::string>>()};
}

// What an apply has done so far, so a failure can undo it.
struct AppliedFiles
{
    // Paths in the order they were copied, which restore walks backwards; `previous` holds those
    // that had a file in the install folder and a saved copy.
    std::vector<std::string> applied;
    std::vector<std::string> previous;

    bool existed(const std::string& path) const
    {
        return std::find(previous.begin(), previous.end(), path) != previous.end();
    }
};

// Newest first, so a path applied twice ends as it was before the first copy.
void restore(const AppliedFiles& done, const std::filesystem::path& install, const std::filesystem::path& saved)
{
    for (auto it = done.applied.rbegin(); it != done.applied.rend(); ++it) {
        const std::filesystem::path target = install / *it;
        if (done.existed(*it)) {
            copy_file_atomically(saved / *it, target);
        } else {
            std::error_code error;
            // Removing a file that does not exist is not an error here, so a path that was noted
            // but never copied passes quietly.
            std::filesystem::remove(target, error);
            if (error) {
                throw domain::OsError("No se pudo retirar el archivo nuevo " + target.string() + ": " +
                                      error.message());
            }
        }
    }
}

// Progress goes into the caller's `done` rather than a return value, because it must survive an
// exception thrown halfway through the list.
void apply_files(const StagedUpdate& staged,
                 const std::filesystem::path& staging_dir,
                 const std::filesystem::path& install,
                 const std::filesystem::path& saved,
                 AppliedFiles& done)
{
    for (const std::string& listed : staged.files) {
        const std::string path = check_package_path(listed);
        const std::filesystem::path source = staging_dir / path;
        const std::filesystem::path target = install / path;
        // The listed path is checked as text first and then, joined to each root, as a location.
        // Both ends must pass before this file is read or written.
        if (!resolves_inside(source, staging_dir) || !resolves_inside(target, install)) {
            throw domain::ValueError("El staging contiene una ruta insegura");
        }
        // A gap in the staging folder shows only when its turn comes, so earlier files may be in
        // place already; the caller's restore undoes them.
        if (!std::filesystem::is_regular_file(source)) {
            throw domain::ValueError("Falta el archivo verificado " + path);
        }
        if (std::filesystem::exists(target) && !done.existed(path)) {
            std::filesystem::create_directories((saved / path).parent_path());
            copy_file_with_metadata(target, saved / path);
            // Noted only after the save has succeeded. If the save throws, the path is in neither
            // list and its target has not been touched.
            done.previous.push_back(path);
        }
        std::filesystem::create_directories(target.parent_path());
        // Noted before the copy: a failed copy leaves the target as it was, and restoring it again is harmless.
        done.applied.push_back(path);
        copy_file_atomically(source, target);
    }
}

} // namespace

domain::Json UpdateManifestService::apply_staged_update(const std::filesystem::path& staging_dir,
                                                        const std::filesystem::path& install_dir,
                                                        const std::filesystem::path& rollback_root,
                                                        const UpdateHealthCheck& health_check,
                                                        const PreUpdateBackup& pre_update_backup) const
{
    // Absolute paths keep the copies and the recorded folders independent of the working
    // directory.
    const std::filesystem::path staging = std::filesystem::absolute(staging_dir).lexically_normal();
    const StagedUpdate staged = read_marker(staging);
    // The id is checked before anything is created, because it becomes part of the snapshot
    // folder's name.
    const std::string update_id = check_update_id(staged.manifest);

    const std::filesystem::path install = std::filesystem::absolute(install_dir).lexically_normal();
    const std::filesystem::path rollbacks = std::filesystem::absolute(rollback_root).lexically_normal();
    std::filesystem::create_directories(install);
    std::filesystem::create_directories(rollbacks);
    const std::filesystem::path snapshot = create_unique_folder(rollbacks, "rollback-" + update_id + "-");
    const std::filesystem::path saved = snapshot / "files";

    std::optional<std::string> backup_reference;
    // The backup runs before the try block: if it throws, no installed file has changed and there
    // is nothing to restore. Without a callback the record holds a null reference.
    if (pre_update_backup) {
        backup_reference = pre_update_backup();
    }

    AppliedFiles done;
    try {
        apply_files(staged, staging, install, saved, done);
        // A missing health check counts as a failed one, so a caller that passes an empty function
        // gets the update rolled back.
        if (!health_check || !health_check()) {
            throw domain::ValueError("El health check posterior a la actualizacion fallo");
        }
    } catch (...) {
        // A failure while restoring replaces the one that started it.
        restore(done, install, saved);
        throw;
    }

    std::vector<std::string> previous = done.previous;
    std::sort(previous.begin(), previous.end());
    // The version is recorded as text whatever its JSON type: a number 7 becomes "7" and a missing
    // version becomes "null".
    const auto& version = staged.manifest.contains("version") ? staged.manifest["version"] : domain::Json();
    const domain::Json record = {
        {"update_id", update_id},
        {"version", version.is_string() ? version.get<std::string>() : version.dump()},
        {"installed_at", utc_now_iso()},
        {"install_dir", install.string()},
        {"snapshot_dir", snapshot.string()},
        {"files", done.applied},
        {"previous_files", previous},
        {"backup_reference", backup_reference ? domain::Json(*backup_reference) : domain::Json()},
    };
    // Written last, so a snapshot folder holds this record only when the files were applied and
    // the health check passed.
    support::write_file_atomically(snapshot / kRollbackRecordName, domain::dump_compact_ascii(record));
    return record;
}

} // namespace velmora::central_link
