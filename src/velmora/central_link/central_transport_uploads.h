#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/central_link/central_transport.h"

// The requests the central link sends besides the two transports: the support index (local usernames and usage)
// and the upload of a report file to the address the central service prepared.
namespace velmora::central_link {

inline constexpr const char* kDefaultReportContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

/// Sends the names as given (the caller sorts and lower-cases them); returns the answer's `count`, 0 when it is
/// missing or empty.
std::int64_t push_local_usernames(CentralChannel& channel,
                                  const std::string& installation_id,
                                  const std::vector<std::string>& usernames);

domain::Json
push_installation_usage(CentralChannel& channel, const std::string& installation_id, const domain::Json& usage);

/// PUTs the file's bytes to the prepared `upload_url` without the bearer token: `Content-Type` from the answer's
/// `content_type` (else the XLSX type), then every pair of `required_headers` (a required Content-Type wins).
/// The address must be https, or plain HTTP to a host the network policy admits. 120 seconds, 10 to connect. An
/// error status throws CentralStatusError.
void upload_report_file(infrastructure::HttpClient& client,
                        const domain::Json& prepared_upload,
                        const std::filesystem::path& file,
                        bool allow_private_http_testing = false);

} // namespace velmora::central_link
