/*
 * Opens a ZIP in two stages and then inflates members on request. The constructor judges the
 * central directory's records first and afterwards walks libarchive over the same file, requiring
 * each header to agree with its record. Reading keeps one forward pass alive between calls,
 * tracked by the index of the next member, and starts again when an earlier member is wanted or a
 * read has failed. Data goes to the caller's sink block by block, after the size limits have been
 * checked, so a sink may have received part of a member that is then refused.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <set>
#include <utility>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/support/zip_archive.h"
#include "velmora/support/zip_archive_internal.h"

namespace velmora::support {

namespace {

using zip_detail::kChunk;
using zip_detail::refuse;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
// Stands for whatever is neither of the two accepted methods. The constructor admits no entry with
// this value, so a header that maps to it fails the comparison in check_header.
constexpr std::uint16_t kMethodOther = 0xFFFF;

struct ReadArchiveFree
{
    void operator()(archive* handle) const
    {
        archive_read_free(handle);
    }
};

// libarchive names a member's method only in the format name it gives each header ("ZIP 2.0 (deflation)").
std::uint16_t method_of(archive* handle)
{
    const char* format = archive_format_name(handle);
    const std::string_view name = format != nullptr ? format : "";
    if (name.ends_with("(uncompressed)")) {
        return kMethodStored;
    }
    if (name.ends_with("(deflation)")) {
        return kMethodDeflated;
    }
    return kMethodOther;
}

// Refuses a header of libarchive that disagrees with the central directory's record of the member.
void check_header(archive* handle, archive_entry* header, const ZipEntry& entry)
{
    const char* name = archive_entry_pathname(header);
    // A size is compared just when libarchive knows one at this point; otherwise read_entry
    // settles it by counting the output.
    if (name == nullptr || entry.name != name || method_of(handle) != entry.method ||
        (archive_entry_size_is_set(header) != 0 &&
         static_cast<std::uint64_t>(archive_entry_size(header)) != entry.uncompressed_size)) {
        refuse("cabecera local incoherente " + entry.name);
    }
    if (archive_entry_is_encrypted(header) != 0) {
        refuse("miembro cifrado " + entry.name);
    }
    const auto type = archive_entry_filetype(header);
    // Judged from libarchive's view as well, because the constructor's check of the type covers
    // just members marked as made on Unix.
    if (type != AE_IFREG && type != AE_IFDIR) {
        refuse("enlace o archivo especial " + entry.name);
    }
}

} // namespace

// The open file and, between calls, one libarchive reader over it that walks forward through the members.
class ZipReader::State
{
public:
    explicit State(const std::filesystem::path& archive)
        : path(archive)
        , fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (!fd.valid()) {
            throw_os_error("No se pudo abrir el archivo", path, errno);
        }
        // Asked of the open descriptor and not of the path, so the answer belongs to the very file
        // that will be read, even if the path is replaced meanwhile.
        struct stat info = {};
        if (::fstat(fd.get(), &info) != 0) {
            throw_os_error("No se pudo leer el archivo", path, errno);
        }
        if (!S_ISREG(info.st_mode)) {
            refuse("no es un archivo regular");
        }
        size = static_cast<std::int64_t>(info.st_size);
    }

    // Starts a fresh pass: libarchive finds the central directory and hands its members over in order.
    void open()
    {
        // The old reader goes first, then the fields its callbacks use are reset, so that nothing
        // of an earlier pass, such as a kept read error, reaches the new one.
        handle.reset();
        failure = nullptr;
        position = 0;
        next_index = 0;
        handle.reset(archive_read_new());
        archive* a = handle.get();
        if (a == nullptr) {
            throw domain::OsError("No se pudo iniciar la lectura del archivo ZIP");
        }
        // libarchive keeps `this` as callback data, so the State must not move while a handle
        // exists; ZipReader holds it by pointer, and moving a ZipReader leaves its address
        // unchanged.
        if (archive_read_support_format_zip_seekable(a) != ARCHIVE_OK ||
            archive_read_set_read_callback(a, &State::read_block) != ARCHIVE_OK ||
            archive_read_set_seek_callback(a, &State::seek_to) != ARCHIVE_OK ||
            archive_read_set_callback_data(a, this) != ARCHIVE_OK || archive_read_open1(a) != ARCHIVE_OK) {
            fail("no se reconoce como archivo ZIP");
        }
    }

    // The next member's header, or nullptr at the end. Any complaint of libarchive (a damaged or inconsistent
    // header, a name that is not valid UTF-8) refuses the archive.
    archive_entry* next_header()
    {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(handle.get(), &entry);
        if (rc == ARCHIVE_EOF) {
            return nullptr;
        }
        if (rc != ARCHIVE_OK) {
            fail("directorio central o cabecera danados");
        }
        // Counted after success, so next_index equals the number of headers handed out in this
        // pass.
        ++next_index;
        return entry;
    }

    // After a failed libarchive call: the read error it hit, else the refusal; the pass cannot go on either way.
    [[noreturn]] void fail(const std::string& reason)
    {
        const std::exception_ptr error = failure;
        handle.reset();
        // Told apart so that a disk fault surfaces as domain::OsError and is not taken for a
        // malformed archive.
        if (error) {
            std::rethrow_exception(error);
        }
        refuse(reason);
    }

    // libarchive's callbacks; an exception must not cross its C frames, so a read error is kept for `fail`.
    static la_ssize_t read_block(archive*, void* client, const void** data)
    {
        auto* self = static_cast<State*>(client);
        *data = self->buffer.data();
        while (true) {
            // Reads at the pass's own position, which seek_to may have changed. A result of 0 is
            // passed on and tells libarchive that the file has ended.
            const ssize_t got = ::pread(self->fd.get(), self->buffer.data(), self->buffer.size(), self->position);
            if (got >= 0) {
                self->position += got;
                return got;
            }
            if (errno != EINTR) {
                // Thrown and caught on the spot to obtain a complete exception object; -1 then
                // makes the libarchive call fail, and its caller reaches `fail`.
                try {
                    throw_os_error("No se pudo leer el archivo", self->path, errno);
                } catch (...) {
                    self->failure = std::current_exception();
                }
                return -1;
            }
        }
    }

    static la_int64_t seek_to(archive*, void* client, la_int64_t offset, int whence)
    {
        auto* self = static_cast<State*>(client);
        const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? self->position : self->size;
        // Refuses a target before the start of the file. With a size of 1000, an offset of -22
        // from the end gives 978, while -1001 is fatal. A target past the end is accepted, and the
        // next read there returns 0.
        if (offset < -base) {
            return ARCHIVE_FATAL;
        }
        self->position = base + offset;
        return self->position;
    }

    std::filesystem::path path;
    FileDescriptor fd;
    std::int64_t size = 0;
    std::int64_t position = 0;
    // libarchive is given a pointer into this buffer, and the next read_block overwrites it.
    std::array<char, kChunk> buffer{};
    std::unique_ptr<archive, ReadArchiveFree> handle;
    std::exception_ptr failure;
    // Index of the member the next header call returns.
    std::size_t next_index = 0;
};

// If any check throws, the members built so far are destroyed, which closes the file, and no
// half-checked reader reaches the caller.
ZipReader::ZipReader(const std::filesystem::path& archive, ZipLimits limits, const ZipEntryInspector& inspect)
    : m_state(std::make_unique<State>(archive))
    , m_limits(limits)
{
    State& state = *m_state;
    auto records = zip_detail::read_central_directory(
        state.fd.get(), static_cast<std::uint64_t>(state.size), state.path, m_limits.max_entries);
    std::set<std::string> seen;
    for (auto& record : records) {
        ZipEntry& entry = record.entry;
        if (inspect) {
            inspect(entry);
        }
        if ((record.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0) {
            refuse("miembro cifrado " + entry.name);
        }
        if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
            refuse("metodo de compresion no admitido");
        }
        if (!is_safe_zip_name(entry.name)) {
            refuse("nombre de miembro no permitido");
        }
        if (record.made_on_unix) {
            const std::uint32_t type = entry.unix_mode & S_IFMT;
            // A type of 0 means that none was recorded and is let through. A symbolic link, such
            // as mode 0xA1FF, masks to 0xA000 and is refused.
            if (type != 0 && type != S_IFREG && type != S_IFDIR) {
                refuse("enlace o archivo especial " + entry.name);
            }
        }
        // The key ignores ASCII case, so "Foto.jpg" and "foto.jpg" count as repeated: on a file
        // system that ignores case one would replace the other.
        if (!seen.insert(zip_detail::name_key(entry.name)).second) {
            refuse("miembro repetido " + entry.name);
        }
        if (entry.directory && entry.uncompressed_size != 0) {
            refuse("carpeta con contenido " + entry.name);
        }
        // Stored data is copied as it is, so its two sizes cannot differ in a consistent archive.
        if (entry.method == kMethodStored && entry.compressed_size != entry.uncompressed_size) {
            refuse("tamanos incoherentes " + entry.name);
        }
        // This judges the declared size, to refuse early; read_entry applies the same limit to the
        // bytes that really come out.
        if (entry.uncompressed_size > m_limits.max_entry_size) {
            refuse("el miembro " + entry.name + " supera el tamano permitido");
        }
        m_entries.push_back(std::move(entry));
    }

    // One pass through libarchive's view of the members: each local header must tell the same story.
    const zip_detail::Utf8NameLocale names;
    state.open();
    // Compared position by position, so an additional, absent or reordered member on either side
    // is refused; the call after the loop catches surplus ones.
    for (const ZipEntry& entry : m_entries) {
        archive_entry* header = state.next_header();
        if (header == nullptr) {
            refuse("directorio central danado");
        }
        check_header(state.handle.get(), header, entry);
    }
    if (state.next_header() != nullptr) {
        refuse("directorio central danado");
    }
    // The checking pass is used up; an empty handle makes the first read_entry open its own.
    state.handle.reset();
}

ZipReader::~ZipReader() = default;
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;

void ZipReader::read_entry(const ZipEntry& entry, const std::function<void(std::string_view)>& sink)
{
    // Just the name of the caller's entry is used. Sizes and method come from the reader's own
    // checked record, so changes to a copy have no effect.
    const auto listed = std::find_if(m_entries.begin(), m_entries.end(), [&entry](const ZipEntry& candidate) {
        return candidate.name == entry.name;
    });
    if (listed == m_entries.end()) {
        throw ZipArchiveError("El miembro " + entry.name + " no esta en el archivo ZIP");
    }
    const std::size_t index = static_cast<std::size_t>(listed - m_entries.begin());
    const ZipEntry& member = *listed;

    const zip_detail::Utf8NameLocale names;
    State& state = *m_state;
    // Members are mostly read in order; going back means a new pass from the start.
    if (!state.handle || index < state.next_index) {
        // After member 2 has been read next_index is 3: asking for 5 skips headers 3 and 4 in the
        // running pass, while asking for 2 again starts over.
        state.open();
    }
    std::uint64_t produced = 0;
    try {
        archive_entry* header = nullptr;
        // The condition above ensures next_index <= index, so this runs at least once and `header`
        // is set when the loop ends.
        while (state.next_index <= index) {
            header = state.next_header();
            if (header == nullptr) {
                refuse("directorio central danado");
            }
        }
        check_header(state.handle.get(), header, member);

        while (true) {
            const void* data = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int rc = archive_read_data_block(state.handle.get(), &data, &size, &offset);
            if (rc == ARCHIVE_EOF) {
                break;
            }
            if (rc == ARCHIVE_WARN && produced != member.uncompressed_size) {
                // libarchive checks the sizes and the CRC-32 once the data ends and only warns.
                state.fail("el miembro " + member.name + " no tiene el tamano declarado");
            }
            // The output has the declared length here, so the warning is taken to be about the
            // checksum.
            if (rc == ARCHIVE_WARN) {
                state.fail("CRC-32 incorrecto en " + member.name);
            }
            // Blocks must follow each other without gap or overlap, since the sink receives no
            // offsets and could not place them.
            if (rc != ARCHIVE_OK || offset != static_cast<la_int64_t>(produced)) {
                state.fail("datos comprimidos danados en " + member.name);
            }
            // An empty block does not mean the end; ARCHIVE_EOF alone leaves the loop normally.
            if (size == 0) {
                continue;
            }
            produced += size;
            // Checked before the sink sees the block: with 100 bytes declared and 64 delivered, a
            // block of 40 makes 104 and is refused, leaving the sink with 64.
            if (produced > member.uncompressed_size || produced > m_limits.max_entry_size) {
                refuse("el miembro " + member.name + " produce mas datos de los declarados");
            }
            // The budget spans all successful reads of this reader, including repeated ones: with
            // a limit of 100 and 70 used before, the member fails on reaching 31.
            if (m_total_output + produced > m_limits.max_total_size) {
                refuse("el contenido supera el tamano total permitido");
            }
            sink(std::string_view(static_cast<const char*>(data), size));
        }
    } catch (...) {
        // Whatever stopped the read (ours, libarchive's or the sink's) leaves the pass somewhere unknown.
        state.handle.reset();
        throw;
    }
    if (produced != member.uncompressed_size) {
        refuse("el miembro " + member.name + " no tiene el tamano declarado");
    }
    // Added once the member is complete, so a failed read uses up none of the total.
    m_total_output += produced;
}

void ZipReader::extract_to(const ZipEntry& entry, const std::filesystem::path& target)
{
    // Created outside the try block: if the target already exists this throws before the clean-up
    // applies, and the existing file is not deleted.
    FileDescriptor out = zip_detail::create_owner_only(target);
    try {
        read_entry(entry, [&](std::string_view chunk) { write_all(out.get(), chunk, target); });
        // Closed explicitly because some write errors show up first at close, and the destructor
        // would discard them.
        if (const int error = out.close(); error != 0) {
            throw_os_error("No se pudo cerrar el archivo", target, error);
        }
    } catch (...) {
        // Does nothing if the close above was the step that failed, as the descriptor has been
        // given up by then.
        out.close();
        ::unlink(target.c_str());
        throw;
    }
}

} // namespace velmora::support
