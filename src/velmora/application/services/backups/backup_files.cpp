/*
 * Chooses names for backup files, lists and prunes the finished ones, and manages the temporary
 * files and folders around them. Listing sorts by age, and both pruning and the overwrite mode of
 * plain_backup_target rely on that order. Work in progress holds a shared flock on its folder
 * through ScratchFolder or FolderInUse. The cleaners remove_stale_scratch and
 * remove_stale_backup_temporaries try for the exclusive lock without waiting and give up if it is
 * held, so leftovers go only when nobody is at work.
 */
#include "velmora/application/services/backups/backup_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/errors.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/posix_file.h"

namespace velmora::application {

namespace {

std::string lower(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Zero-padded fields of fixed width make names sort in time order: 5 March 2024, 07:08:09 becomes
// "20240305_070809".
std::string timestamp(const domain::LocalDateTime& now)
{
    char text[32];
    std::snprintf(text,
                  sizeof text,
                  "%04d%02d%02d_%02d%02d%02d",
                  now.date.year,
                  now.date.month,
                  now.date.day,
                  now.hour,
                  now.minute,
                  now.second);
    return text;
}

bool exists_no_follow(const std::filesystem::path& path)
{
    std::error_code error;
    // The link itself is looked at, so a dangling link still counts as a taken name.
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

std::vector<std::filesystem::path> list_managed(const std::filesystem::path& folder,
                                                const std::function<bool(const std::string&)>& matches)
{
    struct Found
    {
        std::filesystem::file_time_type modified;
        std::filesystem::path path;
    };
    std::vector<Found> found;
    std::error_code error;
    // A missing or unreadable folder sets the error at once and gives an empty list instead of
    // throwing.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code status_error;
        // Links are never managed: pruning must not delete through them.
        if (!name.starts_with(kBackupFilePrefix) || !matches(name) || !it->is_regular_file(status_error) ||
            it->is_symlink(status_error)) {
            continue;
        }
        const auto modified = std::filesystem::last_write_time(it->path(), status_error);
        // A file that vanished since it was listed has no time to sort by and is skipped.
        if (!status_error) {
            found.push_back({modified, it->path()});
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.modified != b.modified) {
            return a.modified > b.modified;
        }
        // Equal times fall back to the name, so the order, and with it what gets pruned, does not
        // depend on how the folder happens to be read.
        return a.path.filename().string() > b.path.filename().string();
    });
    std::vector<std::filesystem::path> paths;
    for (auto& item : found) {
        paths.push_back(std::move(item.path));
    }
    return paths;
}

void remove_quietly(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::remove(path, error);
}

std::filesystem::path with_suffix(const std::filesystem::path& database_copy, std::string_view suffix)
{
    // Only the last extension is replaced: "a.db" with ".profiles.json" gives "a.profiles.json".
    return database_copy.parent_path() / (database_copy.stem().string() + std::string(suffix));
}

std::filesystem::path expand_home(const std::filesystem::path& path)
{
    const std::string text = path.string();
    // Only the caller's own home is expanded; "~name" stays an ordinary relative path.
    if (text != "~" && !text.starts_with("~/")) {
        return path;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return path;
    }
    // Drops the "~/" together, since an absolute right-hand side would replace the home folder.
    // For a bare "~" the minimum is 1, leaving an empty rest.
    return std::filesystem::path(home) / text.substr(std::min<std::size_t>(2, text.size()));
}

} // namespace

std::filesystem::path resolve_user_path(const std::filesystem::path& path)
{
    // weakly_canonical accepts a path whose last parts do not exist yet, resolving links in the
    // part that does.
    return std::filesystem::weakly_canonical(std::filesystem::absolute(expand_home(path)));
}

std::filesystem::path resolve_backup_folder(const std::filesystem::path& folder, const std::filesystem::path& base_dir)
{
    // Expansion comes first, because "~/x" itself counts as relative and would otherwise land
    // under base_dir.
    std::filesystem::path expanded = expand_home(folder);
    if (expanded.is_relative()) {
        expanded = base_dir / expanded;
    }
    return std::filesystem::weakly_canonical(std::filesystem::absolute(expanded));
}

std::filesystem::path first_free_backup_name(const std::filesystem::path& folder,
                                             const domain::LocalDateTime& now,
                                             std::string_view extension)
{
    // GCC 12 false positive with precompiled headers: a bounds error inside std::string's inlined copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    const std::string stem = std::string(kBackupFilePrefix) + "_" + timestamp(now);
#pragma GCC diagnostic pop
    std::filesystem::path candidate = folder / (stem + std::string(extension));
    // The name is found free but not reserved, so callers must take turns, as BackupActivity makes
    // backups do.
    for (int suffix = 1; exists_no_follow(candidate); ++suffix) {
        candidate = folder / (stem + "_" + std::to_string(suffix) + std::string(extension));
    }
    return candidate;
}

std::vector<std::filesystem::path> list_plain_backups(const std::filesystem::path& folder)
{
    return list_managed(folder, [](const std::string& name) {
        return lower(std::filesystem::path(name).extension().string()) == kPlainBackupExtension;
    });
}

std::vector<std::filesystem::path> list_backup_bundles(const std::filesystem::path& folder)
{
    // Unlike the plain copies' extension, this one is matched in its exact case.
    return list_managed(folder, [](const std::string& name) { return name.ends_with(kBundleExtension); });
}

std::filesystem::path
plain_backup_target(const std::filesystem::path& folder, const domain::LocalDateTime& now, bool overwrite)
{
    if (!overwrite) {
        return first_free_backup_name(folder, now, kPlainBackupExtension);
    }
    const auto existing = list_plain_backups(folder);
    // The newest copy stays untouched while the second newest is overwritten. Once written, that
    // one is the newest, so repeated backups alternate between two files: with A newer than B, B
    // is replaced first, then A.
    if (existing.size() >= 2) {
        return existing[1];
    }
    if (existing.size() == 1) {
        return existing[0];
    }
    // This name carries the managed prefix and extension, so the next listing finds it as an
    // existing copy.
    return folder / kPenultimateBackupName;
}

std::filesystem::path profiles_sidecar(const std::filesystem::path& database_copy)
{
    return with_suffix(database_copy, kProfilesSidecarSuffix);
}

std::filesystem::path settings_sidecar(const std::filesystem::path& database_copy)
{
    return with_suffix(database_copy, kSettingsSidecarSuffix);
}

void prune_plain_backups(const std::filesystem::path& folder)
{
    const auto backups = list_plain_backups(folder);
    // The list is newest first, so the surplus starts at index 3: of five copies, those at 3 and 4
    // go.
    for (std::size_t index = kKeptBackups; index < backups.size(); ++index) {
        remove_quietly(backups[index]);
        // Sidecar paths derive from the copy's name alone, so they can still be found after the
        // copy is gone; a sidecar that does not exist is no error.
        remove_quietly(profiles_sidecar(backups[index]));
        remove_quietly(settings_sidecar(backups[index]));
    }
}

void prune_backup_bundles(const std::filesystem::path& folder)
{
    const auto bundles = list_backup_bundles(folder);
    for (std::size_t index = kKeptBackups; index < bundles.size(); ++index) {
        remove_quietly(bundles[index]);
    }
}

namespace {

// Opens the scratch root, made owner-only; a link or anything but our own folder there is refused.
support::FileDescriptor open_scratch_root(const std::filesystem::path& root)
{
    support::create_private_directories(root);
    // O_NOFOLLOW refuses a link in the root's place. The checks that follow use this descriptor
    // rather than the path, so they concern the very folder that was opened.
    support::FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        support::throw_os_error("No se pudo abrir la carpeta temporal", root, errno);
    }
    struct stat info
    {
    };
    if (::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid()) {
        // EPERM is passed explicitly because a foreign owner leaves no errno of its own.
        support::throw_os_error("No se pudo abrir la carpeta temporal", root, EPERM);
    }
    // The mask also covers the setuid, setgid and sticky bits, so any of those triggers the chmod
    // too.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) {
        support::throw_os_error("No se pudieron fijar los permisos de", root, errno);
    }
    return folder;
}

// Retries when a signal interrupts the call. On false, errno still holds the reason; with LOCK_NB
// that includes a lock held by someone else.
bool lock_folder(int fd, int operation)
{
    for (;;) {
        if (::flock(fd, operation) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

} // namespace

ScratchFolder::ScratchFolder(const std::filesystem::path& scratch_root, std::string_view prefix)
{
    support::FileDescriptor root = open_scratch_root(scratch_root);
    // Locked before the folder is created, so a cleaner cannot delete it between creation and
    // locking. If a cleaner is at work, this waits for it to finish.
    if (!lock_folder(root.get(), LOCK_SH)) {
        support::throw_os_error("No se pudo bloquear la carpeta temporal", scratch_root, errno);
    }
    // mkdtemp overwrites the six X's in place, so it needs a writable string, which afterwards
    // holds the real path.
    std::string pattern = (scratch_root / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp creates the folder 0700 with a name nobody else can have taken.
    if (::mkdtemp(pattern.data()) == nullptr) {
        support::throw_os_error("No se pudo crear la carpeta temporal", pattern, errno);
    }
    m_path = pattern;
    // Released last: if a step above throws, the destructor never runs, and the local descriptor
    // closes itself and drops the lock.
    m_root_fd = root.release();
}

ScratchFolder::~ScratchFolder()
{
    std::error_code error;
    // The contents go while the lock is still held, so no cleaner works on the same folder at the
    // same time.
    std::filesystem::remove_all(m_path, error);
    // Closing the folder releases the shared lock.
    ::close(m_root_fd);
}

void remove_stale_scratch(const std::filesystem::path& scratch_root) noexcept
{
    try {
        std::error_code error;
        // open_scratch_root would create a missing root, so it is checked first and a start with
        // nothing to clean creates no folder.
        if (!std::filesystem::exists(std::filesystem::symlink_status(scratch_root, error))) {
            return;
        }
        const support::FileDescriptor root = open_scratch_root(scratch_root);
        // A process holding the folder is working in it; its leftovers wait for a later start.
        if (!lock_folder(root.get(), LOCK_EX | LOCK_NB)) {
            return;
        }
        // Only the entries are removed; the root stays, as does the exclusive lock on it until the
        // descriptor leaves scope.
        for (std::filesystem::directory_iterator it(scratch_root, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
    } catch (const std::exception&) {
        // Left for the next start.
    }
}

FolderInUse::FolderInUse(const std::filesystem::path& folder) noexcept
    : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    // On failure m_fd becomes -1, which the destructor takes as nothing to release.
    if (m_fd >= 0 && !lock_folder(m_fd, LOCK_SH)) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FolderInUse::~FolderInUse()
{
    // Closing the folder releases the shared lock.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

namespace {

bool sixteen_hex_digits(std::string_view text)
{
    // Uppercase digits do not match.
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Whether `name` ends with "-" and 16 hexadecimal digits, the random part of a temporary sibling.
bool ends_with_random_part(std::string_view name)
{
    // 17 is the dash plus 16 digits; the size must exceed it, so something has to stand before the
    // random part.
    return name.size() > 17 && name[name.size() - 17] == '-' && sixteen_hex_digits(name.substr(name.size() - 16));
}

// Shortens the caller's view only on a match, so a failed try leaves it intact for the next
// suffix.
bool strip_suffix(std::string_view& name, std::string_view suffix)
{
    if (!name.ends_with(suffix)) {
        return false;
    }
    name.remove_suffix(suffix.size());
    return true;
}

// The names a killed backup or restore leaves (see remove_stale_backup_temporaries).
bool is_stale_temporary(std::string_view name)
{
    // At most one companion suffix is taken off, so a journal or log is judged by the name of the
    // database it belongs to.
    for (const std::string_view companion : {"-journal", "-wal", "-shm"}) {
        if (strip_suffix(name, companion)) {
            break;
        }
    }
    const std::string backup_prefix = "." + std::string(kBackupFilePrefix);
    // Finished backups lack the leading dot and so never enter this branch.
    // ".attendance_backup_20240305_070809-0123456789abcdef.db-wal" loses "-wal", then ".db", and
    // matches by its random part.
    if (name.starts_with(backup_prefix)) {
        // A copy keeps its extension in any case; a sidecar's temporary ends in ".tmp"; a bundle's in the random part.
        if (lower(std::string(name.substr(name.size() - std::min<std::size_t>(name.size(), 3)))) == ".db") {
            name.remove_suffix(3);
        } else {
            (void)strip_suffix(name, ".tmp");
        }
        return ends_with_random_part(name);
    }
    // The safety copy in flight, and the partial file it is written to before it takes that name.
    const std::string in_flight(kSafetyCopyInFlightPrefix);
    if (!strip_suffix(name, ".db")) {
        return false;
    }
    // A partial file has a second dot in front and a second random part behind:
    // "..pre-restore-<16>-<16>". Cutting 17 characters from the end and one from the start leaves
    // ".pre-restore-<16>", which the last test accepts.
    if (name.starts_with("." + in_flight) && ends_with_random_part(name)) {
        name.remove_suffix(17);
        name.remove_prefix(1);
    }
    // Exactly 16 digits must remain, so a longer or shorter name that merely shares the prefix is
    // kept.
    return name.starts_with(in_flight) && sixteen_hex_digits(name.substr(in_flight.size()));
}

} // namespace

void remove_stale_backup_temporaries(const std::filesystem::path& folder) noexcept
{
    try {
        const support::FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Missing, or held by a backup or restore at work: nothing to take.
        if (!root.valid() || !lock_folder(root.get(), LOCK_EX | LOCK_NB)) {
            return;
        }
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code status_error;
            // The status is that of the entry itself, so a link is removed as a link and its
            // target stays. Folders are left alone whatever their name.
            const auto type = it->symlink_status(status_error).type();
            if (!status_error &&
                (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::symlink) &&
                is_stale_temporary(it->path().filename().string())) {
                remove_quietly(it->path());
            }
        }
    } catch (const std::exception&) {
        // Left for the next start.
    }
}

void remove_stale_staged_copies(const std::filesystem::path& live_database) noexcept
{
    // For a live database "data.db" the prefix is ".data-", so copies staged for another database
    // in the same folder do not match.
    const std::string prefix = "." + live_database.stem().string() + "-";
    std::error_code error;
    for (std::filesystem::directory_iterator it(live_database.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        for (const char* suffix : {".restore.db", ".restore.db-journal", ".restore.db-wal", ".restore.db-shm"}) {
            if (name.starts_with(prefix) && name.ends_with(suffix)) {
                std::error_code ignored;
                std::filesystem::remove(it->path(), ignored);
                break;
            }
        }
    }
}

} // namespace velmora::application
