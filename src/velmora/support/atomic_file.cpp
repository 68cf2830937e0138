/*
 * Writes files so that a reader finds the previous content or the new one, and reads whole files
 * back. A replacement makes the parent folders, fills and flushes a randomly named sibling,
 * renames it over the target and then syncs the folder. That order matters: the content must be on
 * disk before the target's name points at it.
 */
#include "velmora/support/atomic_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/support/posix_file.h"

namespace velmora::support {

namespace {

// Callers tell a refused access apart (a read-only folder, a file held by another account).
[[noreturn]] void throw_write_error(const std::string& what, const std::filesystem::path& path, int error)
{
    const std::string message = what + " " + path.string() + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        throw domain::PermissionError(message);
    }
    throw domain::OsError(message);
}

} // namespace

void create_private_directories(const std::filesystem::path& folder)
{
    // Normalised first, so `.` and `..` are resolved in the text and create nothing: `/a/b/../c`
    // makes `/a` and `/a/c`, not `/a/b`.
    const std::filesystem::path absolute = std::filesystem::absolute(folder).lexically_normal();
    std::filesystem::path current;
    for (const auto& part : absolute) {
        current /= part;
        // A trailing slash gives an empty last part, and the root cannot be created.
        if (part.empty() || current == current.root_path()) {
            continue;
        }
        // Creating first and checking afterwards copes with another process making the same folder
        // in between.
        if (::mkdir(current.c_str(), 0700) == 0) {
            // The umask may have taken owner bits away.
            ::chmod(current.c_str(), 0700);
            continue;
        }
        // Saved because stat may overwrite errno.
        const int error = errno;
        struct stat info
        {
        };
        if (::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        // EEXIST here means the name is taken but did not prove to be a folder, so "not a
        // directory" explains more than "exists".
        throw_os_error("No se pudo crear la carpeta", current, error == EEXIST ? ENOTDIR : error);
    }
}

std::filesystem::path write_temporary_sibling(const std::filesystem::path& target,
                                              std::string_view content,
                                              unsigned mode,
                                              ModeBits bits,
                                              std::string_view suffix)
{
    // The same folder as the target, because rename cannot cross file systems.
    const std::filesystem::path folder = target.parent_path();
    const std::string prefix = "." + target.stem().string() + "-";
    std::filesystem::path temporary;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
        temporary = folder / (prefix + domain::to_hex(domain::random_bytes(8)) + std::string(suffix));
        fd = FileDescriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        // Only a name already taken earns another attempt; other errors would repeat.
        if (!fd.valid() && errno != EEXIST) {
            throw_write_error("No se pudo crear el archivo temporal", temporary, errno);
        }
    }
    if (!fd.valid()) {
        throw_write_error("No se pudo crear el archivo temporal", temporary, EEXIST);
    }
    try {
        // The umask has already cut the mode given to open. With mode 0660 and umask 022 the file
        // starts as 0640, and fchmod makes it 0660.
        if (bits == ModeBits::EXACT && ::fchmod(fd.get(), mode) != 0) {
            throw_write_error("No se pudieron fijar los permisos de", temporary, errno);
        }
        write_all(fd.get(), content, temporary);
        if (::fsync(fd.get()) != 0) {
            throw_write_error("No se pudo asegurar en disco el archivo", temporary, errno);
        }
        // Closed by hand because some file systems report a failed write only at close.
        if (const int error = fd.close(); error != 0) {
            throw_write_error("No se pudo cerrar el archivo", temporary, error);
        }
    } catch (...) {
        fd.close();
        ::unlink(temporary.c_str());
        throw;
    }
    return temporary;
}

void write_file_atomically(const std::filesystem::path& target, std::string_view content, unsigned mode)
{
    // A bare name such as `notes.txt` has an empty parent path; made absolute, it yields a real
    // folder to write in and sync.
    const std::filesystem::path absolute = std::filesystem::absolute(target);
    const std::filesystem::path folder = absolute.parent_path();
    create_private_directories(folder);
    const std::filesystem::path temporary = write_temporary_sibling(absolute, content, mode);
    if (::rename(temporary.c_str(), absolute.c_str()) != 0) {
        // Saved because unlink may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw_write_error("No se pudo reemplazar el archivo", absolute, error);
    }
    // The rename is a change to the folder, which must reach the disk too for the new name to
    // survive a power loss.
    sync_folder(folder);
}

std::string read_file_bytes(const std::filesystem::path& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        throw_os_error("No se pudo abrir el archivo", path, errno);
    }
    return read_all(fd.get(), path);
}

} // namespace velmora::support
