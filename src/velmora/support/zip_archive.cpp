/*
 * Holds what ZIP reading and writing share: the refusal error, the key for comparing names,
 * exclusive creation of private files, a per-thread UTF-8 locale guard and the rule for acceptable
 * member names. The locale guard restores the earlier locale when it goes out of scope, so it must
 * be destroyed on the thread that made it.
 */
#include "velmora/support/zip_archive.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/text.h"
#include "velmora/support/zip_archive_internal.h"

namespace velmora::support {

namespace zip_detail {

void refuse(const std::string& reason)
{
    throw ZipArchiveError("El archivo ZIP no es valido: " + reason);
}

std::string name_key(std::string_view name)
{
    return domain::to_lower_ascii(name);
}

FileDescriptor create_owner_only(const std::filesystem::path& path)
{
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        throw_os_error("No se pudo crear el archivo", path, errno);
    }
    // The umask may have narrowed the mode; nothing may widen it.
    if (::fchmod(fd.get(), 0600) != 0) {
        // Saved first, since close and unlink may overwrite errno.
        const int error = errno;
        fd.close();
        ::unlink(path.c_str());
        throw_os_error("No se pudieron fijar los permisos de", path, error);
    }
    return fd;
}

namespace {

locale_t utf8_ctype()
{
    // Made once and kept for the whole process; where no UTF-8 locale exists, names stay as the process locale has
    // them.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

Utf8NameLocale::Utf8NameLocale()
{
    // Without such a locale m_previous stays null, which tells the destructor that there is
    // nothing to restore.
    if (const locale_t locale = utf8_ctype(); locale != static_cast<locale_t>(nullptr)) {
        m_previous = ::uselocale(locale);
    }
}

Utf8NameLocale::~Utf8NameLocale()
{
    if (m_previous != static_cast<locale_t>(nullptr)) {
        ::uselocale(m_previous);
    }
}

} // namespace zip_detail

bool is_safe_zip_name(std::string_view name)
{
    if (name.empty() || name.front() == '/') {
        return false;
    }
    // Read as unsigned, so the bytes of UTF-8 letters (0x80 and up) are not mistaken for negative
    // values below 0x20.
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') {
            return false;
        }
    }
    std::string_view rest = name;
    // One slash is dropped: "a/" leaves "a" and passes, while "a//" leaves "a/", whose last
    // component is empty, and is refused.
    if (rest.back() == '/') {
        rest.remove_suffix(1);
    }
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(slash + 1);
    }
}

} // namespace velmora::support
