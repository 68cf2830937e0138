#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "velmora/domain/date_time.h"

namespace velmora::bench {

// Bare programs on a copy of the product's own database (its schema, indexes and rows), beside the minimal ones of
// bare_baselines.h: what the same work costs on the same file with nothing in between.

/// Transactions of three rows each on `copy` (a fresh online copy of `product_database`, made by the constructor):
/// a marking of `employee_id` (four a day from `first_day`), the upsert of its day result and an audit row. `append`
/// may be called again and goes on where the last call ended, so a benchmark can time it in rounds that alternate
/// with the product's.
class BareProductMarkings
{
public:
    BareProductMarkings(const std::filesystem::path& product_database,
                        const std::filesystem::path& copy,
                        std::int64_t employee_id,
                        const domain::LocalDate& first_day);
    ~BareProductMarkings();
    BareProductMarkings(const BareProductMarkings&) = delete;
    BareProductMarkings& operator=(const BareProductMarkings&) = delete;

    /// Seconds for the next `count` transactions.
    double append(int count);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// Seconds for `count` transactions of BareProductMarkings on a fresh copy.
double bare_product_marking_appends(const std::filesystem::path& product_database,
                                    const std::filesystem::path& copy,
                                    std::int64_t employee_id,
                                    const domain::LocalDate& first_day,
                                    int count);

/// Seconds to upsert the day results of `from`..`to` of every employee that has one, in one transaction on `copy`
/// (a fresh online copy of `product_database`); `rows` receives how many.
double bare_product_result_upserts(const std::filesystem::path& product_database,
                                   const std::filesystem::path& copy,
                                   const domain::LocalDate& from,
                                   const domain::LocalDate& to,
                                   std::int64_t& rows);

/// Seconds to read, on `product_database` itself, the rows the dashboard summary of `day` rests on: the day
/// results of the day, of the day before and of its Monday-to-Sunday week, and the week's markings. `rows`
/// receives how many.
double
bare_dashboard_reads(const std::filesystem::path& product_database, const domain::LocalDate& day, std::int64_t& rows);

/// Seconds of SQLite's online backup of `source` into a new file `target`.
double bare_online_backup(const std::filesystem::path& source, const std::filesystem::path& target);

} // namespace velmora::bench
