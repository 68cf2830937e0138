#include "updater/installation_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "updater/file_tree.h"
#include "updater/update_failure.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/posix_file.h"

namespace velmora::updater {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSnapshotPrefix = "rollback-";
constexpr const char* kFilesFolder = "files";
constexpr const char* kDatabaseFolder = "database";
constexpr const char* kSnapshotRecord = "snapshot.json";
constexpr const char* kIncomplete = "El snapshot de restauración está incompleto";

const char* const kDatabaseSidecars[] = {"-wal", "-shm"};

bool is_regular_or_link(const fs::path& path)
{
    std::error_code error;
    const fs::file_type type = fs::symlink_status(path, error).type();
    return type == fs::file_type::regular || type == fs::file_type::symlink;
}

void remove_if_present(const fs::path& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        support::throw_os_error("No se pudo eliminar", path, errno);
    }
}

// Only plain relative paths below the installation; a record with anything else was not written by us.
bool is_plain_relative(const fs::path& relative)
{
    if (relative.empty() || relative.is_absolute() || relative.has_root_name()) {
        return false;
    }
    for (const auto& part : relative) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

std::vector<std::string> expected_files(const fs::path& snapshot)
{
    const domain::Json record = domain::parse_json(support::read_file_bytes(snapshot / kSnapshotRecord));
    if (!record.is_object() || !record.contains("files") || !record["files"].is_array()) {
        throw UpdateFailure(kIncomplete);
    }
    std::vector<std::string> files;
    for (const auto& item : record["files"]) {
        if (!item.is_string() || !is_plain_relative(fs::path(item.get<std::string>()))) {
            throw UpdateFailure(kIncomplete);
        }
        files.push_back(item.get<std::string>());
    }
    std::sort(files.begin(), files.end());
    return files;
}

fs::path sidecar(const fs::path& database, const char* suffix)
{
    return fs::path(database.string() + suffix);
}

} // namespace

fs::path create_snapshot_folder(const fs::path& rollback_root, std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    for (int attempt = 0;; ++attempt) {
        const fs::path folder =
            rollback_root / (std::string(kSnapshotPrefix) + stamp + "-" + domain::to_hex(domain::random_bytes(4)));
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return folder;
        }
        if (errno != EEXIST || attempt >= 20) {
            support::throw_os_error("No se pudo crear la carpeta", folder, errno);
        }
    }
}

std::size_t copy_installation(const fs::path& install_dir,
                              const fs::path& snapshot,
                              const std::string& created_at,
                              const std::string& target_version)
{
    const fs::path files_root = snapshot / kFilesFolder;
    support::create_private_directories(files_root);
    const std::vector<std::string> files = list_files_and_links(install_dir);
    for (const auto& relative : files) {
        const fs::path target = files_root / relative;
        support::create_private_directories(target.parent_path());
        copy_entry(install_dir / relative, target);
    }
    domain::Json record = domain::Json::object();
    record["created_at"] = created_at;
    record["install_dir"] = install_dir.string();
    record["files"] = files;
    record["target_version"] = target_version;
    support::write_file_atomically(snapshot / kSnapshotRecord, domain::dump_compact_ascii(record));
    return files.size();
}

void save_database(const fs::path& database, const fs::path& snapshot)
{
    if (!is_regular_or_link(database)) {
        return;
    }
    const fs::path saved = snapshot / kDatabaseFolder;
    support::create_private_directories(saved);
    copy_entry(database, saved / database.filename());
    for (const char* suffix : kDatabaseSidecars) {
        if (const fs::path live = sidecar(database, suffix); is_regular_or_link(live)) {
            copy_entry(live, saved / live.filename());
        }
    }
}

void restore_installation(const fs::path& install_dir, const fs::path& snapshot)
{
    const std::vector<std::string> expected = expected_files(snapshot);
    const fs::path files_root = snapshot / kFilesFolder;
    // Every copy is checked before anything is touched, so a snapshot known to be broken changes nothing.
    for (const auto& relative : expected) {
        if (!is_regular_or_link(files_root / relative)) {
            throw UpdateFailure(kIncomplete);
        }
    }

    // An installer may have removed the whole folder; then there is nothing to delete, only to put back.
    std::vector<std::string> present;
    if (fs::is_directory(fs::symlink_status(install_dir))) {
        present = list_non_folders(install_dir);
    }
    std::reverse(present.begin(), present.end());
    for (const auto& relative : present) {
        if (!std::binary_search(expected.begin(), expected.end(), relative)) {
            remove_if_present(install_dir / relative);
        }
    }

    for (const auto& relative : expected) {
        const fs::path target = install_dir / relative;
        // The folder is resolved, not the entry itself: a link is put back as a link wherever it points.
        if (!is_within(fs::weakly_canonical(target.parent_path()), install_dir)) {
            throw UpdateFailure(kIncomplete);
        }
        fs::create_directories(target.parent_path());
        replace_with_copy(files_root / relative, target);
    }
}

void restore_database(const fs::path& database, const fs::path& snapshot)
{
    const fs::path saved = snapshot / kDatabaseFolder;
    if (!is_regular_or_link(saved / database.filename())) {
        return;
    }
    for (const char* suffix : kDatabaseSidecars) {
        const fs::path live = sidecar(database, suffix);
        if (!is_regular_or_link(saved / live.filename())) {
            remove_if_present(live);
        }
    }
    replace_with_copy(saved / database.filename(), database);
    for (const char* suffix : kDatabaseSidecars) {
        const fs::path live = sidecar(database, suffix);
        if (const fs::path copy = saved / live.filename(); is_regular_or_link(copy)) {
            replace_with_copy(copy, live);
        }
    }
}

void retain_snapshots(const fs::path& rollback_root, const fs::path& current, int keep)
{
    struct Folder
    {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Folder> others;
    std::error_code error;
    for (fs::directory_iterator it(rollback_root, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code status_error;
        // A link is never a snapshot of ours, whatever its name.
        if (!path.filename().string().starts_with(kSnapshotPrefix) || path == current ||
            it->symlink_status(status_error).type() != fs::file_type::directory) {
            continue;
        }
        std::error_code time_error;
        others.push_back({path, fs::last_write_time(path, time_error)});
    }
    std::sort(others.begin(), others.end(), [](const Folder& a, const Folder& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path.filename() > b.path.filename();
    });
    const std::size_t kept_others = static_cast<std::size_t>(std::max(keep, 1) - 1);
    for (std::size_t i = kept_others; i < others.size(); ++i) {
        std::error_code ignored;
        fs::remove_all(others[i].path, ignored);
    }
}

} // namespace velmora::updater
