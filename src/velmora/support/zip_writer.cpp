#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include "velmora/support/zip_archive.h"
#include "velmora/support/zip_archive_internal.h"

namespace velmora::support {

namespace {

using zip_detail::kChunk;
using zip_detail::kMax32;
using zip_detail::refuse;

constexpr std::size_t kMaxMembers = 0xFFFF;

struct WriteArchiveFree
{
    void operator()(archive* handle) const
    {
        archive_write_free(handle);
    }
};

struct EntryFree
{
    void operator()(archive_entry* entry) const
    {
        archive_entry_free(entry);
    }
};

} // namespace

class ZipWriter::State
{
public:
    explicit State(std::filesystem::path archive)
        : path(std::move(archive))
        , fd(zip_detail::create_owner_only(path))
    {}

    // libarchive calls this for every block; an exception must not cross its C frames, so it is kept for later.
    static la_ssize_t write_block(archive*, void* client, const void* data, size_t size)
    {
        auto* self = static_cast<State*>(client);
        try {
            write_all(self->fd.get(), std::string_view(static_cast<const char*>(data), size), self->path);
            self->written += size;
            return static_cast<la_ssize_t>(size);
        } catch (...) {
            self->failure = std::current_exception();
            return -1;
        }
    }

    // After a failed libarchive call: the write error it hit, else its own complaint.
    [[noreturn]] void fail(const std::string& what)
    {
        broken = true;
        if (failure) {
            std::rethrow_exception(failure);
        }
        const char* detail = archive_error_string(handle.get());
        throw domain::OsError(what + ": " + (detail != nullptr ? detail : "error desconocido"));
    }

    // Stops libarchive from ever writing the central directory of a half-written archive.
    void abandon() noexcept
    {
        broken = true;
        if (handle) {
            archive_write_fail(handle.get());
        }
    }

    std::filesystem::path path;
    FileDescriptor fd;
    std::unique_ptr<archive, WriteArchiveFree> handle;
    std::exception_ptr failure;
    std::uint64_t written = 0;
    std::vector<std::string> keys;
    bool finished = false;
    bool broken = false;
};

ZipWriter::ZipWriter(std::filesystem::path archive)
    : m_state(std::make_unique<State>(std::move(archive)))
{
    State& state = *m_state;
    const zip_detail::Utf8NameLocale names;
    try {
        state.handle.reset(archive_write_new());
        ::archive* const handle = state.handle.get();
        if (handle == nullptr) {
            throw domain::OsError("No se pudo iniciar la escritura del archivo ZIP");
        }
        // Names are written as UTF-8 (flagged when not ASCII); "!zip64" keeps the records readable by every tool.
        if (archive_write_set_format_zip(handle) != ARCHIVE_OK ||
            archive_write_zip_set_compression_deflate(handle) != ARCHIVE_OK ||
            archive_write_set_options(handle, "zip:!zip64,zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
            archive_write_set_bytes_in_last_block(handle, 1) != ARCHIVE_OK ||
            archive_write_open2(handle, &state, nullptr, &State::write_block, nullptr, nullptr) != ARCHIVE_OK) {
            state.fail("No se pudo iniciar la escritura del archivo ZIP");
        }
    } catch (...) {
        state.abandon();
        state.handle.reset();
        state.fd.close();
        ::unlink(state.path.c_str());
        throw;
    }
}

ZipWriter::~ZipWriter()
{
    if (!m_state->finished) {
        m_state->abandon();
        m_state->handle.reset();
        m_state->fd.close();
        ::unlink(m_state->path.c_str());
    }
}

void ZipWriter::add_file(std::string_view name, const std::filesystem::path& source)
{
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        throw_os_error("No se pudo abrir el archivo", source, errno);
    }
    add_member(name, [&](char* buffer, std::size_t size) {
        while (true) {
            const ssize_t got = ::read(in.get(), buffer, size);
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                throw_os_error("No se pudo leer el archivo", source, errno);
            }
        }
    });
}

void ZipWriter::add_bytes(std::string_view name, std::string_view content)
{
    add_member(name, [&content](char* buffer, std::size_t size) {
        const std::size_t count = std::min(size, content.size());
        std::copy_n(content.data(), count, buffer);
        content.remove_prefix(count);
        return count;
    });
}

void ZipWriter::add_member(std::string_view name, const std::function<std::size_t(char*, std::size_t)>& read)
{
    State& state = *m_state;
    if (state.finished) {
        throw ZipArchiveError("El archivo ZIP ya fue cerrado");
    }
    if (state.broken) {
        throw ZipArchiveError("El archivo ZIP quedo incompleto por un error anterior");
    }
    if (!is_safe_zip_name(name) || name.back() == '/' || name.size() > 0xFFFF) {
        refuse("nombre de miembro no permitido");
    }
    std::string key = zip_detail::name_key(name);
    if (std::find(state.keys.begin(), state.keys.end(), key) != state.keys.end()) {
        refuse("miembro repetido " + std::string(name));
    }
    if (state.keys.size() >= kMaxMembers || state.written > kMax32) {
        refuse("demasiados miembros o archivo demasiado grande");
    }

    const zip_detail::Utf8NameLocale names;
    const std::string member(name);
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    if (!entry) {
        throw domain::OsError("No se pudo preparar el miembro " + member);
    }
    // No time, owner or size of the source goes in: equal content gives equal archives, and the data decides the
    // sizes written after it.
    archive_entry_set_pathname_utf8(entry.get(), member.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0600);

    archive* handle = state.handle.get();
    try {
        if (archive_write_header(handle, entry.get()) != ARCHIVE_OK) {
            state.fail("No se pudo escribir el miembro " + member);
        }
        std::array<char, kChunk> input{};
        std::uint64_t total = 0;
        while (const std::size_t got = read(input.data(), input.size())) {
            total += got;
            if (total >= kMax32) {
                refuse("el miembro " + member + " supera 4 GiB");
            }
            if (archive_write_data(handle, input.data(), got) != static_cast<la_ssize_t>(got)) {
                state.fail("No se pudo comprimir el miembro " + member);
            }
            if (state.written >= kMax32) {
                refuse("el archivo supera 4 GiB");
            }
        }
        if (archive_write_finish_entry(handle) != ARCHIVE_OK) {
            state.fail("No se pudo comprimir el miembro " + member);
        }
    } catch (...) {
        // A member cut short cannot be taken back: the archive is given up.
        state.abandon();
        throw;
    }
    state.keys.push_back(std::move(key));
}

void ZipWriter::finish()
{
    State& state = *m_state;
    if (state.finished) {
        return;
    }
    if (state.broken) {
        throw ZipArchiveError("El archivo ZIP quedo incompleto por un error anterior");
    }
    const zip_detail::Utf8NameLocale names;
    if (archive_write_close(state.handle.get()) != ARCHIVE_OK) {
        state.fail("No se pudo completar el archivo ZIP");
    }
    if (state.written >= kMax32) {
        state.broken = true;
        refuse("el archivo supera 4 GiB");
    }
    if (::fsync(state.fd.get()) != 0) {
        throw_os_error("No se pudo asegurar en disco el archivo", state.path, errno);
    }
    if (const int error = state.fd.close(); error != 0) {
        throw_os_error("No se pudo cerrar el archivo", state.path, error);
    }
    state.finished = true;
}

} // namespace velmora::support
