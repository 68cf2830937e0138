/*
 * Builds an export in a hidden file beside its target and moves it into place with a rename, so
 * the target holds either the old file or the complete new one. The constructor settles the path
 * and leaves a new staging file open. A writer fills it through the descriptor, or calls
 * close_descriptor and opens the staging path itself, and then calls commit once. m_descriptor is
 * -1 while nothing is open, and m_committed tells the destructor whether the staging file must
 * still be removed.
 */
#include "velmora/reporting/export_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"

namespace velmora::reporting {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;
// Exports hold names and pay data: a new file is for its owner only.
constexpr mode_t kNewFileMode = 0600;

[[noreturn]] void raise_os_error(const std::string& what, const fs::path& path, int error_number)
{
    throw domain::OsError("No se pudo escribir el archivo de exportacion " + path.string() + ": " + what + " (" +
                          std::strerror(error_number) + ")");
}

// A rename changes the folder, not the file, so the folder needs its own fsync for the new entry
// to survive a power cut.
void sync_folder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// Follows the links of the last component by hand, so that each one can be checked: a link another user planted
/// (in a shared folder) would otherwise send the export, with this user's rights, onto a file of its choosing.
fs::path resolve_final_links(fs::path current, const fs::path& output_path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info = {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        if (info.st_uid != ::geteuid()) {
            throw domain::ValueError("La ruta de exportacion es un enlace de otro usuario: " + output_path.string());
        }
        std::error_code error;
        fs::path next = fs::read_symlink(current, error);
        if (error) {
            raise_os_error("ruta no valida", output_path, error.value());
        }
        // A relative link counts from the folder that holds it, not from the working directory:
        // /data/out.csv pointing to ../x/a.csv gives /data/../x/a.csv.
        if (next.is_relative()) {
            next = current.parent_path() / next;
        }
        const fs::path name = next.filename();
        if (name.empty() || name == "." || name == "..") {
            // A link to a folder, which the caller refuses.
            current = fs::weakly_canonical(next, error);
            if (error) {
                raise_os_error("ruta no valida", output_path, error.value());
            }
            return current;
        }
        // Only the parent is made canonical; resolving the last name here too would follow a
        // further link before the next pass checks its owner.
        current = fs::weakly_canonical(next.parent_path(), error) / name;
        if (error) {
            raise_os_error("ruta no valida", output_path, error.value());
        }
    }
    // A chain of 39 links still resolves, because the 40th pass finds the plain file; a 40th link,
    // or a loop, ends here.
    raise_os_error("ruta no valida", output_path, ELOOP);
}

} // namespace

StagedExportFile::StagedExportFile(const fs::path& output_path)
{
    if (output_path.empty()) {
        throw domain::ValueError("La ruta del archivo de exportacion es obligatoria");
    }
    std::error_code error;
    fs::path absolute = fs::absolute(output_path, error);
    if (error) {
        raise_os_error("ruta no valida", output_path, error.value());
    }
    // Normalising first exposes paths without a file name: /data/ and /data/. both end in an empty
    // component.
    const fs::path name = absolute.lexically_normal().filename();
    if (name.empty() || name == "." || name == "..") {
        throw domain::ValueError("La ruta de exportacion debe nombrar un archivo");
    }
    const fs::path parent = absolute.lexically_normal().parent_path();
    // Must come before fs::canonical, which fails on a folder that does not exist.
    fs::create_directories(parent, error);
    if (error) {
        raise_os_error("no se pudo crear la carpeta", parent, error.value());
    }
    // The canonical target, so that the staging sibling and the rename land where the user's path really points.
    const fs::path folder_path = fs::canonical(parent, error);
    if (error) {
        raise_os_error("ruta no valida", output_path, error.value());
    }
    m_target = resolve_final_links(folder_path / name, output_path);
    if (fs::is_directory(m_target, error)) {
        throw domain::ValueError("La ruta de exportacion es una carpeta: " + m_target.string());
    }
    const fs::path folder = m_target.parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Staying in the target's folder keeps the rename within one file system, where it
        // replaces the target in one step.
        const fs::path candidate =
            folder / ("." + m_target.filename().string() + "." + domain::uuid4().substr(0, 12) + ".part");
        // O_EXCL refuses a name already taken, even by a link, so the export is not written into a
        // file that was there before.
        m_descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kNewFileMode);
        if (m_descriptor >= 0) {
            m_staging = candidate;
            return;
        }
        if (errno != EEXIST) {
            raise_os_error("no se pudo crear el archivo", m_target, errno);
        }
    }
    raise_os_error("no se pudo crear el archivo", m_target, EEXIST);
}

StagedExportFile::~StagedExportFile()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
    if (!m_committed && !m_staging.empty()) {
        std::error_code ignored;
        fs::remove(m_staging, ignored);
    }
}

void StagedExportFile::close_descriptor()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        // Keeps the destructor from closing a number the process may have reused, and tells commit
        // to reopen the file.
        m_descriptor = -1;
    }
}

void StagedExportFile::commit()
{
    if (m_descriptor < 0) {
        m_descriptor = ::open(m_staging.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (m_descriptor < 0) {
            raise_os_error("no se pudo reabrir el archivo", m_target, errno);
        }
    }
    // A replaced file keeps its mode (the rename would otherwise widen or narrow who may read it).
    mode_t mode = kNewFileMode;
    struct stat existing = {};
    if (::lstat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
    }
    if (::fchmod(m_descriptor, mode) != 0) {
        raise_os_error("no se pudieron fijar los permisos", m_target, errno);
    }
    // Has to precede the rename: otherwise a crash could leave the target's name on a file whose
    // data never reached the disk.
    if (::fsync(m_descriptor) != 0) {
        raise_os_error("no se pudo guardar en disco", m_target, errno);
    }
    ::close(m_descriptor);
    m_descriptor = -1;
    if (::rename(m_staging.c_str(), m_target.c_str()) != 0) {
        raise_os_error("no se pudo reemplazar el archivo", m_target, errno);
    }
    m_committed = true;
    sync_folder(m_target.parent_path());
}

} // namespace velmora::reporting
