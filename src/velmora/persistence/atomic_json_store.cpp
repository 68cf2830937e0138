/*
 * Replaces whole files in one step: content goes into a temporary sibling, the sibling is renamed
 * over the target, and the folder is synced afterwards. JSON saving builds on text saving, while
 * copying fills its own temporary and then shares the same rename with retries. The rename and the
 * pause between attempts come in through ReplaceOperations, so a caller can substitute them.
 * Loading reports failures to read, to parse or to find an object as a single corruption error.
 */
#include "velmora/persistence/atomic_json_store.h"

#include <cerrno>
#include <exception>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/errors.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/posix_file.h"

namespace velmora::persistence {

namespace fs = std::filesystem;

namespace {

// Follows symbolic links in the part of the path that exists and tolerates a missing rest. Saving
// through a link therefore replaces the file it points to and leaves the link in place.
fs::path resolved(const fs::path& path)
{
    return fs::weakly_canonical(fs::absolute(path));
}

// Comparing with std::errc matches by meaning, so codes from the system and the generic category
// are both recognized.
bool is_permission_failure(const std::error_code& code)
{
    return code == std::errc::permission_denied || code == std::errc::operation_not_permitted;
}

[[noreturn]] void throw_os_error(const std::string& what, const fs::path& path, const std::error_code& code)
{
    const std::string message = what + " " + path.filename().string() + ": " + code.message();
    if (is_permission_failure(code)) {
        throw domain::PermissionError(message);
    }
    throw domain::OsError(message);
}

// Inside a catch block: the caught failure becomes the nested cause.
[[noreturn]] void throw_nested_os_error(const std::string& what, const fs::path& path, const std::error_code& code)
{
    const std::string message = what + " " + path.filename().string() + ": " + code.message();
    if (is_permission_failure(code)) {
        std::throw_with_nested(domain::PermissionError(message));
    }
    std::throw_with_nested(domain::OsError(message));
}

// Call it directly after the failed system call, before anything else can overwrite errno.
[[noreturn]] void throw_errno(const std::string& what, const fs::path& path)
{
    throw_os_error(what, path, std::error_code(errno, std::generic_category()));
}

void remove_quietly(const fs::path& path) noexcept
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

void sync_fd(int fd, const fs::path& target)
{
    if (::fsync(fd) != 0) {
        throw_errno("No se pudo guardar en disco el archivo", target);
    }
}

// Makes the rename itself durable. The content is already safe, so a folder that refuses fsync is not an error.
void sync_folder(const fs::path& folder) noexcept
{
    try {
        support::sync_folder(folder);
    } catch (const domain::OsError&) {
    }
}

void create_parent_folders(const fs::path& target)
{
    // A folder that already exists is not reported as an error.
    std::error_code code;
    fs::create_directories(target.parent_path(), code);
    if (code) {
        throw_os_error("No se pudo crear la carpeta de", target, code);
    }
}

std::string corruption_message(const fs::path& path, const char* tail)
{
    return "El almacenamiento local " + path.filename().string() + " " + tail;
}

} // namespace

ReplaceOperations default_replace_operations()
{
    // The throwing overload of rename is needed: replace_path_with_retries decides on a retry from
    // the fs::filesystem_error it catches, so a substitute must throw that type as well.
    return {
        [](const fs::path& source, const fs::path& target) { fs::rename(source, target); },
        [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); },
    };
}

void replace_path_with_retries(const fs::path& source_path,
                               const fs::path& target_path,
                               bool cleanup_source_on_failure,
                               const ReplaceOperations& operations)
{
    const fs::path source = resolved(source_path);
    const fs::path target = resolved(target_path);
    // Leaves only by return or throw. The delay index is attempt - 1 and the last attempt does not
    // sleep, so with 3 attempts only delays 0 and 1 are used.
    for (int attempt = 1;; ++attempt) {
        std::error_code status_code;
        const auto status = fs::status(target, status_code);
        // Gives a read-only target its write bit back before each attempt. A failure here is
        // ignored, since the rename that follows reports what really matters.
        if (!status_code && fs::exists(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none) {
            std::error_code ignored;
            fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ignored);
        }
        try {
            operations.rename(source, target);
            return;
        } catch (const fs::filesystem_error& error) {
            // Only permission failures are retried; others, such as a rename across file systems,
            // fail at once.
            const bool retry = is_permission_failure(error.code()) && attempt < kReplaceAttempts;
            if (retry) {
                operations.sleep(kReplaceRetryDelays[attempt - 1]);
                continue;
            }
            // Both callers here pass true because their source is a temporary that must not be
            // left behind.
            if (cleanup_source_on_failure) {
                remove_quietly(source);
            }
            throw_nested_os_error("No se pudo reemplazar el archivo", target, error.code());
        }
    }
}

void save_text_atomically(const fs::path& path,
                          std::string_view text,
                          FileAccess access,
                          const ReplaceOperations& operations)
{
    const fs::path target = resolved(path);
    create_parent_folders(target);
    // The temporary gets its access mode before the rename, so the target never appears with a
    // wider one. For shared access the umask applies: 0666 under a umask of 022 gives 0644.
    const fs::path temporary = access == FileAccess::OWNER_ONLY
                                   ? support::write_temporary_sibling(target, text, 0600)
                                   : support::write_temporary_sibling(target, text, 0666, support::ModeBits::UMASKED);
    replace_path_with_retries(temporary, target, true, operations);
    sync_folder(target.parent_path());
}

void save_json_payload(const fs::path& path,
                       const domain::Json& payload,
                       FileAccess access,
                       const ReplaceOperations& operations)
{
    // Refused before any file is touched, because load_json_object accepts nothing but an object.
    if (!payload.is_object()) {
        throw domain::ValueError("El contenido de " + path.filename().string() + " debe ser un objeto JSON");
    }
    save_text_atomically(path, domain::dump_compact_ascii(payload), access, operations);
}

void copy_file_atomically(const fs::path& source_path, const fs::path& target_path, const ReplaceOperations& operations)
{
    const fs::path source = resolved(source_path);
    const fs::path target = resolved(target_path);
    // stat follows links, and a missing source or a folder is refused before the target's folder
    // is created.
    struct stat source_stat = {};
    if (::stat(source.c_str(), &source_stat) != 0 || !S_ISREG(source_stat.st_mode)) {
        throw domain::OsError("No se encontro el archivo de origen: " + source.string());
    }
    create_parent_folders(target);
    const std::string extension = target.extension().string();
    // Created empty with mode 0600, so the content stays private to the owner until the source's
    // mode is applied.
    const fs::path temporary = support::write_temporary_sibling(
        target, {}, 0600, support::ModeBits::EXACT, extension.empty() ? ".tmp" : extension);
    try {
        std::error_code code;
        // overwrite_existing is required because the temporary already exists.
        fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, code);
        if (code) {
            throw_os_error("No se pudo copiar el archivo", source, code);
        }
        // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640.
        if (::chmod(temporary.c_str(), source_stat.st_mode & 07777) != 0) {
            throw_errno("No se pudo copiar el archivo", source);
        }
        // Set after the copy, since writing the content would change the modification time again.
        // The values were read before the copy opened the source.
        const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
        if (::utimensat(AT_FDCWD, temporary.c_str(), times, 0) != 0) {
            throw_errno("No se pudo copiar el archivo", source);
        }
        const support::FileDescriptor fd(::open(temporary.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd.valid()) {
            throw_errno("No se pudo copiar el archivo", source);
        }
        // Has to precede the rename, or a crash could leave the target's name on content that
        // never reached the disk.
        sync_fd(fd.get(), target);
    } catch (...) {
        // Covers failures up to this point; from the rename on, replace_path_with_retries does the
        // cleanup.
        remove_quietly(temporary);
        throw;
    }
    replace_path_with_retries(temporary, target, true, operations);
    sync_folder(target.parent_path());
}

domain::Json load_json_object(const fs::path& path)
{
    const fs::path file = resolved(path);
    domain::Json value;
    try {
        const std::string content = support::read_file_bytes(file);
        // The parser checks UTF-8 inside strings; bytes outside strings are syntax errors anyway.
        value = domain::parse_json(content);
    } catch (...) {
        // A missing file also ends up here, so a caller that must tell it from damaged content has
        // to look at the nested cause.
        std::throw_with_nested(JsonStoreCorruptionError(corruption_message(file, "esta corrupto o no se puede leer")));
    }
    // Valid JSON such as [] or 5 is refused too, this time without a nested cause.
    if (!value.is_object()) {
        throw JsonStoreCorruptionError(corruption_message(file, "no contiene un objeto JSON valido"));
    }
    return value;
}

} // namespace velmora::persistence
