/*
 * Moves XLSX attendance reports to the central service through one sequence: hash the file, ask
 * for an upload address with the digest, send the bytes, then confirm with the digest and size.
 * `process_requests` runs it for requests from the central service, exporting each workbook into a
 * temporary folder first, and turns a failing step into a code that is sent back. `share` runs it
 * on a workbook that already exists and lets errors reach its caller. Automatic runs are
 * serialised by `m_worker`, which also keeps two of them from working on the same temporary file.
 */
#include "velmora/central_link/report_uploads.h"

#include <algorithm>
#include <array>
#include <exception>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/central_transport_uploads.h"
#include "velmora/central_link/link_settings.h"
#include "velmora/central_link/link_transport.h"
#include "velmora/central_link/report_files.h"
#include "velmora/central_link/technical_events.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

// Attendance reports uploaded to the address the central service prepares: the automatic requests of a control
// state and the reports a user shares from the results tab.
namespace velmora::central_link {
namespace {

using domain::Json;

constexpr const char* kLogger = "velmora.central";
constexpr std::size_t kDigestChunk = 1048576;

/// A failed request step with the code the central service is told.
class ReportStepError : public std::runtime_error
{
public:
    ReportStepError(const char* code, const std::string& message)
        : std::runtime_error(message)
        , m_code(code)
    {}
    const char* code() const noexcept
    {
        return m_code;
    }

private:
    // Kept as a bare pointer, so the text must outlive the exception; the codes passed here are
    // string literals.
    const char* m_code;
};

// Runs one step and returns its value, if it has one. Whatever standard exception the step throws
// leaves as a ReportStepError with the given code and the original message. A ReportStepError
// thrown inside would be wrapped as well and lose its own code, so guarded steps should not be
// nested.
template <class Step>
auto guarded(const char* code, Step&& step)
{
    try {
        return step();
    } catch (const std::exception& error) {
        throw ReportStepError(code, error.what());
    }
}

domain::LocalDate request_date(const Json& request, const char* key)
{
    // A date-time counts by the date it names, as the control state's checks read it.
    const auto read = request.contains(key) && request[key].is_string()
                          ? domain::parse_date_time(request[key].get_ref<const std::string&>())
                          : std::nullopt;
    // A missing member, one that is no string and one that does not parse all end here;
    // `handle_request` reports them as REPORT_REQUEST_INVALID.
    if (!read) {
        throw domain::ValueError("La solicitud de informe trae una fecha invalida");
    }
    return read->date;
}

std::string text_member(const Json& object, const char* key)
{
    return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>()
                                                                                 : std::string();
}

/// The size within 1..100 MB, checked before anything is read or sent.
std::int64_t checked_report_size(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // The error is tested first because the size is meaningless after a failed query. An empty
    // file or one whose size cannot be read gets the same message as one that is too large.
    if (error || size < 1 || size > static_cast<std::uintmax_t>(kMaxReportBytes)) {
        throw domain::ValueError(kReportTooLargeMessage);
    }
    return static_cast<std::int64_t>(size);
}

} // namespace

std::string requested_report_file_name(std::string_view request_id)
{
    // Central input names a local file: only [A-Za-z0-9_-] survive, so "../" can never leave the folder.
    std::string safe;
    // The cut comes before the filter, so dropped characters are not made up for by later ones:
    // "../ab/cd-9" is cut to "../ab/cd" and gives "informe-asistencia-abcd.xlsx". Ids that agree
    // in their first eight characters share a name, which works because requests are handled one
    // after another and the file is removed between them.
    for (const char c : domain::cut_code_points(request_id, 8)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            safe.push_back(c);
        }
    }
    return "informe-asistencia-" + safe + ".xlsx";
}

FileDigest digest_report_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw domain::OsError("No se pudo leer el informe " + file.string());
    }
    // The smart pointer frees the context on every way out, including the throws below.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw domain::OsError("No se pudo calcular el resumen del informe");
    }
    std::vector<char> buffer(kDigestChunk);
    FileDigest digest;
    // The last read usually comes up short and sets the fail flag, yet its bytes still count, so
    // they are hashed before the loop condition is tested again. A file of 2500000 bytes takes two
    // full chunks and a third of 402848 bytes.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto count = in.gcount();
        if (count > 0) {
            EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count));
            digest.size_bytes += count;
        }
    }
    // Reaching the end also sets the fail flag, so only `bad()` tells a real read error from a
    // normal finish.
    if (in.bad()) {
        throw domain::OsError("No se pudo leer el informe " + file.string());
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), value.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    // Each byte becomes two digits, high half first: 0xA7 gives "a7". The 32 bytes of SHA-256 make
    // 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        digest.sha256.push_back(kHex[value[i] >> 4]);
        digest.sha256.push_back(kHex[value[i] & 0x0f]);
    }
    return digest;
}

void check_shared_report_file(const std::filesystem::path& report_path)
{
    std::error_code error;
    // The extension is compared in lower case, so "Marzo.XLSX" passes. With the error code
    // overload a missing file or a folder yields false instead of a filesystem exception, and the
    // caller sees one message for all these cases.
    if (domain::to_lower_ascii(report_path.extension().string()) != ".xlsx" ||
        !std::filesystem::is_regular_file(report_path, error)) {
        throw domain::ValueError(kReportNotXlsxMessage);
    }
    (void)checked_report_size(report_path);
}

ReportUploads::ReportUploads(ReportUploadParts parts)
    : m_parts(std::move(parts))
{}

std::filesystem::path ReportUploads::temporary_folder() const
{
    // Made absolute first because a bare name such as "app.db" has an empty parent path.
    const auto beside = m_parts.database_path.empty() ? m_parts.key_folder
                                                      : std::filesystem::absolute(m_parts.database_path).parent_path();
    return beside / kTemporaryReportsFolder;
}

Json ReportUploads::process_requests(const ChannelRecord& record,
                                     const std::string& installation_id,
                                     const Json& requests)
{
    // Tried, not waited for: a second caller returns at once with the busy reason. The lock is
    // held until this method returns, so it covers every request of the run.
    const std::unique_lock worker(m_worker, std::try_to_lock);
    if (!worker.owns_lock()) {
        return Json{{"processed", 0}, {"reason", kReportWorkerBusyReason}};
    }
    LinkSettings* settings = m_parts.settings;
    if (!m_export_workbook || settings == nullptr ||
        !settings->get_bool(kAutomaticReportSharingSetting,
                            domain::kSettings.automatic_report_sharing_enabled.fallback)) {
        return Json{{"processed", 0}, {"reason", kReportSharingDisabledReason}};
    }
    const auto transport = link_transport(record, m_parts.client);
    const auto folder = temporary_folder();
    std::filesystem::create_directories(folder);

    int processed = 0;
    int failed = 0;
    // Anything but an array counts as no requests. Entries without an id use up a place but are
    // neither processed nor failed: of seven requests with the second one blank, five are looked
    // at and four are counted.
    const std::size_t taken = requests.is_array() ? std::min(requests.size(), kMaxReportRequestsPerState) : 0;
    // The others wait for a later control state, which lists them again.
    for (std::size_t i = 0; i < taken; ++i) {
        const Json& request = requests[i];
        const std::string request_id = domain::trim(text_member(request, "request_id"));
        if (request_id.empty()) {
            continue;
        }
        const bool done = handle_request(*transport, record, installation_id, request);
        (done ? processed : failed) += 1;
    }
    return Json{{"processed", processed}, {"failed", failed}};
}

// Takes one request through export, digest, preparation, upload and completion. The order is fixed
// by the data: preparation needs the digest, the upload needs the prepared answer, and completion
// needs its `object_name`. The first step that fails skips the rest and decides the code sent
// back.
bool ReportUploads::handle_request(HttpControlStateTransport& transport,
                                   const ChannelRecord& record,
                                   const std::string& installation_id,
                                   const Json& request)
{
    const std::string request_id = domain::trim(text_member(request, "request_id"));
    const std::string filename = requested_report_file_name(request_id);
    const std::filesystem::path file = temporary_folder() / filename;
    bool done = false;
    try {
        // Both dates are read before the export, so an invalid request creates no workbook.
        const auto from_date = guarded("REPORT_REQUEST_INVALID", [&] { return request_date(request, "from_date"); });
        const auto to_date = guarded("REPORT_REQUEST_INVALID", [&] { return request_date(request, "to_date"); });
        guarded("REPORT_EXPORT_FAILED", [&] { m_export_workbook(from_date, to_date, file); });
        const FileDigest digest = guarded("REPORT_EXPORT_FAILED", [&] { return digest_report_file(file); });
        // Thrown outside `guarded` so that it keeps its own code. Both limits are inclusive:
        // 104857600 bytes pass, one more does not.
        if (digest.size_bytes < 1 || digest.size_bytes > kMaxReportBytes) {
            throw ReportStepError("REPORT_SIZE_INVALID", kReportTooLargeMessage);
        }
        const Json prepared = guarded("REPORT_UPLOAD_PREPARE_FAILED", [&] {
            return transport.prepare_report_upload(installation_id, request_id, filename, digest.sha256);
        });
        guarded("REPORT_UPLOAD_FAILED",
                [&] { upload_report_file(*m_parts.client, prepared, file, record.allow_private_http_testing); });
        guarded("REPORT_UPLOAD_COMPLETE_FAILED", [&] {
            return transport.complete_report_upload(installation_id,
                                                    request_id,
                                                    text_member(prepared, "object_name"),
                                                    filename,
                                                    digest.sha256,
                                                    digest.size_bytes);
        });
        // Set only after the completion call returned, so a report whose bytes arrived but whose
        // completion failed counts as failed.
        done = true;
    } catch (const ReportStepError& error) {
        diagnostics::log_warning(kLogger,
                                 std::string("automatic report failed: ") + error.code() + ": " + error.what());
        // Has its own handler because the failure may be the connection itself; a failed
        // acknowledgement is logged, and the technical event and the cleanup below still follow.
        try {
            (void)transport.fail_report_upload(installation_id, request_id, error.code());
        } catch (const std::exception& ack_error) {
            diagnostics::log_with_details(diagnostics::LogLevel::WARNING,
                                          kLogger,
                                          "automatic report failure could not be acknowledged",
                                          ack_error.what(),
                                          {.technical_code = "REPORT_FAILURE_ACK_FAILED",
                                           .technical_summary = "La Central no recibio el fallo del informe."});
        }
        (void)m_parts.events.send(record,
                                  installation_id,
                                  "ERROR",
                                  "AUTOMATIC_REPORT_FAILED",
                                  "No se pudo generar o transferir el informe solicitado.",
                                  std::chrono::seconds::zero());
    }
    // Runs after success and after a failed step alike. Removing a file that was never created is
    // not an error, so a request that failed before its export logs no warning here.
    std::error_code removal;
    std::filesystem::remove(file, removal);
    if (removal) {
        diagnostics::log_warning(kLogger,
                                 "temporary automatic report could not be removed: " + file.string(),
                                 {.technical_code = "TEMP_REPORT_CLEANUP_FAILED",
                                  .technical_summary = "No se pudo borrar un informe temporal."});
    }
    return done;
}

// Takes no worker lock, so it can run beside an automatic run, and it leaves the caller's workbook
// in place.
Json ReportUploads::share(const ChannelRecord& record,
                          const std::string& installation_id,
                          const std::filesystem::path& report_path,
                          const domain::LocalDate& from_date,
                          const domain::LocalDate& to_date)
{
    const FileDigest digest = digest_report_file(report_path);
    // Checked again on the bytes counted while hashing, as the file may have changed since the
    // caller's own check.
    if (digest.size_bytes < 1 || digest.size_bytes > kMaxReportBytes) {
        throw domain::ValueError(kReportTooLargeMessage);
    }
    const std::string filename = report_path.filename().string();
    const auto transport = link_transport(record, m_parts.client);
    const Json prepared = transport->prepare_voluntary_report_upload(
        installation_id, filename, digest.sha256, domain::format_date(from_date), domain::format_date(to_date));
    upload_report_file(*m_parts.client, prepared, report_path, record.allow_private_http_testing);
    // The request id comes from the preparation answer, since a shared report has none before
    // that.
    Json answer = transport->complete_report_upload(installation_id,
                                                    text_member(prepared, "request_id"),
                                                    text_member(prepared, "object_name"),
                                                    filename,
                                                    digest.sha256,
                                                    digest.size_bytes);
    // `expires_at` can only be added to an object, so another kind of answer is replaced; without
    // a prepared value the member is null.
    if (!answer.is_object()) {
        answer = Json::object();
    }
    answer["expires_at"] = prepared.contains("expires_at") ? prepared["expires_at"] : Json();
    return answer;
}

} // namespace velmora::central_link
