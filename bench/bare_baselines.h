#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::bench {

/// Seconds for `count` transactions of three rows each (a marking, its day result, an audit entry) written with the
/// sqlite3 C API and the product's pragmas (WAL, foreign keys, synchronous NORMAL).
double bare_marking_appends(const std::filesystem::path& database, int count);

/// Seconds to insert `count` day-result rows in one transaction with the same pragmas.
double bare_result_bulk_insert(const std::filesystem::path& database, int count);

/// How a bare writer finishes its file. PLAIN closes it where it was written. DURABLE writes it as the product writes
/// an export: into a new sibling that is forced to disk (`fsync`) and renamed over the file, then the folder is forced
/// to disk, so a crash never leaves a half-written or lost file in its place.
enum class FileWrite
{
    PLAIN,
    DURABLE
};

/// Seconds to write the cells to an XLSX sheet with libxlsxwriter (a header row, then the rows).
double bare_xlsx(const std::filesystem::path& file,
                 const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows,
                 FileWrite mode);

/// Seconds to write the cells as a CSV file with stdio.
double bare_csv(const std::filesystem::path& file,
                const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows,
                FileWrite mode);

} // namespace velmora::bench
