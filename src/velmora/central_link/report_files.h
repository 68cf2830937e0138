#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The files of report sharing: the names of requested reports and the digest the central service checks.
namespace velmora::central_link {

/// "informe-asistencia-" + the first 8 characters of the request id + ".xlsx", keeping only [A-Za-z0-9_-] of them,
/// so the name never leaves its folder.
std::string requested_report_file_name(std::string_view request_id);

struct FileDigest
{
    /// Lower-case hexadecimal SHA-256 of the bytes.
    std::string sha256;
    std::int64_t size_bytes = 0;
};

/// Reads the file in chunks of 1 MiB. Throws domain::OsError when it cannot be read.
FileDigest digest_report_file(const std::filesystem::path& file);

} // namespace velmora::central_link
