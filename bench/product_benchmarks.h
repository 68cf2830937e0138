#pragma once

#include <filesystem>
#include <functional>
#include <string>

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
    /// The company's database file, for the bare programs that work on its copy.
    std::filesystem::path database;
    /// What is on file, for the row names ("month on file", "year on file").
    std::string label = "month on file";
    /// Returns once the markings search index a restore left to be built again is complete (the container's
    /// rebuilder), so a later figure does not share the machine with it.
    std::function<void()> wait_for_search_index = [] {
    };
};

/// (1) Manual markings of a schedule-free employee with the company's history through the marking service, after
/// the last day on file, vs three bare rows per transaction on a copy of the same file (and on a minimal schema).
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
/// A copy of the company's folder whose database was grown to a year (empty folder: none).
struct YearHome
{
    std::filesystem::path folder;
    std::string label;
};

/// (5) `velmora --health-check` on an empty folder, on the generated one and on the year's copy.
void bench_health_check(const std::filesystem::path& velmora,
                        const std::filesystem::path& company_home,
                        const std::filesystem::path& scratch,
                        const YearHome& year,
                        BenchTable& table);

} // namespace velmora::bench
