#include "velmora/reporting/export_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"

namespace velmora::reporting {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void raise_os_error(const std::string& what, const fs::path& path, int error_number)
{
    throw domain::OsError("No se pudo escribir el archivo de exportacion " + path.string() + ": " + what + " (" +
                          std::strerror(error_number) + ")");
}

void sync_folder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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
    const fs::path name = absolute.lexically_normal().filename();
    if (name.empty() || name == "." || name == "..") {
        throw domain::ValueError("La ruta de exportacion debe nombrar un archivo");
    }
    const fs::path parent = absolute.lexically_normal().parent_path();
    fs::create_directories(parent, error);
    if (error) {
        raise_os_error("no se pudo crear la carpeta", parent, error.value());
    }
    // The canonical target, so that the staging sibling and the rename land where the user's path really points.
    m_target = fs::weakly_canonical(parent / name, error);
    if (error) {
        raise_os_error("ruta no valida", output_path, error.value());
    }
    if (fs::is_directory(m_target, error)) {
        throw domain::ValueError("La ruta de exportacion es una carpeta: " + m_target.string());
    }
    const fs::path folder = m_target.parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path candidate =
            folder / ("." + m_target.filename().string() + "." + domain::uuid4().substr(0, 12) + ".part");
        m_descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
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
