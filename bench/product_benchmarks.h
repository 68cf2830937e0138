#pragma once

#include <filesystem>

#include "bench_table.h"
#include "company_generator.h"
#include "velmora/application/services.h"

namespace velmora::bench {

struct BenchContext
{
    application::Services services;
    const Company& company;
    /// The administrator every write is made as.
    std::int64_t actor = 0;
    /// Scratch folder for the bare databases and the exported files.
    std::filesystem::path scratch;
    int appends = 200;
    int repetitions = 3;
};

/// (1) Manual markings through the marking service vs three bare rows per transaction.
void bench_marking_append(BenchContext& context, BenchTable& table);
/// (3) and (6) The month's valued cycles for the company and for one employee, with the peak memory around them.
void bench_attendance_cycles(BenchContext& context, BenchTable& table);
/// (2) Reprocessing the first month of every employee vs a bare bulk insert of the same number of result rows.
void bench_reprocessing(BenchContext& context, BenchTable& table);
/// (4) CSV and XLSX export of the markings vs the same cells written bare.
void bench_exports(BenchContext& context, BenchTable& table);
/// (4) CSV and XLSX export of the month's valued cycles (`ReportService::export_results`) vs the cells of the
/// product's CSV file written bare.
void bench_results_exports(BenchContext& context, BenchTable& table);
/// (5) `velmora --health-check` on an empty folder, on the generated one and on a copy of it grown to a year
/// (`year_blocks` blocks of 31 days; none when below 2).
void bench_health_check(const std::filesystem::path& velmora,
                        const std::filesystem::path& company_home,
                        const std::filesystem::path& scratch,
                        const domain::LocalDate& first_day,
                        int year_blocks,
                        BenchTable& table);

} // namespace velmora::bench
