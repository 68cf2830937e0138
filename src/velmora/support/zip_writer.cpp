#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "velmora/support/zip_archive.h"
#include "velmora/support/zip_archive_internal.h"

namespace velmora::support {

namespace {

using zip_detail::kMax32;
using zip_detail::refuse;

constexpr std::size_t kMaxMembers = 0xFFFF;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kMadeOnUnix = (3u << 8) | kVersion;
// The check value and sizes follow the data in a descriptor, as a streaming writer leaves them.
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8Name = 0x0800;
constexpr std::uint16_t kMethodDeflated = 8;
// 1980-01-01 00:00, the first time the format can hold: no time of the source goes in.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (1u << 5) | 1u;

// Pieces of a member deflated on their own threads; each starts from the window of the piece before it.
constexpr std::size_t kPieceSize = 1 << 20;
constexpr std::size_t kWindowSize = 32 * 1024;

// The pieces are independent: one thread for every core this process may run on, a few more pieces in flight so no
// core waits while the oldest is written. Bounded so a large machine does not hold hundreds of pieces.
std::size_t deflate_threads()
{
    constexpr std::size_t kMaxThreads = 32;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    std::size_t count = 0;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
        count = static_cast<std::size_t>(CPU_COUNT(&cores));
    }
    if (count == 0) {
        count = std::thread::hardware_concurrency();
    }
    return std::clamp<std::size_t>(count, 1, kMaxThreads);
}

void put16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

struct MemberRecord
{
    std::string name;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t offset = 0;
};

// One piece as raw deflate: primed with the window before it, ended by a sync flush (an empty stored block, so the
// next piece starts on a byte boundary) or, for the last one, finished. The pieces in order are one valid stream.
std::string deflate_piece(std::vector<char> input, std::string window, bool last, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw domain::OsError("No se pudo iniciar la compresion");
    }
    std::string output;
    try {
        if (!window.empty() && deflateSetDictionary(&stream,
                                                    reinterpret_cast<const Bytef*>(window.data()),
                                                    static_cast<uInt>(window.size())) != Z_OK) {
            throw domain::OsError("No se pudo iniciar la compresion");
        }
        output.resize(deflateBound(&stream, static_cast<uLong>(input.size())) + 64);
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = static_cast<uInt>(output.size());
        const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        // The bound holds the whole piece with its flush: anything else is a failure.
        if ((last && result != Z_STREAM_END) || (!last && result != Z_OK) || stream.avail_in != 0 ||
            stream.avail_out == 0) {
            throw domain::OsError("No se pudo comprimir");
        }
        // Cut, not resized: a resize's fill branch, which a shrink never takes, made GCC warn of an unbounded size.
        output.erase(output.size() - stream.avail_out);
    } catch (...) {
        deflateEnd(&stream);
        throw;
    }
    deflateEnd(&stream);
    return output;
}

} // namespace

class ZipWriter::State
{
public:
    State(std::filesystem::path archive, ZipCompression compression)
        : path(std::move(archive))
        , fd(zip_detail::create_owner_only(path))
        , level(compression == ZipCompression::FAST ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION)
    {}

    void write(std::string_view bytes)
    {
        write_all(fd.get(), bytes, path);
        written += bytes.size();
    }

    // Removes the file of an archive that will never be complete.
    void discard() noexcept
    {
        broken = true;
        fd.close();
        ::unlink(path.c_str());
    }

    std::filesystem::path path;
    FileDescriptor fd;
    int level;
    std::uint64_t written = 0;
    std::vector<std::string> keys;
    std::vector<MemberRecord> members;
    bool finished = false;
    bool broken = false;
};

ZipWriter::ZipWriter(std::filesystem::path archive, ZipCompression compression)
    : m_state(std::make_unique<State>(std::move(archive), compression))
{}

ZipWriter::~ZipWriter()
{
    if (!m_state->finished) {
        m_state->discard();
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

    MemberRecord record;
    record.name = std::string(name);
    record.flags = kFlagDescriptor;
    // Names are UTF-8, flagged as such when not ASCII.
    if (std::any_of(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; })) {
        record.flags |= kFlagUtf8Name;
    }
    record.offset = static_cast<std::uint32_t>(state.written);
    const std::string member = record.name;
    try {
        std::string header;
        put32(header, 0x04034b50);
        put16(header, kVersion);
        put16(header, record.flags);
        put16(header, kMethodDeflated);
        put16(header, kDosTime);
        put16(header, kDosDate);
        put32(header, 0);
        put32(header, 0);
        put32(header, 0);
        put16(header, static_cast<std::uint32_t>(name.size()));
        put16(header, 0);
        header += name;
        state.write(header);

        // Read here in order, deflated on other threads, written here in order: a few pieces in flight at a time.
        const std::size_t in_flight_limit = deflate_threads() + 2;
        std::deque<std::future<std::string>> in_flight;
        std::uint64_t total = 0;
        std::uint64_t compressed = 0;
        uLong crc = crc32(0L, Z_NULL, 0);
        const auto write_oldest = [&] {
            const std::string piece = in_flight.front().get();
            in_flight.pop_front();
            compressed += piece.size();
            state.write(piece);
            if (state.written >= kMax32) {
                refuse("el archivo supera 4 GiB");
            }
        };
        const auto read_piece = [&] {
            std::vector<char> piece(kPieceSize);
            std::size_t filled = 0;
            while (filled < piece.size()) {
                const std::size_t got = read(piece.data() + filled, piece.size() - filled);
                if (got == 0) {
                    break;
                }
                filled += got;
            }
            piece.resize(filled);
            total += filled;
            if (total >= kMax32) {
                refuse("el miembro " + member + " supera 4 GiB");
            }
            crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
            return piece;
        };
        std::vector<char> current = read_piece();
        std::string window;
        while (true) {
            std::vector<char> next = current.empty() ? std::vector<char>() : read_piece();
            const bool last = next.empty();
            std::string next_window(current.end() - static_cast<std::ptrdiff_t>(std::min(current.size(), kWindowSize)),
                                    current.end());
            if (in_flight.size() >= in_flight_limit) {
                write_oldest();
            }
            in_flight.push_back(std::async(
                std::launch::async, deflate_piece, std::move(current), std::move(window), last, state.level));
            if (last) {
                break;
            }
            window = std::move(next_window);
            current = std::move(next);
        }
        while (!in_flight.empty()) {
            write_oldest();
        }

        record.crc = static_cast<std::uint32_t>(crc);
        record.compressed_size = static_cast<std::uint32_t>(compressed);
        record.uncompressed_size = static_cast<std::uint32_t>(total);
        std::string descriptor;
        put32(descriptor, 0x08074b50);
        put32(descriptor, record.crc);
        put32(descriptor, record.compressed_size);
        put32(descriptor, record.uncompressed_size);
        state.write(descriptor);
    } catch (...) {
        // A member cut short cannot be taken back: the archive is given up.
        state.discard();
        throw;
    }
    state.members.push_back(std::move(record));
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
    try {
        const std::uint64_t directory_offset = state.written;
        std::string directory;
        for (const auto& record : state.members) {
            put32(directory, 0x02014b50);
            put16(directory, kMadeOnUnix);
            put16(directory, kVersion);
            put16(directory, record.flags);
            put16(directory, kMethodDeflated);
            put16(directory, kDosTime);
            put16(directory, kDosDate);
            put32(directory, record.crc);
            put32(directory, record.compressed_size);
            put32(directory, record.uncompressed_size);
            put16(directory, static_cast<std::uint32_t>(record.name.size()));
            put16(directory, 0);
            put16(directory, 0);
            put16(directory, 0);
            put16(directory, 0);
            // A regular file readable and writable by its owner only.
            put32(directory, static_cast<std::uint32_t>(S_IFREG | 0600) << 16);
            put32(directory, record.offset);
            directory += record.name;
        }
        if (directory_offset + directory.size() + 22 >= kMax32) {
            refuse("el archivo supera 4 GiB");
        }
        std::string end;
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, static_cast<std::uint32_t>(state.members.size()));
        put16(end, static_cast<std::uint32_t>(state.members.size()));
        put32(end, static_cast<std::uint32_t>(directory.size()));
        put32(end, static_cast<std::uint32_t>(directory_offset));
        put16(end, 0);
        state.write(directory + end);
        if (::fsync(state.fd.get()) != 0) {
            throw_os_error("No se pudo asegurar en disco el archivo", state.path, errno);
        }
        if (const int error = state.fd.close(); error != 0) {
            throw_os_error("No se pudo cerrar el archivo", state.path, error);
        }
    } catch (...) {
        state.discard();
        throw;
    }
    state.finished = true;
}

} // namespace velmora::support
