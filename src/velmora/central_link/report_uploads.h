#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "velmora/central_link/channel_secret_store.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

namespace velmora::infrastructure {
class HttpClient;
} // namespace velmora::infrastructure

namespace velmora::central_link {

class HttpControlStateTransport;
class LinkSettings;
class TechnicalEvents;

inline constexpr const char* kReportWorkerBusyReason = "REPORT_WORKER_BUSY";
inline constexpr const char* kReportSharingDisabledReason = "REPORT_SHARING_DISABLED";
inline constexpr const char* kReportNotXlsxMessage = "El informe para Central debe ser un archivo XLSX";
inline constexpr const char* kReportTooLargeMessage = "El informe excede el limite de 100 MB";
inline constexpr const char* kReportSharingNeedsLinkMessage =
    "Este computador debe estar vinculado y conectado con la Central para compartir informes";
inline constexpr const char* kTemporaryReportsFolder = "temporary-reports";
inline constexpr std::int64_t kMaxReportBytes = 104857600;
inline constexpr std::size_t kMaxReportRequestsPerState = 5;

/// Writes the results of every employee for the range as an XLSX workbook at `output`, costs included.
using ResultsWorkbookExporter = std::function<void(
    const domain::LocalDate& from_date, const domain::LocalDate& to_date, const std::filesystem::path& output)>;

/// A report a user shares must be an existing ".xlsx" file (else kReportNotXlsxMessage) of 1 byte to 100 MB (else
/// kReportTooLargeMessage); checked before anything is read or sent.
void check_shared_report_file(const std::filesystem::path& report_path);

/// What report uploads need. Non-owning but the client; the settings and the events must outlive the uploads.
struct ReportUploadParts
{
    std::shared_ptr<infrastructure::HttpClient> client;
    /// Null: no settings service, so no automatic reports.
    LinkSettings* settings = nullptr;
    /// Told of an automatic report that failed.
    TechnicalEvents& events;
    /// Temporary reports go into "temporary-reports" beside it...
    std::filesystem::path database_path;
    /// ... or beside the key files when it is empty.
    std::filesystem::path key_folder;
};

/// Attendance reports uploaded to the address the central service prepares: the automatic requests of a control
/// state (exported into a temporary folder, removed after each request) and the reports a user shares. Automatic
/// runs exclude each other; any thread may call.
class ReportUploads
{
public:
    explicit ReportUploads(ReportUploadParts parts);

    /// Set once by the container: the report service's workbook export. Without it no automatic report is made.
    void set_exporter(ResultsWorkbookExporter exporter)
    {
        m_export_workbook = std::move(exporter);
    }

    /// Handles the first five requests: `processed` and `failed`, or `processed` 0 with "REPORT_WORKER_BUSY" or
    /// "REPORT_SHARING_DISABLED". Single requests never throw; the transport and the report folder may.
    domain::Json
    process_requests(const ChannelRecord& record, const std::string& installation_id, const domain::Json& requests);
    /// Uploads a workbook the caller made and checked (`check_shared_report_file`); returns the completion answer
    /// with the preparation's `expires_at`.
    domain::Json share(const ChannelRecord& record,
                       const std::string& installation_id,
                       const std::filesystem::path& report_path,
                       const domain::LocalDate& from_date,
                       const domain::LocalDate& to_date);

    /// The folder where automatic reports are written and removed.
    std::filesystem::path temporary_folder() const;

private:
    bool handle_request(HttpControlStateTransport& transport,
                        const ChannelRecord& record,
                        const std::string& installation_id,
                        const domain::Json& request);

    ReportUploadParts m_parts;
    ResultsWorkbookExporter m_export_workbook;
    std::mutex m_worker;
};

} // namespace velmora::central_link
