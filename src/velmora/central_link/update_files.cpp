/*
 * Provides the disk operations for updates: hashing files block by block, creating folders under
 * random names and replacing files. sha256_of_file feeds a Sha256Stream through hash_file_into,
 * which can also add several files to one running digest. The atomic copy fills a temporary
 * sibling and leaves the final switch to rename_replacing. Failures are thrown, except in
 * resolves_inside, which answers false for a path it cannot resolve.
 */
#include "velmora/central_link/update_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/bytes.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/support/posix_file.h"

namespace velmora::central_link {
namespace {

// Bounds the retries after a name collision, for folders and temporary files alike, so repeated
// collisions end in an error and not in an endless loop.
constexpr int kNameAttempts = 100;

support::FileDescriptor open_for_reading(const std::filesystem::path& path)
{
    support::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        support::throw_os_error("No se pudo abrir el archivo", path, errno);
    }
    return fd;
}

// Reads up to `size` bytes, retrying interrupted reads; 0 at the end of the file.
std::size_t read_some(int fd, char* buffer, std::size_t size, const std::filesystem::path& path)
{
    // A signal can interrupt a read before any byte arrives; that is no failure, so only EINTR
    // goes round again. A short read is returned as it is, and callers loop until they get 0.
    while (true) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            support::throw_os_error("No se pudo leer el archivo", path, errno);
        }
    }
}

std::string random_suffix()
{
    // Six bytes give twelve hexadecimal digits, which are valid in any file name.
    return domain::to_hex(domain::random_bytes(6));
}

[[noreturn]] void
throw_filesystem_error(const std::string& what, const std::filesystem::path& path, const std::error_code& error)
{
    throw domain::OsError(what + " " + path.string() + ": " + error.message());
}

} // namespace

// Keeps the OpenSSL type out of the header. State is incomplete there, so the constructor and
// destructor have to be defined in this file.
struct Sha256Stream::State
{
    EVP_MD_CTX* context = nullptr;
};

Sha256Stream::Sha256Stream()
    : m_state(std::make_unique<State>())
{
    m_state->context = EVP_MD_CTX_new();
    if (m_state->context == nullptr || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1) {
        // A throwing constructor never reaches the destructor, and State holds a raw pointer, so
        // the context is freed here. EVP_MD_CTX_free accepts null, which covers a failed
        // allocation.
        EVP_MD_CTX_free(m_state->context);
        throw domain::OsError("No se pudo iniciar el calculo SHA-256");
    }
}

Sha256Stream::~Sha256Stream()
{
    EVP_MD_CTX_free(m_state->context);
}

void Sha256Stream::update(std::string_view data)
{
    if (!data.empty() && EVP_DigestUpdate(m_state->context, data.data(), data.size()) != 1) {
        throw domain::OsError("No se pudo calcular el SHA-256");
    }
}

std::string Sha256Stream::finish()
{
    domain::Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    // A finalised context takes no more data until it is initialised again; doing that at once
    // lets the same stream start a new digest.
    if (EVP_DigestFinal_ex(m_state->context, digest.data(), &size) != 1 ||
        EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1) {
        throw domain::OsError("No se pudo calcular el SHA-256");
    }
    // The buffer has room for OpenSSL's largest digest. SHA-256 fills 32 bytes, so the rest is cut
    // off before the conversion to 64 characters.
    digest.resize(size);
    return domain::to_hex(digest);
}

void hash_file_into(Sha256Stream& digest, const std::filesystem::path& path, const std::function<void()>& before_block)
{
    const support::FileDescriptor fd = open_for_reading(path);
    std::vector<char> buffer(kUpdateBlockSize);
    while (true) {
        // Also runs before the read that finds the end: once for an empty file, at least three
        // times for one of 1.5 MiB. An exception from it abandons the hash partway.
        if (before_block) {
            before_block();
        }
        const std::size_t got = read_some(fd.get(), buffer.data(), buffer.size(), path);
        if (got == 0) {
            return;
        }
        digest.update(std::string_view(buffer.data(), got));
    }
}

std::string sha256_of_file(const std::filesystem::path& path, const std::function<void()>& before_block)
{
    Sha256Stream digest;
    hash_file_into(digest, path, before_block);
    return digest.finish();
}

std::filesystem::path create_unique_folder(const std::filesystem::path& parent, std::string_view prefix)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::filesystem::path folder = parent / (std::string(prefix) + random_suffix());
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return folder;
        }
        // EEXIST means the name is taken, so an existing folder is never adopted and another name
        // is tried. A new name would not cure any other error.
        if (errno != EEXIST) {
            support::throw_os_error("No se pudo crear la carpeta", folder, errno);
        }
    }
    support::throw_os_error("No se pudo crear la carpeta", parent / std::string(prefix), EEXIST);
}

void copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target)
{
    const support::FileDescriptor in = open_for_reading(source);
    struct stat info = {};
    if (::fstat(in.get(), &info) != 0) {
        support::throw_os_error("No se pudo leer el archivo", source, errno);
    }
    // Drops the file type bits and keeps the permissions with the set-ID and sticky bits, as
    // fchmod expects.
    const mode_t mode = info.st_mode & 07777;

    std::filesystem::path temporary;
    support::FileDescriptor out;
    for (int attempt = 0; attempt < kNameAttempts && !out.valid(); ++attempt) {
        // The temporary file shares the target's folder because rename cannot cross file systems.
        // For "app.bin" the name is ".app.bin-" plus twelve digits.
        temporary = target.parent_path() / ("." + target.filename().string() + "-" + random_suffix());
        // O_EXCL refuses a name that already exists, even as a link. Owner-only access keeps the
        // partial copy private until the final mode is set.
        out = support::FileDescriptor(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
        if (!out.valid() && errno != EEXIST) {
            support::throw_os_error("No se pudo crear el archivo temporal", temporary, errno);
        }
    }
    if (!out.valid()) {
        support::throw_os_error("No se pudo crear el archivo temporal", temporary, EEXIST);
    }
    try {
        std::vector<char> buffer(kUpdateBlockSize);
        while (const std::size_t got = read_some(in.get(), buffer.data(), buffer.size(), source)) {
            support::write_all(out.get(), std::string_view(buffer.data(), got), temporary);
        }
        // The mode is set after the last write and before fsync, so contents and permissions are
        // both on disk before the rename exposes them.
        if (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0) {
            support::throw_os_error("No se pudo asegurar en disco el archivo", temporary, errno);
        }
        if (const int error = out.close(); error != 0) {
            support::throw_os_error("No se pudo cerrar el archivo", temporary, error);
        }
        rename_replacing(temporary, target);
    } catch (...) {
        // Every failure after the temporary file was created passes here. Once the rename has
        // succeeded the temporary name is gone, so unlink changes nothing and the target stays
        // replaced.
        out.close();
        ::unlink(temporary.c_str());
        throw;
    }
}

void copy_file_with_metadata(const std::filesystem::path& source, const std::filesystem::path& target)
{
    std::error_code error;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        throw_filesystem_error("No se pudo copiar el archivo", source, error);
    }
    // The date is copied last because writing the contents sets a new modification time on the
    // target.
    const auto modified = std::filesystem::last_write_time(source, error);
    if (!error) {
        std::filesystem::last_write_time(target, modified, error);
    }
    if (error) {
        throw_filesystem_error("No se pudo copiar la fecha del archivo", source, error);
    }
}

void rename_replacing(const std::filesystem::path& source, const std::filesystem::path& target)
{
    if (::rename(source.c_str(), target.c_str()) != 0) {
        support::throw_os_error("No se pudo reemplazar el archivo", target, errno);
    }
    // The rename changes the folder's entries, not the file, so the folder needs its own sync. The
    // contents must already have been synced by the caller.
    support::sync_folder(target.parent_path());
}

bool resolves_inside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) {
        return false;
    }
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        return false;
    }
    // Compares whole path components, not characters: "/a/bc" is not inside "/a/b". The folder
    // itself does not count as inside, since a component must remain after the shared part.
    const auto [base_end, path_at] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    return base_end == base.end() && path_at != resolved.end();
}

} // namespace velmora::central_link
