/*
 * Creates folders one path component at a time and replaces files through a temporary sibling.
 * Writing first creates the parent folder, then runs write, sync, close and rename in that order;
 * a failure in these steps removes the temporary file and rethrows. System errors are turned into
 * exceptions that carry the path concerned.
 */
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/crypto.h"
#include "velmora/infrastructure/atomic_file.h"
#include "velmora/infrastructure/posix_file_linux.h"

namespace velmora::infrastructure {

using posix::FileDescriptor;
using posix::throw_os_error;

void create_private_directories(const std::filesystem::path& folder)
{
    const std::filesystem::path absolute = std::filesystem::absolute(folder).lexically_normal();
    std::filesystem::path current;
    for (const auto& part : absolute) {
        current /= part;
        // The root needs no creation, and a trailing slash yields an empty last part.
        if (part.empty() || current == current.root_path()) {
            continue;
        }
        // Creating first and examining only on failure also accepts a folder that another process
        // makes at the same moment.
        if (::mkdir(current.c_str(), 0700) == 0) {
            // The umask may have taken owner bits away.
            ::chmod(current.c_str(), 0700);
            continue;
        }
        // Saved at once, because the stat call below may overwrite errno.
        const int error = errno;
        struct stat info
        {
        };
        if (::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        throw_os_error("No se pudo crear la carpeta", current, error == EEXIST ? ENOTDIR : error);
    }
}

void write_file_atomically(const std::filesystem::path& target, std::string_view content, unsigned mode)
{
    const std::filesystem::path absolute = std::filesystem::absolute(target);
    const std::filesystem::path folder = absolute.parent_path();
    create_private_directories(folder);

    std::filesystem::path temporary;
    FileDescriptor fd;
    // O_EXCL refuses a name that already exists, so a collision draws a new random name; any other
    // error ends the attempts at once.
    for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
        temporary =
            folder / ("." + absolute.filename().string() + "." + domain::to_hex(domain::random_bytes(8)) + ".tmp");
        fd = FileDescriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd.valid() && errno != EEXIST) {
            throw_os_error("No se pudo crear el archivo temporal", temporary, errno);
        }
    }
    if (!fd.valid()) {
        throw_os_error("No se pudo crear el archivo temporal", temporary, EEXIST);
    }
    try {
        // The mode given to open is reduced by the umask; fchmod sets it exactly.
        if (::fchmod(fd.get(), mode) != 0) {
            throw_os_error("No se pudieron fijar los permisos de", temporary, errno);
        }
        posix::write_all(fd.get(), content, temporary);
        // Must come before the rename, or a crash could leave the target name on a file whose
        // content never reached the disk.
        if (::fsync(fd.get()) != 0) {
            throw_os_error("No se pudo asegurar en disco el archivo", temporary, errno);
        }
        if (const int error = fd.close(); error != 0) {
            throw_os_error("No se pudo cerrar el archivo", temporary, error);
        }
        if (::rename(temporary.c_str(), absolute.c_str()) != 0) {
            throw_os_error("No se pudo reemplazar el archivo", absolute, errno);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename changes the folder's entries, so it survives a power loss only once the folder is
    // synced as well.
    posix::sync_folder(folder);
}

} // namespace velmora::infrastructure
