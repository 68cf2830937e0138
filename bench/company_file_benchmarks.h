#pragma once

#include "bench_table.h"
#include "product_benchmarks.h"

namespace velmora::bench {

/// (7) `DashboardService::get_daily_summary` of `day` (the reference is the end of that day) vs the bare reads of
/// the rows it rests on. Returns the product's seconds, so the year's figure can be set against the month's.
double bench_dashboard(BenchContext& context, const domain::LocalDate& day, BenchTable& table);

/// (8) Plain and encrypted backup of the company's database and their restores through `BackupService`, each vs
/// SQLite's online backup of the same file.
void bench_backups(BenchContext& context, BenchTable& table);

} // namespace velmora::bench
