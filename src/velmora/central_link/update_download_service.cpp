/*
 * Downloads an installer over https and returns its path only when its SHA-256 equals the expected
 * digest. An installer already on disk that matches is reused; otherwise the body goes to a
 * ".part" file beside it, resumed by a range request if one was left behind. The running digest
 * must cover the same bytes as the partial file, so both start over together. Errors raised inside
 * the transfer callbacks are stored and rethrown once the client has returned. After a match the
 * partial file takes the final name and older installers are pruned.
 */
#include "velmora/central_link/update_download_service.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "velmora/central_link/central_transport.h"
#include "velmora/central_link/update_files.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/infrastructure/http_client.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/posix_file.h"

namespace velmora::central_link {
namespace {

constexpr const char* kRefusedUrlMessage = "La Central no entregó un instalador Windows válido";
constexpr const char* kRefusedDigestMessage = "El instalador no incluye un SHA-256 válido";
constexpr const char* kMismatchMessage = "El instalador descargado no coincide con el manifiesto firmado";
constexpr const char* kDownloadingMessage = "Descargando actualización segura";
constexpr const char* kVerifiedMessage = "Instalador verificado";
constexpr const char* kDownloadedMessage = "Instalador descargado y verificado";
constexpr const char* kFallbackPrefix = "Vantorel-update-";
constexpr std::size_t kFallbackDigestCharacters = 16;
constexpr int kStatusPartialContent = 206;
constexpr int kStatusRangeNotSatisfiable = 416;
// The new installer and the two most recent others stay.
constexpr std::size_t kKeptOlderInstallers = 2;

struct InstallerUrl
{
    std::string scheme;
    /// Percent-decoded, without query or fragment.
    std::string path;
};

// Gives -1 for anything but a hex digit, which percent_decode tests before it combines two digits.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percent_decode(std::string_view text)
{
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // An escape needs two hex digits after the percent sign: "%2E" gives 2 * 16 + 14 = 46, a
        // dot. A cut or malformed one such as "%2" or "%zz" is kept as written.
        if (text[at] == '%' && at + 2 < text.size() && hex_value(text[at + 1]) >= 0 && hex_value(text[at + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hex_value(text[at + 1]) * 16 + hex_value(text[at + 2])));
            at += 2;
        } else {
            decoded.push_back(text[at]);
        }
    }
    return decoded;
}

InstallerUrl parse_url(std::string_view url)
{
    InstallerUrl parsed;
    const std::size_t scheme_end = url.find("://");
    // Without "://" the scheme stays empty, and download refuses the address for not being https.
    if (scheme_end == std::string_view::npos) {
        return parsed;
    }
    parsed.scheme = domain::to_lower_ascii(url.substr(0, scheme_end));
    const std::string_view rest = url.substr(scheme_end + 3);
    const std::size_t path_start = rest.find_first_of("/?#");
    if (path_start == std::string_view::npos || rest[path_start] != '/') {
        return parsed;
    }
    const std::string_view path = rest.substr(path_start);
    // The query is cut off before decoding, so an encoded "%3F" remains part of the path instead
    // of ending it.
    parsed.path = percent_decode(path.substr(0, path.find_first_of("?#")));
    return parsed;
}

std::string last_component(std::string_view path)
{
    // The callers pass a decoded path, so an encoded slash separates too: "/a%2Fb.exe" yields
    // "b.exe".
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The extension as written: from the last dot of the last component, unless only dots come before it.
std::string extension_of(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    // For ".exe" the first character that is not a dot comes after the last dot, so the name has
    // no extension; "setup.v2.exe" gives ".exe".
    if (dot == std::string::npos || name.find_first_not_of('.') >= dot) {
        return {};
    }
    return name.substr(dot);
}

// Only lower-case digits pass, so the caller lowers the text first. 64 digits of 4 bits each make
// the 256 bits of the digest.
bool is_hex_digest(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::filesystem::path expand_home(const std::filesystem::path& folder)
{
    const std::string text = folder.string();
    const char* home = std::getenv("HOME");
    if (home != nullptr && (text == "~" || text.starts_with("~/"))) {
        // The slash after the tilde is dropped as well: joining an absolute "/x" to the home
        // folder would replace it instead of extending it. For "~" alone the minimum keeps the
        // start within the text.
        return std::filesystem::path(home) / text.substr(std::min<std::size_t>(2, text.size()));
    }
    return folder;
}

// Installers other than the new one and the applier's runtime copies, newest first; the rest are deleted.
void keep_recent_installers(const std::filesystem::path& folder, const std::filesystem::path& kept)
{
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> installers;
    std::error_code error;
    // If the folder cannot be listed, the loop has no entries and nothing is deleted.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = domain::to_lower_ascii(entry.path().extension().string());
        std::error_code entry_error;
        // The regular-file test follows symbolic links, so links need a test of their own to be
        // left alone.
        if (!entry.is_regular_file(entry_error) || entry.is_symlink(entry_error) || entry.path() == kept ||
            name.starts_with(kUpdaterRuntimePrefix) || (extension != ".exe" && extension != ".msi")) {
            continue;
        }
        const auto modified = entry.last_write_time(entry_error);
        // A file whose time cannot be read is left out of the list, and so it is not deleted
        // either.
        if (!entry_error) {
            installers.emplace_back(modified, entry.path());
        }
    }
    std::sort(installers.begin(), installers.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // With five other installers, the indexes 2, 3 and 4 go and the two newest stay.
    for (std::size_t index = kKeptOlderInstallers; index < installers.size(); ++index) {
        // One that cannot go stays; the download has succeeded all the same.
        std::filesystem::remove(installers[index].second, error);
    }
}

// The ".part" file of one attempt: the body arrives in pieces, goes to disk and into the running digest in blocks.
class PartialFile
{
public:
    // Nothing is opened here, because the server's answer decides between appending and
    // truncating. The digest and the context are held by reference and must outlive this object.
    PartialFile(std::filesystem::path path, Sha256Stream& digest, DownloadContext& context, std::uint64_t max_bytes)
        : m_path(std::move(path))
        , m_digest(digest)
        , m_context(context)
        , m_max_bytes(max_bytes)
    {}

    bool is_open() const
    {
        return m_fd.valid();
    }
    /// Whether the installer was refused for its size; its partial file is then worth nothing.
    bool too_large() const
    {
        return m_too_large;
    }

    // `received` is the number of bytes already in the file and in the digest, 0 for a fresh
    // start. A symbolic link at the path is refused rather than followed, and a new file is
    // readable by its owner only.
    void open(bool append, std::uint64_t received, std::optional<std::uint64_t> total)
    {
        const int mode = append ? O_APPEND : O_TRUNC;
        m_fd =
            support::FileDescriptor(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | mode, 0600));
        if (!m_fd.valid()) {
            support::throw_os_error("No se pudo abrir el archivo", m_path, errno);
        }
        m_received = received;
        m_total = total;
        // An announced size over the limit is refused before any of the body is written. Without
        // one, only the bytes already on disk are tested here.
        refuse_past(total.value_or(received));
    }

    void add(std::string_view chunk)
    {
        // Counts what is on disk, in the buffer and in this piece, so the limit also holds when
        // the announced length is missing or too small.
        refuse_past(m_received + m_buffer.size() + chunk.size());
        while (!chunk.empty()) {
            // Fills the buffer up to one block, flushes it and goes on with the rest. With a block
            // of 10 bytes and 7 waiting, a piece of 8 adds 3, flushes, and leaves 5 in the buffer.
            const std::size_t room = kUpdateBlockSize - m_buffer.size();
            m_buffer.append(chunk.substr(0, room));
            chunk.remove_prefix(std::min(room, chunk.size()));
            if (m_buffer.size() == kUpdateBlockSize) {
                flush();
            }
        }
    }

    void finish()
    {
        // The last block is usually short and is still in memory. It is written and forced to disk
        // before download gives the file its final name, and an error on close counts as a failed
        // write.
        flush();
        if (::fsync(m_fd.get()) != 0) {
            support::throw_os_error("No se pudo asegurar en disco el archivo", m_path, errno);
        }
        if (const int error = m_fd.close(); error != 0) {
            support::throw_os_error("No se pudo cerrar el archivo", m_path, error);
        }
    }

    /// After a failed transfer: what arrived stays for the next resume; nothing here may hide the failure.
    void keep_received() noexcept
    {
        try {
            if (m_fd.valid() && !m_buffer.empty()) {
                // These bytes skip the running digest: the attempt is over, and the next one
                // hashes the partial file from disk.
                support::write_all(m_fd.get(), m_buffer, m_path);
            }
        } catch (...) {
            // The next attempt resumes from what did reach the disk.
        }
        m_buffer.clear();
        m_fd.close();
    }

private:
    void refuse_past(std::uint64_t size)
    {
        if (size > m_max_bytes) {
            // The flag is set before the throw so that download can tell this refusal from other
            // failures and delete the partial file. A size equal to the limit is accepted.
            m_too_large = true;
            throw domain::ValueError(kInstallerTooLargeMessage);
        }
    }

    void flush()
    {
        if (m_buffer.empty()) {
            return;
        }
        // Cancellation is looked at before the write, with the buffer still intact, so
        // keep_received can save that block for a later resume.
        m_context.raise_if_cancelled();
        support::write_all(m_fd.get(), m_buffer, m_path);
        m_digest.update(m_buffer);
        m_received += m_buffer.size();
        m_buffer.clear();
        if (m_total) {
            // 50 MB of 200 MB reports 25. The cap of 99 leaves 100 for the moment the digest has
            // been verified; without a known total nothing is reported.
            const auto percent = static_cast<int>(std::min<std::uint64_t>(m_received * 100 / *m_total, 99));
            m_context.report_progress(percent, kDownloadingMessage);
        }
    }

    std::filesystem::path m_path;
    Sha256Stream& m_digest;
    DownloadContext& m_context;
    support::FileDescriptor m_fd;
    std::string m_buffer;
    std::uint64_t m_received = 0;
    std::optional<std::uint64_t> m_total;
    std::uint64_t m_max_bytes;
    bool m_too_large = false;
};

std::optional<std::uint64_t> content_length(const infrastructure::HttpResponse& head)
{
    const auto text = head.header("Content-Length");
    if (!text) {
        return std::nullopt;
    }
    try {
        const unsigned long long length = std::stoull(domain::trim(*text));
        // Zero is treated as unknown, like a missing or unreadable header, so the total that flush
        // divides by cannot be zero.
        return length > 0 ? std::optional<std::uint64_t>(length) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// The installer's GET, resumed from `resume_from` when positive. The job's cancellation is looked at while the
/// transfer waits, not only between blocks: a server that sends a byte now and then (or nothing) would otherwise keep
/// a cancelled download running. The cancellation seen is kept in `cancellation`.
infrastructure::HttpRequest installer_request(const std::string& url,
                                              std::uint64_t resume_from,
                                              const std::string& user_agent,
                                              std::chrono::milliseconds timeout,
                                              DownloadContext& context,
                                              std::exception_ptr& cancellation)
{
    infrastructure::HttpRequest request;
    request.url = url;
    request.headers.emplace_back("User-Agent", user_agent);
    if (resume_from > 0) {
        request.range_from = resume_from;
    }
    request.follow_redirects = true;
    request.timeouts = infrastructure::HttpTimeouts{timeout, timeout, timeout};
    request.deadline = kInstallerDownloadDeadline;
    // The callback refers to the caller's context and cancellation slot, so both must live until
    // the transfer ends.
    request.stop_requested = [&context, &cancellation] {
        try {
            context.raise_if_cancelled();
            return false;
        } catch (...) {
            // The exception is stored and the client is told to stop; download rethrows it after
            // the client has given up, so the caller sees the cancellation itself.
            cancellation = std::current_exception();
            return true;
        }
    };
    return request;
}

} // namespace

std::string installer_file_name(std::string_view decoded_path, std::string_view digest, std::string_view suffix)
{
    const std::string name = last_component(decoded_path);
    const std::string extension = extension_of(name);
    std::string stem;
    // Each run of other characters becomes one hyphen, and hyphens at both ends are trimmed: "Mi
    // App (2).exe" turns into "Mi-App-2-" and then "Mi-App-2.exe". Dots in the stem are replaced
    // too, so "setup.v2.exe" becomes "setup-v2.exe".
    for (const char c : std::string_view(name).substr(0, name.size() - extension.size())) {
        const bool allowed =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (allowed) {
            stem.push_back(c);
        } else if (stem.empty() || stem.back() != '-') {
            stem.push_back('-');
        }
    }
    const std::size_t first = stem.find_first_not_of('-');
    stem = first == std::string::npos ? "" : stem.substr(first, stem.find_last_not_of('-') - first + 1);
    // When no usable character is left, or the extension differs from `suffix`, the name is built
    // from the start of the digest. `suffix` must be lower-case; the normal result keeps the
    // extension as written.
    if (stem.empty() || domain::to_lower_ascii(extension) != suffix) {
        return kFallbackPrefix + std::string(digest.substr(0, kFallbackDigestCharacters)) + std::string(suffix);
    }
    return stem + extension;
}

// The folder is made absolute once, so a later change of the working directory or of HOME does not
// move it.
UpdateDownloadService::UpdateDownloadService(std::filesystem::path updates_dir,
                                             std::shared_ptr<infrastructure::HttpClient> client,
                                             std::string user_agent,
                                             std::uint64_t max_installer_bytes)
    : m_updates_dir(std::filesystem::absolute(expand_home(updates_dir)).lexically_normal())
    , m_client(std::move(client))
    , m_user_agent(std::move(user_agent))
    , m_max_installer_bytes(max_installer_bytes)
{}

std::filesystem::path UpdateDownloadService::download(std::string_view package_url,
                                                      std::string_view package_sha256,
                                                      DownloadContext& context) const
{
    const std::string url = domain::trim(package_url);
    const std::string digest = domain::to_lower_ascii(domain::trim(package_sha256));
    const InstallerUrl parsed = parse_url(url);
    const std::string suffix = domain::to_lower_ascii(extension_of(last_component(parsed.path)));
    // The extension is read from the decoded path, so one that appears only in the query does not
    // count.
    if (parsed.scheme != "https" || (suffix != ".exe" && suffix != ".msi")) {
        throw domain::ValueError(kRefusedUrlMessage);
    }
    if (!is_hex_digest(digest)) {
        throw domain::ValueError(kRefusedDigestMessage);
    }

    support::create_private_directories(m_updates_dir);
    const std::filesystem::path installer = m_updates_dir / installer_file_name(parsed.path, digest, suffix);
    const auto check_cancelled = [&context] {
        context.raise_if_cancelled();
    };
    std::error_code error;
    // A matching name is not enough: the whole file is hashed again. An installer that does not
    // match stays in place until the rename at the end replaces it.
    if (std::filesystem::is_regular_file(installer, error) && sha256_of_file(installer, check_cancelled) == digest) {
        context.report_progress(100, kVerifiedMessage);
        return installer;
    }

    std::filesystem::path partial = installer;
    partial += ".part";
    const auto partial_size = std::filesystem::file_size(partial, error);
    // If the size cannot be read, most often because there is no partial file, the download starts
    // from the first byte.
    std::uint64_t resume_from = error ? 0 : partial_size;
    bool restarted = false;
    Sha256Stream running;
    while (true) {
        if (resume_from > 0) {
            // The digest has to include the bytes kept from an earlier attempt before new ones are
            // added.
            hash_file_into(running, partial, check_cancelled);
        }
        PartialFile file(partial, running, context, m_max_installer_bytes);
        std::exception_ptr failure;
        // The answer decides how the partial file is opened: appended to only when the server resumes.
        const auto start = [&](const infrastructure::HttpResponse& head) {
            // A server that ignores the range answers with the whole body and another status.
            // Appending that would duplicate the start, so the file is truncated and the digest
            // restarted; dropping the result of finish relies on it leaving the stream ready for
            // new data.
            const bool append = resume_from > 0 && head.status == kStatusPartialContent;
            if (!append) {
                resume_from = 0;
                (void)running.finish();
            }
            // In a resumed answer the length covers only the remainder: 300 bytes on disk plus 700
            // announced make a total of 1000.
            const auto length = content_length(head);
            file.open(append, resume_from, length ? std::optional<std::uint64_t>(resume_from + *length) : std::nullopt);
        };

        std::exception_ptr cancellation;
        const infrastructure::HttpRequest request =
            installer_request(url, resume_from, m_user_agent, m_timeout, context, cancellation);

        infrastructure::HttpResponse response;
        try {
            response = m_client->send_streaming(request,
                                                [&](const infrastructure::HttpResponse& head, std::string_view chunk) {
                                                    try {
                                                        // The body of an error answer is not stored.
                                                        // Returning false without setting `failure` leaves
                                                        // the status to be judged after the transfer.
                                                        if (!head.ok()) {
                                                            return false;
                                                        }
                                                        if (!file.is_open()) {
                                                            start(head);
                                                        }
                                                        file.add(chunk);
                                                        return true;
                                                    } catch (...) {
                                                        failure = std::current_exception();
                                                        return false;
                                                    }
                                                });
        } catch (...) {
            file.keep_received();
            // Stopping on request may surface as an error of the client, so the stored
            // cancellation takes precedence over it.
            if (cancellation) {
                std::rethrow_exception(cancellation);
            }
            throw;
        }
        if (failure) {
            file.keep_received();
            if (file.too_large()) {
                // Kept, the oversized file would be the starting point of the next attempt; after
                // other failures it stays for a resume.
                std::filesystem::remove(partial, error);
            }
            std::rethrow_exception(failure);
        }
        // A partial file longer than the installer (an older build of the same name) can never be resumed.
        if (response.status == kStatusRangeNotSatisfiable && resume_from > 0 && !restarted) {
            // One restart from the first byte is allowed; a second refusal of this kind falls
            // through to the status error below, so the loop cannot go on forever.
            restarted = true;
            resume_from = 0;
            (void)running.finish();
            continue;
        }
        if (!response.ok()) {
            throw CentralStatusError(response.status);
        }
        // With an empty body the callback has not opened the file. It is opened here so that
        // finish has a valid descriptor and the digest check can judge the empty result.
        if (!file.is_open()) {
            start(response);
        }
        file.finish();
        break;
    }

    if (running.finish() != digest) {
        // The wrong bytes must go, or the next attempt would resume from them and fail in the same
        // way.
        std::filesystem::remove(partial, error);
        throw domain::ValueError(kMismatchMessage);
    }
    // The rename comes after the digest check, so a failed or partial download does not reach the
    // final name. Pruning follows it, with the new installer passed as the one to keep.
    rename_replacing(partial, installer);
    keep_recent_installers(m_updates_dir, installer);
    context.report_progress(100, kDownloadedMessage);
    return installer;
}

} // namespace velmora::central_link
