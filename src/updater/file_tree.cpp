/*
 * Lists, copies, replaces and hashes directory entries without following a link in the last part
 * of a path. copy_entry looks at the source once and hands it to a link copier or a file copier;
 * both refuse an existing target and delete what they made if a later step fails.
 * replace_with_copy builds on that: it copies to a random name in the target's folder, renames the
 * copy over the target and then syncs the folder. The two listings share one walk and differ in
 * the type test they pass. No state is kept between calls.
 */
#include "updater/file_tree.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/support/posix_file.h"

namespace velmora::updater {

namespace {

namespace fs = std::filesystem;
using support::FileDescriptor;

constexpr std::size_t kChunkSize = 1024 * 1024;

struct stat lstat_or_throw(const fs::path& path)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0) {
        support::throw_os_error("No se pudo leer", path, errno);
    }
    return info;
}

// The flag dates the link itself; without it the call would change the file the link points to, or
// fail on a dangling link.
void set_link_times(const struct stat& info, const fs::path& target)
{
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        support::throw_os_error("No se pudieron fijar las fechas de", target, errno);
    }
}

void copy_link(const fs::path& source, const fs::path& target, const struct stat& info)
{
    // readlink adds no terminating null and rejects a buffer of size 0, so one byte is added. A
    // link to "lib/a" has size 5, gets 6 bytes and is cut back to the returned 5.
    std::string content(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, '\0');
    const ssize_t length = ::readlink(source.c_str(), content.data(), content.size());
    if (length < 0) {
        support::throw_os_error("No se pudo leer el enlace", source, errno);
    }
    content.resize(static_cast<std::size_t>(length));
    // An existing target makes this fail, and the throw stays outside the try block, so an entry
    // made by someone else is not unlinked.
    if (::symlink(content.c_str(), target.c_str()) != 0) {
        support::throw_os_error("No se pudo crear el enlace", target, errno);
    }
    try {
        set_link_times(info, target);
    } catch (...) {
        ::unlink(target.c_str());
        throw;
    }
}

void copy_regular_file(const fs::path& source, const fs::path& target)
{
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in.valid()) {
        support::throw_os_error("No se pudo abrir", source, errno);
    }
    // Mode and times are read from the open descriptor, so they belong to the file whose bytes are
    // copied even if the path is replaced meanwhile.
    struct stat info
    {
    };
    if (::fstat(in.get(), &info) != 0) {
        support::throw_os_error("No se pudo leer", source, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        support::throw_os_error("No es un archivo", source, EINVAL);
    }
    // O_EXCL refuses an existing target before the cleanup below can apply to it. Mode 0600 keeps
    // the content private to its owner until the real mode is set.
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out.valid()) {
        support::throw_os_error("No se pudo crear", target, errno);
    }
    try {
        std::unique_ptr<char[]> buffer(new char[kChunkSize]);
        for (;;) {
            const ssize_t got = ::read(in.get(), buffer.get(), kChunkSize);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                support::throw_os_error("No se pudo leer", source, errno);
            }
            if (got == 0) {
                break;
            }
            support::write_all(out.get(), std::string_view(buffer.get(), static_cast<std::size_t>(got)), target);
        }
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
        // 0100755 becomes 0755. Unlike the mode given to open, this one is not reduced by the
        // umask.
        if (::fchmod(out.get(), info.st_mode & 07777) != 0) {
            support::throw_os_error("No se pudieron fijar los permisos de", target, errno);
        }
        // The times go last: any later write would move the modification time again.
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (::futimens(out.get(), times) != 0) {
            support::throw_os_error("No se pudieron fijar las fechas de", target, errno);
        }
        if (::fsync(out.get()) != 0) {
            support::throw_os_error("No se pudo asegurar en disco", target, errno);
        }
        // A delayed write error may surface only on closing, so it counts as a failed copy and the
        // target is removed.
        if (const int error = out.close(); error != 0) {
            support::throw_os_error("No se pudo cerrar", target, error);
        }
    } catch (...) {
        out.close();
        ::unlink(target.c_str());
        throw;
    }
}

// `wanted` sees the entry's own type, not that of a link's destination. Sorting puts "a" before
// "a/b", so a folder precedes its contents.
std::vector<std::string> list_below(const fs::path& root, bool (*wanted)(fs::file_type))
{
    std::vector<std::string> paths;
    // Links to folders are not entered: the default options never follow them.
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        if (wanted(it->symlink_status().type())) {
            paths.push_back(it->path().lexically_relative(root).generic_string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// Compares whole components, not characters: "/opt/app2" is not within "/opt/app", though the text
// starts the same.
bool is_within(const fs::path& path, const fs::path& folder)
{
    auto inner = path.begin();
    for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
        // A trailing slash gives the folder an empty last component. Reaching it means all the
        // earlier ones matched, so "/opt/app" is within "/opt/app/".
        if (outer->empty() && std::next(outer) == folder.end()) {
            return true;
        }
        if (inner == path.end() || *inner != *outer) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> list_files_and_links(const fs::path& root)
{
    return list_below(
        root, [](fs::file_type type) { return type == fs::file_type::regular || type == fs::file_type::symlink; });
}

std::vector<std::string> list_folders(const fs::path& root)
{
    return list_below(root, [](fs::file_type type) { return type == fs::file_type::directory; });
}

void copy_entry(const fs::path& source, const fs::path& target)
{
    const struct stat info = lstat_or_throw(source);
    if (S_ISLNK(info.st_mode)) {
        copy_link(source, target, info);
        return;
    }
    // A folder also ends up here and is refused with EINVAL once opened.
    copy_regular_file(source, target);
}

void replace_with_copy(const fs::path& source, const fs::path& target)
{
    const fs::path folder = target.parent_path();
    fs::path temporary;
    for (int attempt = 0;; ++attempt) {
        // For "bin/tool" this gives "bin/.tool-", 12 hex digits and ".restore". It must be in the
        // target's own folder because rename cannot cross file systems.
        temporary =
            folder / ("." + target.filename().string() + "-" + domain::to_hex(domain::random_bytes(6)) + ".restore");
        try {
            copy_entry(source, temporary);
            break;
        } catch (const domain::OsError&) {
            // Only a name taken by something else is worth another try.
            std::error_code ignored;
            // copy_entry removes its own partial output, so an entry still there means the name
            // was taken. If none is there, the failure was a real one and is passed on; the 21st
            // failed attempt is passed on too.
            if (attempt >= 20 || !fs::exists(fs::symlink_status(temporary, ignored))) {
                throw;
            }
        }
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved first because unlink may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        support::throw_os_error("No se pudo reemplazar", target, error);
    }
    support::sync_folder(folder);
}

std::string sha256_of_file(const fs::path& file)
{
    FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in.valid()) {
        support::throw_os_error("No se pudo abrir", file, errno);
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw domain::OsError("No se pudo preparar el cálculo de SHA-256");
    }
    std::unique_ptr<char[]> buffer(new char[kChunkSize]);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.get(), kChunkSize);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            support::throw_os_error("No se pudo leer", file, errno);
        }
        if (got == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(got));
    }
    // Sized for the largest digest OpenSSL produces, then cut to the length reported: 32 bytes for
    // SHA-256, hence 64 hex digits.
    domain::Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
        throw domain::OsError("No se pudo calcular el SHA-256");
    }
    digest.resize(length);
    return domain::to_hex(digest);
}

} // namespace velmora::updater
