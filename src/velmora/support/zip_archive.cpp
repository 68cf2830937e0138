#include "velmora/support/zip_archive.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace velmora::support {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kVersionNeeded = 20;
// Made on Unix (host 3), so readers take the upper half of the external attributes as the file mode.
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | kVersionNeeded;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
// 1980-01-01 00:00: members carry no real time, so equal content gives equal archives.
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
constexpr std::uint32_t kMaxMembers = 0xFFFF;
constexpr std::uint64_t kMaxCentralDirectory = 64ull << 20;
constexpr std::size_t kChunk = 64 * 1024;

[[noreturn]] void refuse(const std::string& reason)
{
    throw ZipArchiveError("El archivo ZIP no es valido: " + reason);
}

std::uint16_t get16(const unsigned char* data)
{
    return static_cast<std::uint16_t>(data[0] | (data[1] << 8));
}

std::uint32_t get32(const unsigned char* data)
{
    return static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
           (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

void put16(std::string& out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

std::string lower_ascii(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return lowered;
}

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
}

void pwrite_all(int fd, const std::string& data, std::uint64_t offset, const std::filesystem::path& path)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_os_error("No se pudo escribir el archivo", path, errno);
        }
        done += static_cast<std::size_t>(written);
    }
}

FileDescriptor create_exclusive(const std::filesystem::path& path)
{
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        throw_os_error("No se pudo crear el archivo", path, errno);
    }
    // The umask may have narrowed the mode; nothing may widen it.
    if (::fchmod(fd.get(), 0600) != 0) {
        const int error = errno;
        fd.close();
        ::unlink(path.c_str());
        throw_os_error("No se pudieron fijar los permisos de", path, error);
    }
    return fd;
}

class Deflater
{
public:
    Deflater()
    {
        if (deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw domain::OsError("No se pudo iniciar la compresion");
        }
    }
    ~Deflater()
    {
        deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream& stream()
    {
        return m_stream;
    }

private:
    z_stream m_stream{};
};

class Inflater
{
public:
    Inflater()
    {
        if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK) {
            throw domain::OsError("No se pudo iniciar la descompresion");
        }
    }
    ~Inflater()
    {
        inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream& stream()
    {
        return m_stream;
    }

private:
    z_stream m_stream{};
};

} // namespace

bool is_safe_zip_name(std::string_view name)
{
    if (name.empty() || name.front() == '/') {
        return false;
    }
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') {
            return false;
        }
    }
    std::string_view rest = name;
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

ZipWriter::ZipWriter(std::filesystem::path archive)
    : m_path(std::move(archive))
    , m_fd(create_exclusive(m_path))
{}

ZipWriter::~ZipWriter()
{
    if (!m_finished) {
        m_fd.close();
        ::unlink(m_path.c_str());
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
    if (m_finished) {
        throw ZipArchiveError("El archivo ZIP ya fue cerrado");
    }
    if (!is_safe_zip_name(name) || name.back() == '/' || name.size() > 0xFFFF) {
        refuse("nombre de miembro no permitido");
    }
    const std::string key = lower_ascii(name);
    for (const auto& entry : m_entries) {
        if (lower_ascii(entry.name) == key) {
            refuse("miembro repetido " + std::string(name));
        }
    }
    if (m_entries.size() >= kMaxMembers || m_offset > kMax32) {
        refuse("demasiados miembros o archivo demasiado grande");
    }

    ZipEntry entry;
    entry.name = std::string(name);
    entry.method = kMethodDeflated;
    entry.local_header_offset = m_offset;
    const std::uint16_t flags = is_ascii(name) ? 0 : kFlagUtf8;

    // Sizes and CRC are patched in once the member is written, so no data descriptor is needed.
    std::string header;
    put32(header, kLocalSignature);
    put16(header, kVersionNeeded);
    put16(header, flags);
    put16(header, kMethodDeflated);
    put16(header, kDosTime);
    put16(header, kDosDate);
    put32(header, 0);
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<std::uint16_t>(name.size()));
    put16(header, 0);
    header.append(name);
    write_all(m_fd.get(), header, m_path);

    Deflater deflater;
    z_stream& stream = deflater.stream();
    std::array<char, kChunk> input{};
    std::array<char, kChunk> output{};
    uLong crc = crc32(0L, Z_NULL, 0);
    bool at_end = false;
    while (!at_end) {
        const std::size_t got = read(input.data(), input.size());
        at_end = got == 0;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(got));
        entry.uncompressed_size += got;
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(got);
        const int flush = at_end ? Z_FINISH : Z_NO_FLUSH;
        int rc = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = static_cast<uInt>(output.size());
            rc = deflate(&stream, flush);
            if (rc == Z_STREAM_ERROR) {
                throw domain::OsError("No se pudo comprimir el miembro " + entry.name);
            }
            const std::size_t produced = output.size() - stream.avail_out;
            write_all(m_fd.get(), std::string_view(output.data(), produced), m_path);
            entry.compressed_size += produced;
        } while (stream.avail_out == 0 || (at_end && rc != Z_STREAM_END));
        if (entry.uncompressed_size >= kMax32 || entry.compressed_size >= kMax32) {
            refuse("el miembro " + entry.name + " supera 4 GiB");
        }
    }
    entry.crc32 = static_cast<std::uint32_t>(crc);

    std::string sizes;
    put32(sizes, entry.crc32);
    put32(sizes, static_cast<std::uint32_t>(entry.compressed_size));
    put32(sizes, static_cast<std::uint32_t>(entry.uncompressed_size));
    pwrite_all(m_fd.get(), sizes, entry.local_header_offset + 14, m_path);
    m_offset += header.size() + entry.compressed_size;
    m_entries.push_back(std::move(entry));
}

void ZipWriter::finish()
{
    if (m_finished) {
        return;
    }
    std::string directory;
    for (const auto& entry : m_entries) {
        put32(directory, kCentralSignature);
        put16(directory, kVersionMadeBy);
        put16(directory, kVersionNeeded);
        put16(directory, is_ascii(entry.name) ? 0 : kFlagUtf8);
        put16(directory, entry.method);
        put16(directory, kDosTime);
        put16(directory, kDosDate);
        put32(directory, entry.crc32);
        put32(directory, static_cast<std::uint32_t>(entry.compressed_size));
        put32(directory, static_cast<std::uint32_t>(entry.uncompressed_size));
        put16(directory, static_cast<std::uint16_t>(entry.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, static_cast<std::uint32_t>(S_IFREG | 0600) << 16);
        put32(directory, static_cast<std::uint32_t>(entry.local_header_offset));
        directory.append(entry.name);
    }
    if (m_offset + directory.size() >= kMax32) {
        refuse("el archivo supera 4 GiB");
    }
    std::string end;
    put32(end, kEndSignature);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint16_t>(m_entries.size()));
    put16(end, static_cast<std::uint16_t>(m_entries.size()));
    put32(end, static_cast<std::uint32_t>(directory.size()));
    put32(end, static_cast<std::uint32_t>(m_offset));
    put16(end, 0);
    write_all(m_fd.get(), directory + end, m_path);
    if (::fsync(m_fd.get()) != 0) {
        throw_os_error("No se pudo asegurar en disco el archivo", m_path, errno);
    }
    if (const int error = m_fd.close(); error != 0) {
        throw_os_error("No se pudo cerrar el archivo", m_path, error);
    }
    m_finished = true;
}

ZipReader::ZipReader(const std::filesystem::path& archive, ZipLimits limits, const ZipEntryInspector& inspect)
    : m_path(archive)
    , m_fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC))
    , m_limits(limits)
{
    if (!m_fd.valid()) {
        throw_os_error("No se pudo abrir el archivo", m_path, errno);
    }
    struct stat info = {};
    if (::fstat(m_fd.get(), &info) != 0) {
        throw_os_error("No se pudo leer el archivo", m_path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        refuse("no es un archivo regular");
    }
    m_size = static_cast<std::uint64_t>(info.st_size);
    if (m_size < kEndRecordSize) {
        refuse("archivo demasiado corto");
    }

    // The end record is the last 22 bytes plus a comment of up to 64 KiB; its comment length must reach the end.
    const std::size_t tail_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_size, kEndRecordSize + kMaxCommentSize));
    std::string tail(tail_size, '\0');
    read_exact(m_size - tail_size, tail.data(), tail_size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
    std::optional<std::size_t> end_at;
    for (std::size_t at = tail_size - kEndRecordSize + 1; at-- > 0;) {
        if (get32(bytes + at) == kEndSignature && at + kEndRecordSize + get16(bytes + at + 20) == tail_size) {
            end_at = at;
            break;
        }
    }
    if (!end_at) {
        refuse("no se encontro el directorio central");
    }
    const unsigned char* end = bytes + *end_at;
    const std::uint64_t end_offset = m_size - tail_size + *end_at;
    const std::uint16_t disk = get16(end + 4);
    const std::uint16_t central_disk = get16(end + 6);
    const std::uint16_t disk_entries = get16(end + 8);
    const std::uint16_t total_entries = get16(end + 10);
    const std::uint32_t central_size = get32(end + 12);
    const std::uint32_t central_offset = get32(end + 16);
    if (disk != 0 || central_disk != 0 || disk_entries != total_entries) {
        refuse("archivo de varios discos");
    }
    if (total_entries == 0xFFFF || central_size == kMax32 || central_offset == kMax32) {
        refuse("ZIP64 no admitido");
    }
    if (total_entries > m_limits.max_entries) {
        refuse("demasiados miembros");
    }
    if (static_cast<std::uint64_t>(central_offset) + central_size > end_offset || central_size > kMaxCentralDirectory) {
        refuse("directorio central fuera de limites");
    }
    m_central_offset = central_offset;

    std::string directory(central_size, '\0');
    read_exact(central_offset, directory.data(), directory.size());
    const auto* cd = reinterpret_cast<const unsigned char*>(directory.data());
    std::size_t at = 0;
    std::set<std::string> seen;
    for (std::uint32_t index = 0; index < total_entries; ++index) {
        if (at + kCentralHeaderSize > directory.size() || get32(cd + at) != kCentralSignature) {
            refuse("directorio central danado");
        }
        const unsigned char* record = cd + at;
        const std::uint16_t made_by = get16(record + 4);
        const std::uint16_t flags = get16(record + 8);
        ZipEntry entry;
        entry.method = get16(record + 10);
        entry.crc32 = get32(record + 16);
        entry.compressed_size = get32(record + 20);
        entry.uncompressed_size = get32(record + 24);
        const std::size_t name_size = get16(record + 28);
        const std::size_t extra_size = get16(record + 30);
        const std::size_t comment_size = get16(record + 32);
        const std::uint32_t attributes = get32(record + 38);
        entry.local_header_offset = get32(record + 42);
        const std::size_t record_size = kCentralHeaderSize + name_size + extra_size + comment_size;
        if (at + record_size > directory.size()) {
            refuse("directorio central danado");
        }
        entry.name.assign(directory, at + kCentralHeaderSize, name_size);
        at += record_size;
        if ((made_by >> 8) == 3) {
            entry.unix_mode = attributes >> 16;
        }
        if (inspect) {
            inspect(entry);
        }

        if ((flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0) {
            refuse("miembro cifrado " + entry.name);
        }
        if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
            refuse("metodo de compresion no admitido");
        }
        if (!is_safe_zip_name(entry.name)) {
            refuse("nombre de miembro no permitido");
        }
        if ((made_by >> 8) == 3) {
            const std::uint32_t type = entry.unix_mode & S_IFMT;
            if (type != 0 && type != S_IFREG && type != S_IFDIR) {
                refuse("enlace o archivo especial " + entry.name);
            }
        }
        if (!seen.insert(lower_ascii(entry.name)).second) {
            refuse("miembro repetido " + entry.name);
        }
        entry.directory = entry.name.back() == '/';
        if (entry.directory && entry.uncompressed_size != 0) {
            refuse("carpeta con contenido " + entry.name);
        }
        if (entry.compressed_size == kMax32 || entry.uncompressed_size == kMax32 ||
            entry.local_header_offset == kMax32) {
            refuse("ZIP64 no admitido");
        }
        if (entry.local_header_offset + kLocalHeaderSize + entry.compressed_size > m_central_offset) {
            refuse("miembro fuera de limites " + entry.name);
        }
        if (entry.method == kMethodStored && entry.compressed_size != entry.uncompressed_size) {
            refuse("tamanos incoherentes " + entry.name);
        }
        if (entry.uncompressed_size > m_limits.max_entry_size) {
            refuse("el miembro " + entry.name + " supera el tamano permitido");
        }
        m_entries.push_back(std::move(entry));
    }
}

void ZipReader::read_exact(std::uint64_t offset, char* data, std::size_t size) const
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_fd.get(), data + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_os_error("No se pudo leer el archivo", m_path, errno);
        }
        if (got == 0) {
            refuse("archivo truncado");
        }
        done += static_cast<std::size_t>(got);
    }
}

void ZipReader::read_entry(const ZipEntry& entry, const std::function<void(std::string_view)>& sink)
{
    std::array<char, kLocalHeaderSize> header{};
    if (entry.local_header_offset + kLocalHeaderSize > m_central_offset) {
        refuse("miembro fuera de limites " + entry.name);
    }
    read_exact(entry.local_header_offset, header.data(), header.size());
    const auto* local = reinterpret_cast<const unsigned char*>(header.data());
    if (get32(local) != kLocalSignature) {
        refuse("cabecera local danada " + entry.name);
    }
    const std::size_t name_size = get16(local + 26);
    const std::size_t extra_size = get16(local + 28);
    if ((get16(local + 6) & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || get16(local + 8) != entry.method) {
        refuse("cabecera local incoherente " + entry.name);
    }
    const std::uint64_t data_start = entry.local_header_offset + kLocalHeaderSize + name_size + extra_size;
    if (name_size != entry.name.size() || data_start + entry.compressed_size > m_central_offset) {
        refuse("cabecera local incoherente " + entry.name);
    }
    std::string local_name(name_size, '\0');
    read_exact(entry.local_header_offset + kLocalHeaderSize, local_name.data(), name_size);
    if (local_name != entry.name) {
        refuse("cabecera local incoherente " + entry.name);
    }

    std::uint64_t produced = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto deliver = [&](const char* data, std::size_t size) {
        if (size == 0) {
            return;
        }
        produced += size;
        if (produced > entry.uncompressed_size || produced > m_limits.max_entry_size) {
            refuse("el miembro " + entry.name + " produce mas datos de los declarados");
        }
        if (m_total_output + produced > m_limits.max_total_size) {
            refuse("el contenido supera el tamano total permitido");
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
        sink(std::string_view(data, size));
    };

    std::array<char, kChunk> input{};
    std::uint64_t position = data_start;
    std::uint64_t remaining = entry.compressed_size;
    if (entry.method == kMethodStored) {
        while (remaining > 0) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, input.size()));
            read_exact(position, input.data(), count);
            position += count;
            remaining -= count;
            deliver(input.data(), count);
        }
    } else {
        Inflater inflater;
        z_stream& stream = inflater.stream();
        std::array<char, kChunk> output{};
        bool ended = false;
        while (!ended) {
            if (stream.avail_in == 0 && remaining > 0) {
                const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, input.size()));
                read_exact(position, input.data(), count);
                position += count;
                remaining -= count;
                stream.next_in = reinterpret_cast<Bytef*>(input.data());
                stream.avail_in = static_cast<uInt>(count);
            }
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = static_cast<uInt>(output.size());
            const int rc = inflate(&stream, Z_NO_FLUSH);
            deliver(output.data(), output.size() - stream.avail_out);
            if (rc == Z_STREAM_END) {
                ended = true;
            } else if (rc == Z_BUF_ERROR) {
                if (stream.avail_in == 0 && remaining == 0) {
                    refuse("datos comprimidos truncados en " + entry.name);
                }
            } else if (rc != Z_OK) {
                refuse("datos comprimidos danados en " + entry.name);
            }
        }
    }
    if (produced != entry.uncompressed_size) {
        refuse("el miembro " + entry.name + " no tiene el tamano declarado");
    }
    if (static_cast<std::uint32_t>(crc) != entry.crc32) {
        refuse("CRC-32 incorrecto en " + entry.name);
    }
    m_total_output += produced;
}

void ZipReader::extract_to(const ZipEntry& entry, const std::filesystem::path& target)
{
    FileDescriptor out = create_exclusive(target);
    try {
        read_entry(entry, [&](std::string_view chunk) { write_all(out.get(), chunk, target); });
        if (const int error = out.close(); error != 0) {
            throw_os_error("No se pudo cerrar el archivo", target, error);
        }
    } catch (...) {
        out.close();
        ::unlink(target.c_str());
        throw;
    }
}

} // namespace velmora::support
