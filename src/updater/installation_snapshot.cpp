/*
 * Saves an installation and its database into a snapshot folder and puts them back from there.
 * copy_installation writes its JSON record after the copies, and restore_installation checks that
 * record and the copies it lists before it changes the live tree. A second record, beside the
 * snapshots, names the restore in progress and holds database digests, so that a later run can
 * finish it. The functions share no state in memory: they meet through the fixed file names and
 * JSON fields used here, so changing one of these makes existing snapshots unreadable.
 */
#include "updater/installation_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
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
constexpr const char* kPendingRecord = "restore-pending.json";
constexpr const char* kIncomplete = "El snapshot de restauración está incompleto";

// SQLite appends these to the database's file name. The -wal file can hold commits not yet in the
// main file, so it has to travel with it.
const char* const kDatabaseSidecars[] = {"-wal", "-shm"};

// A dangling link still counts, since the link itself is examined. A missing path or a failed
// lookup gives false instead of throwing.
bool is_regular_or_link(const fs::path& path)
{
    std::error_code error;
    const fs::file_type type = fs::symlink_status(path, error).type();
    return type == fs::file_type::regular || type == fs::file_type::symlink;
}

// A path already gone counts as success, which lets an interrupted restore be run again.
void remove_if_present(const fs::path& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        support::throw_os_error("No se pudo eliminar", path, errno);
    }
}

// Only plain relative paths below the installation; a record with anything else was not written by us.
bool is_plain_relative(const fs::path& relative)
{
    // Joining an absolute path would discard the left side: install_dir / "/etc/x" is "/etc/x".
    if (relative.empty() || relative.is_absolute() || relative.has_root_name()) {
        return false;
    }
    // Rejects "bin/../../x" for its ".." parts and "bin/" for the empty part after the slash.
    for (const auto& part : relative) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

// Both orders matter to the restore: `files` is searched by bisection, and the map yields "lib"
// before "lib/x", so parents are created before their children.
struct SnapshotRecord
{
    /// Files and links, sorted.
    std::vector<std::string> files;
    /// Real folders and their modes; empty in a snapshot written before folders were recorded.
    std::map<std::string, unsigned> folders;
    // Unset when the record lacks the field; the restore then skips its final chmod of the
    // installation folder.
    std::optional<unsigned> install_dir_mode;
};

// Accepts 0 to 4095 (07777): 0755 is stored as 493, while 4096, -1 or "493" in quotes makes the
// snapshot count as incomplete.
unsigned mode_of(const domain::Json& value)
{
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 07777) {
        throw UpdateFailure(kIncomplete);
    }
    return static_cast<unsigned>(value.get<std::uint64_t>());
}

SnapshotRecord read_snapshot_record(const fs::path& snapshot)
{
    const domain::Json record = domain::parse_json(support::read_file_bytes(snapshot / kSnapshotRecord));
    if (!record.is_object() || !record.contains("files") || !record["files"].is_array()) {
        throw UpdateFailure(kIncomplete);
    }
    SnapshotRecord result;
    for (const auto& item : record["files"]) {
        if (!item.is_string() || !is_plain_relative(fs::path(item.get<std::string>()))) {
            throw UpdateFailure(kIncomplete);
        }
        result.files.push_back(item.get<std::string>());
    }
    // Sorted again here because the bisection in restore_installation would miss entries if the
    // record's order were different.
    std::sort(result.files.begin(), result.files.end());
    if (record.contains("folders")) {
        if (!record["folders"].is_array()) {
            throw UpdateFailure(kIncomplete);
        }
        for (const auto& item : record["folders"]) {
            if (!item.is_object() || !item.contains("path") || !item["path"].is_string() || !item.contains("mode") ||
                !is_plain_relative(fs::path(item["path"].get<std::string>()))) {
                throw UpdateFailure(kIncomplete);
            }
            // If a path is repeated, the last mode wins.
            result.folders[item["path"].get<std::string>()] = mode_of(item["mode"]);
        }
    }
    if (record.contains("install_dir_mode")) {
        result.install_dir_mode = mode_of(record["install_dir_mode"]);
    }
    return result;
}

unsigned folder_mode(const fs::path& folder)
{
    struct stat info
    {
    };
    if (::lstat(folder.c_str(), &info) != 0) {
        support::throw_os_error("No se pudo leer", folder, errno);
    }
    return info.st_mode & 07777;
}

// chmod follows links, so callers must pass a real folder.
void set_mode(const fs::path& path, unsigned mode)
{
    if (::chmod(path.c_str(), mode) != 0) {
        support::throw_os_error("No se pudieron fijar los permisos de", path, errno);
    }
}

struct PresentEntry
{
    std::string relative;
    bool folder = false;
};

// Every entry below `root`, links not followed; each real folder is opened to its owner first, since an installer
// may have left one that cannot be listed or changed.
void list_opening_folders(const fs::path& root, const fs::path& folder, std::vector<PresentEntry>& entries)
{
    // Must come before the listing, which needs read and search permission. Bits are only added:
    // 0555 becomes 0755 and 0000 becomes 0700. The recorded modes are put back at the end of the
    // restore.
    set_mode(folder, folder_mode(folder) | 0700);
    for (const auto& entry : fs::directory_iterator(folder)) {
        const bool is_folder = entry.symlink_status().type() == fs::file_type::directory;
        entries.push_back({entry.path().lexically_relative(root).generic_string(), is_folder});
        if (is_folder) {
            list_opening_folders(root, entry.path(), entries);
        }
    }
}

void remove_entry(const fs::path& path, bool folder)
{
    if (folder) {
        // Links inside the folder are removed as links; what they point to is untouched.
        fs::remove_all(path);
        return;
    }
    remove_if_present(path);
}

// The folder is resolved, not the entry itself: a link is put back as a link wherever it points.
void require_inside(const fs::path& target, const fs::path& install_dir)
{
    // With install_dir "/opt/app" and "lib" a link to "/usr/lib", the target "lib/x" resolves to
    // "/usr/lib" and is refused. install_dir is compared as given, so it must already be free of
    // links.
    if (!is_within(fs::weakly_canonical(target.parent_path()), install_dir)) {
        throw UpdateFailure(kIncomplete);
    }
}

// Gives 64 hex digits for a file, "link:" plus the destination for a link, and an empty string for
// a missing entry or another kind. The prefix cannot be mistaken for a digest, as "l" is not a hex
// digit.
std::string digest_or_empty(const fs::path& file)
{
    std::error_code error;
    const fs::file_type type = fs::symlink_status(file, error).type();
    if (type == fs::file_type::symlink) {
        return "link:" + fs::read_symlink(file).string();
    }
    return type == fs::file_type::regular ? sha256_of_file(file) : std::string();
}

// Appends to the whole name, extension included: "data.db" becomes "data.db-wal".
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
        // The stamp is only exact to the second, so 8 random hex digits separate snapshots made
        // within the same one.
        const fs::path folder =
            rollback_root / (std::string(kSnapshotPrefix) + stamp + "-" + domain::to_hex(domain::random_bytes(4)));
        // mkdir both tests and claims the name, leaving no gap between the two. Only a taken name
        // is tried again, up to 21 attempts in all; rollback_root must already exist.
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
    // Folders are recorded, not copied: an empty one would leave no trace under the files folder,
    // and the folders made there do not carry the original modes.
    domain::Json folders = domain::Json::array();
    for (const auto& relative : list_folders(install_dir)) {
        folders.push_back({{"path", relative}, {"mode", folder_mode(install_dir / relative)}});
    }
    domain::Json record = domain::Json::object();
    record["created_at"] = created_at;
    record["install_dir"] = install_dir.string();
    record["files"] = files;
    record["target_version"] = target_version;
    record["folders"] = std::move(folders);
    record["install_dir_mode"] = folder_mode(install_dir);
    // Written last, so a copy that broke off leaves no record presenting it as complete.
    support::write_file_atomically(snapshot / kSnapshotRecord, domain::dump_compact_ascii(record));
    return files.size();
}

bool save_database(const fs::path& database, const fs::path& snapshot)
{
    if (!is_regular_or_link(database)) {
        return false;
    }
    const fs::path saved = snapshot / kDatabaseFolder;
    support::create_private_directories(saved);
    // The copy keeps the database's file name, and restore_database looks it up by that name. The
    // files are copied one after another, so they match each other only if nothing writes to the
    // database meanwhile.
    copy_entry(database, saved / database.filename());
    for (const char* suffix : kDatabaseSidecars) {
        if (const fs::path live = sidecar(database, suffix); is_regular_or_link(live)) {
            copy_entry(live, saved / live.filename());
        }
    }
    return true;
}

void restore_installation(const fs::path& install_dir, const fs::path& snapshot, const RestoreProgress& progress)
{
    const SnapshotRecord record = read_snapshot_record(snapshot);
    const fs::path files_root = snapshot / kFilesFolder;
    // Every copy is checked before anything is touched, so a snapshot known to be broken changes nothing.
    for (const auto& relative : record.files) {
        if (!is_regular_or_link(files_root / relative)) {
            throw UpdateFailure(kIncomplete);
        }
    }
    // Calling an empty std::function would throw, and the default `progress` is empty.
    const auto notify = [&progress](const std::string& relative) {
        if (progress) {
            progress(relative);
        }
    };

    // An installer may have removed the whole folder, or left something else in its place.
    struct stat root_info
    {
    };
    // lstat does not follow a link, so even a link to a folder is removed here and a real folder
    // is made in its place.
    if (::lstat(install_dir.c_str(), &root_info) == 0 && !S_ISDIR(root_info.st_mode)) {
        remove_if_present(install_dir);
    }
    fs::create_directories(install_dir);

    // Children before their folders. Anything of another kind than the snapshot's goes, a folder with its contents,
    // so no copy is ever written into (or through) what the installer put in its place.
    std::vector<PresentEntry> present;
    list_opening_folders(install_dir, install_dir, present);
    std::sort(present.begin(), present.end(), [](const PresentEntry& a, const PresentEntry& b) {
        return a.relative > b.relative;
    });
    for (const auto& entry : present) {
        // If the snapshot has a file "bin/tool" where a folder now stands, "bin/tool/x" goes first
        // as unlisted, then the folder goes because a file is expected there. A link standing
        // where the snapshot has a folder is not in `files`, so it goes too.
        const bool expected_file = std::binary_search(record.files.begin(), record.files.end(), entry.relative);
        // A folder the snapshot does not list stays, emptied; files and links it does not list go.
        const bool stays = entry.folder ? !expected_file : expected_file;
        if (!stays) {
            remove_entry(install_dir / entry.relative, entry.folder);
        }
    }

    for (const auto& [relative, mode] : record.folders) {
        const fs::path target = install_dir / relative;
        require_inside(target, install_dir);
        // An existing entry is normal: other kinds were removed above, so it is a real folder.
        // Mode 0700 lets the copies in until the recorded modes are set.
        if (::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) {
            support::throw_os_error("No se pudo crear la carpeta", target, errno);
        }
        notify(relative);
    }
    for (const auto& relative : record.files) {
        const fs::path target = install_dir / relative;
        require_inside(target, install_dir);
        // Needed for a record without "folders", where the loop above made nothing.
        fs::create_directories(target.parent_path());
        // A ".restore" file left by a killed run is not listed in the snapshot, so the next run's
        // removal pass deletes it.
        replace_with_copy(files_root / relative, target);
        notify(relative);
    }
    // Modes last and deepest first: a folder made read-only again must not stop the copies into it.
    for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
        set_mode(install_dir / it->first, it->second);
    }
    // Comes after everything below it, since a mode without search permission would block the
    // chmod calls inside.
    if (record.install_dir_mode) {
        set_mode(install_dir, *record.install_dir_mode);
    }
}

void restore_database(const fs::path& database, const fs::path& snapshot)
{
    const fs::path saved = snapshot / kDatabaseFolder;
    if (!is_regular_or_link(saved / database.filename())) {
        return;
    }
    // Done before the main file is replaced, so the restored database never sits beside a journal
    // that has no saved counterpart.
    for (const char* suffix : kDatabaseSidecars) {
        const fs::path live = sidecar(database, suffix);
        if (!is_regular_or_link(saved / live.filename())) {
            remove_if_present(live);
        }
    }
    // The rename puts a new file under the name. A process that still has the old one open would
    // go on using that one, so the database must be closed by then.
    replace_with_copy(saved / database.filename(), database);
    for (const char* suffix : kDatabaseSidecars) {
        const fs::path live = sidecar(database, suffix);
        if (const fs::path copy = saved / live.filename(); is_regular_or_link(copy)) {
            replace_with_copy(copy, live);
        }
    }
}

std::pair<std::string, std::string> database_digests(const fs::path& database)
{
    // The -shm file is left out: it is only an index that SQLite can rebuild from the -wal.
    return {digest_or_empty(database), digest_or_empty(sidecar(database, "-wal"))};
}

std::pair<std::string, std::string> saved_database_digests(const fs::path& database, const fs::path& snapshot)
{
    const fs::path saved = snapshot / kDatabaseFolder;
    return {digest_or_empty(saved / database.filename()),
            digest_or_empty(saved / sidecar(database, "-wal").filename())};
}

void write_pending_restore(const fs::path& rollback_root, const PendingRestore& pending)
{
    domain::Json record = domain::Json::object();
    // read_pending_restore requires all five fields as strings, so both functions must change
    // together.
    record["snapshot"] = pending.snapshot.string();
    record["install_dir"] = pending.install_dir.string();
    record["database"] = pending.database.string();
    record["database_digest"] = pending.database_digest;
    record["wal_digest"] = pending.wal_digest;
    support::write_file_atomically(rollback_root / kPendingRecord, domain::dump_compact_ascii(record));
}

std::optional<PendingRestore> read_pending_restore(const fs::path& rollback_root)
{
    const fs::path file = rollback_root / kPendingRecord;
    std::error_code error;
    // A dangling link also counts as present and is not taken for "no restore pending".
    if (!fs::exists(fs::symlink_status(file, error))) {
        return std::nullopt;
    }
    const domain::Json record = domain::parse_json(support::read_file_bytes(file));
    PendingRestore pending;
    // A missing field, a value that is not a string and a record that is not an object all throw
    // inside this block and become the same UpdateFailure.
    try {
        pending.snapshot = record.at("snapshot").get<std::string>();
        pending.install_dir = record.at("install_dir").get<std::string>();
        pending.database = record.at("database").get<std::string>();
        pending.database_digest = record.at("database_digest").get<std::string>();
        pending.wal_digest = record.at("wal_digest").get<std::string>();
    } catch (const std::exception&) {
        throw UpdateFailure(kIncomplete);
    }
    // Only one of our own snapshot folders is ever restored from.
    if (pending.snapshot.parent_path() != rollback_root ||
        !pending.snapshot.filename().string().starts_with(kSnapshotPrefix) ||
        fs::symlink_status(pending.snapshot, error).type() != fs::file_type::directory) {
        // Also reached when the named snapshot has been deleted since. The parent is compared as a
        // path, without resolving links, so rollback_root must be spelled as it was when the
        // record was written, with no trailing slash.
        throw UpdateFailure(kIncomplete);
    }
    return pending;
}

void clear_pending_restore(const fs::path& rollback_root)
{
    remove_if_present(rollback_root / kPendingRecord);
    // Without the sync, a crash could bring the record back and a finished restore would look
    // pending again.
    support::sync_folder(rollback_root);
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
    // An error ends the walk, and only the folders found so far are considered. Deleting waits
    // until the walk is over, so the iterator never meets a folder that is being removed.
    for (fs::directory_iterator it(rollback_root, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code status_error;
        // A link is never a snapshot of ours, whatever its name.
        if (!path.filename().string().starts_with(kSnapshotPrefix) || path == current ||
            it->symlink_status(status_error).type() != fs::file_type::directory) {
            continue;
        }
        std::error_code time_error;
        // If the time cannot be read, the call returns the smallest possible value, so that folder
        // sorts as the oldest.
        others.push_back({path, fs::last_write_time(path, time_error)});
    }
    std::sort(others.begin(), others.end(), [](const Folder& a, const Folder& b) {
        // Newest first; equal times fall back to the name, which keeps the choice repeatable.
        return a.modified != b.modified ? a.modified > b.modified : a.path.filename() > b.path.filename();
    });
    // `current` is not in the list but takes one place. With keep 3 and five others, 2 stay and
    // indexes 2 to 4 are deleted; keep 0 or below counts as 1, so only `current` stays.
    const std::size_t kept_others = static_cast<std::size_t>(std::max(keep, 1) - 1);
    for (std::size_t i = kept_others; i < others.size(); ++i) {
        std::error_code ignored;
        fs::remove_all(others[i].path, ignored);
    }
}

} // namespace velmora::updater
