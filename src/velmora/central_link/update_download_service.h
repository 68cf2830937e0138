#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::infrastructure {
class HttpClient;
} // namespace velmora::infrastructure

namespace velmora::central_link {

/// Sent with every installer request.
inline constexpr const char* kUpdateUserAgent = "Horalis/desktop";
/// Runtime copies of the update applier in the updates folder; never counted or deleted by the retention.
inline constexpr const char* kUpdaterRuntimePrefix = "vantorel_updater-runtime-";

/// The largest installer accepted. The offers carry no size of their own, so this is the same bound as a package's
/// uncompressed contents; a larger (or endless) answer is refused and its partial file deleted.
inline constexpr std::uint64_t kMaxInstallerBytes = 2ULL * 1024 * 1024 * 1024;
inline constexpr const char* kInstallerTooLargeMessage = "El instalador supera el tamano maximo permitido (2 GiB)";
/// The longest one installer request may take, however steadily its bytes arrive.
inline constexpr std::chrono::hours kInstallerDownloadDeadline{2};

/// What a download needs from the job that runs it: the task's cancellation and progress.
class DownloadContext
{
public:
    virtual ~DownloadContext() = default;

    /// Throws the job's cancellation error when cancellation was requested.
    virtual void raise_if_cancelled() = 0;
    /// `value` is a percentage.
    virtual void report_progress(int value, const std::string& message) = 0;
};

/// Hands a download the desktop's operation context (or any object with the same two operations).
template <class Context>
class DownloadContextOf final : public DownloadContext
{
public:
    explicit DownloadContextOf(Context& context)
        : m_context(context)
    {}
    void raise_if_cancelled() override
    {
        m_context.raise_if_cancelled();
    }
    void report_progress(int value, const std::string& message) override
    {
        m_context.report_progress(value, message);
    }

private:
    Context& m_context;
};

/// The installer file name for an offer's URL: the last path component reduced to A-Z, a-z, 0-9, "_" and "-"
/// (runs of anything else become one "-") before its extension, which keeps its letter case; when nothing is left,
/// "Vantorel-update-" with the first 16 digest characters and the lower-cased suffix. The URL must be checked first.
std::string installer_file_name(std::string_view decoded_path, std::string_view digest, std::string_view suffix);

/// Fetches the Windows installer an update offer names over https, resumes an interrupted download from its
/// ".part" file, returns it only when its SHA-256 equals the signed digest, and keeps the newest installers (three
/// with the new one) in the updates folder. Keeps no state between calls; one download at a time is the caller's
/// duty. Progress and cancellation pass only through the context.
class UpdateDownloadService
{
public:
    /// `updates_dir` may start with "~" (the user's home). The client is shared with other callers and never closed
    /// here.
    UpdateDownloadService(std::filesystem::path updates_dir,
                          std::shared_ptr<infrastructure::HttpClient> client,
                          std::string user_agent = kUpdateUserAgent,
                          std::uint64_t max_installer_bytes = kMaxInstallerBytes);

    const std::filesystem::path& updates_dir() const
    {
        return m_updates_dir;
    }

    /// The path of the verified installer. Refuses an URL that is not https or whose path does not end in ".exe"
    /// or ".msi", and a digest that is not 64 hexadecimal characters, before any request (domain::ValueError);
    /// a digest mismatch, and an installer larger than the maximum (by its declared length or by what arrives),
    /// delete the partial file and are refused too. The context's cancellation is looked at while the transfer
    /// runs, at least every 200 ms whatever the server sends (or leaves unsent). The context's cancellation error, an
    /// error status (CentralStatusError) and transfer failures propagate unchanged and keep the partial file.
    std::filesystem::path
    download(std::string_view package_url, std::string_view package_sha256, DownloadContext& context) const;

private:
    std::filesystem::path m_updates_dir;
    std::shared_ptr<infrastructure::HttpClient> m_client;
    std::string m_user_agent;
    std::uint64_t m_max_installer_bytes;
    std::chrono::milliseconds m_timeout{45000};
};

} // namespace velmora::central_link
