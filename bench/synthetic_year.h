#pragma once

#include <cstdint>
#include <filesystem>

#include "velmora/domain/date_time.h"

namespace velmora::bench {

/// Rows of the grown copy, for the results table.
struct SyntheticYear
{
    std::int64_t markings = 0;
    std::int64_t day_results = 0;
    std::int64_t audit_rows = 0;
    double seconds = 0.0;
};

/// Copies the generated company's database into `target` (SQLite's online backup) and grows the copy to `blocks`
/// blocks of 31 days: the markings and day results of the 31 days from `first_day`, and every audit row, are
/// inserted again shifted by 31, 62, ... days. Writing a year through the services would take far longer than the whole
/// benchmark budget; the health check only needs a database of a year's size and shape. Bare sqlite3, fixed SQL text.
SyntheticYear grow_to_year(const std::filesystem::path& source,
                           const std::filesystem::path& target,
                           const domain::LocalDate& first_day,
                           int blocks);

} // namespace velmora::bench
