/*
 * Measures operations that read or replace a company's whole database file: the dashboard summary,
 * and plain and encrypted backups with their restores. Each product call is timed beside a bare
 * SQLite equivalent on the same file, and the pair becomes a row of the table. The backup steps
 * depend on their order, since each restore uses the copy made before it and the bare figures are
 * shared between the plain and encrypted rows.
 */
#include "company_file_benchmarks.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "product_schema_baselines.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/domain/json.h"

namespace velmora::bench {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of up to `repetitions` runs; a run above five seconds is not repeated.
double median_seconds(int repetitions, const std::function<void()>& work)
{
    std::vector<double> values;
    // At least one run takes place even for zero repetitions, so values is not empty when the
    // median is read.
    for (int run = 0; run < std::max(1, repetitions); ++run) {
        values.push_back(seconds_of(work));
        // Looks at the first run alone: if that took over five seconds its time is the result,
        // while a slow later run does not end the loop.
        if (values.front() > 5.0) {
            break;
        }
    }
    std::sort(values.begin(), values.end());
    // With an even number of runs this is the upper of the two middle values: the third smallest
    // of four, the slower of two.
    return values[values.size() / 2];
}

std::string megabytes(const std::filesystem::path& file)
{
    // The error_code overload keeps a missing file from throwing, so the note shows "?" and the
    // measurement goes on. The division drops the fraction, and a file below 1 MiB reads as "0
    // MiB".
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? "?" : std::to_string(size / (1024 * 1024)) + " MiB";
}

constexpr const char* kBundlePassword = "Medicion-Copia-Cifrada-2026!";

} // namespace

// Returns the product's median seconds, which main uses to compare the year with the month. Both
// sides run at least three times even when fewer repetitions were asked for, unless the first run
// is very slow.
double bench_dashboard(BenchContext& context, const domain::LocalDate& day, BenchTable& table)
{
    std::int64_t active = 0;
    const double product = median_seconds(std::max(3, context.repetitions), [&] {
        active = context.services.dashboard.get_daily_summary(day).active_employees;
    });
    std::int64_t rows = 0;
    const double bare = median_seconds(std::max(3, context.repetitions),
                                       [&] { (void)bare_dashboard_reads(context.database, day, rows); });
    table.add({"(7) Dashboard summary, " + std::to_string(context.company.employee_ids.size()) + " employees, " +
                   context.label,
               format_seconds(product),
               format_seconds(bare),
               format_times(product, bare),
               "summary of " + domain::format_date(day) + " (" + std::to_string(active) +
                   " active); bare: the day's, the day before's and the week's results and the week's markings (" +
                   std::to_string(rows) + " rows)"});
    return product;
}

// Restores into the company's live database, but from copies taken moments earlier in this same
// function. The product calls are timed once each, and the bare copies take the median of the
// repetitions. The context must have wait_for_search_index set, as main does for both of its
// contexts.
void bench_backups(BenchContext& context, BenchTable& table)
{
    auto& backups = context.services.backups;
    const auto folder = context.scratch / "backups";
    // Starts from an empty folder, so copies left by an interrupted run do not mix with the ones
    // made here.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto bare_copy = context.scratch / "bare_backup.db";
    const auto bare_restored = context.scratch / "bare_restored.db";
    const std::string size = megabytes(context.database);

    std::filesystem::path plain;
    // The path is kept because both the product's restore and the bare restore below read this
    // copy.
    const double backup_seconds = seconds_of([&] { plain = backups.create_backup(folder, true, context.actor); });
    const double bare_backup =
        median_seconds(context.repetitions, [&] { (void)bare_online_backup(context.database, bare_copy); });
    table.add({"(8) Backup, plain, " + context.label,
               format_seconds(backup_seconds),
               format_seconds(bare_backup),
               format_times(backup_seconds, bare_backup),
               size + " database; bare: SQLite's online backup of the file"});
    // Must follow the plain backup, whose file it reads. The timing ends when the call returns;
    // the work that goes on afterwards is timed separately below.
    const double restore_seconds = seconds_of([&] { backups.restore_from_backup(plain, context.actor); });
    // Not part of the call: the restored log's copy into the file and the markings search index built again from the
    // markings, each on its own thread. Waited for here so that the bare run does not share the machine with them.
    const double checkpoint_seconds = seconds_of([&] { backups.wait_for_restore_checkpoint(); });
    const double index_seconds = seconds_of(context.wait_for_search_index);
    const double bare_restore =
        median_seconds(context.repetitions, [&] { (void)bare_online_backup(plain, bare_restored); });
    table.add({"(8) Restore, plain, " + context.label,
               format_seconds(restore_seconds),
               format_seconds(bare_restore),
               format_times(restore_seconds, bare_restore),
               "the call, until the restored database is committed and synced; in the background afterwards, its "
               "log's checkpoint: " +
                   format_seconds(checkpoint_seconds) + " more, then its markings search index: " +
                   format_seconds(index_seconds) + " more; bare: SQLite's online backup of the copy into a new file"});

    // No second bare run is made for the encrypted rows: they are set against the plain copy's
    // figures, so their ratios include the cost of the encryption.
    std::filesystem::path bundle;
    const double encrypted_seconds =
        seconds_of([&] { bundle = backups.create_encrypted_backup(kBundlePassword, folder, context.actor); });
    table.add({"(8) Backup, encrypted, " + context.label,
               format_seconds(encrypted_seconds),
               format_seconds(bare_backup),
               format_times(encrypted_seconds, bare_backup),
               megabytes(bundle) + " bundle; bare: SQLite's online backup of the file"});
    const double decrypted_seconds =
        seconds_of([&] { backups.restore_from_encrypted_backup(bundle, kBundlePassword, context.actor); });
    // The same two waits as after the plain restore, in the same order, so that background work
    // has ended before the files are removed and the next benchmark starts.
    const double decrypted_checkpoint_seconds = seconds_of([&] { backups.wait_for_restore_checkpoint(); });
    const double decrypted_index_seconds = seconds_of(context.wait_for_search_index);
    table.add({"(8) Restore, encrypted, " + context.label,
               format_seconds(decrypted_seconds),
               format_seconds(bare_restore),
               format_times(decrypted_seconds, bare_restore),
               "the call, as the plain restore's; afterwards the checkpoint: " +
                   format_seconds(decrypted_checkpoint_seconds) +
                   " more, the index: " + format_seconds(decrypted_index_seconds) +
                   " more; bare: SQLite's online backup of the plain copy into a new file"});
    std::filesystem::remove_all(folder);
    for (const auto& file : {bare_copy, bare_restored}) {
        std::filesystem::remove(file);
    }
}

} // namespace velmora::bench
