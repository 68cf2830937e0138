#include "product_benchmarks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "bare_baselines.h"
#include "product_schema_baselines.h"
#include "velmora/application/services/markings/attendance_processing_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/valuation/cycle_export.h"
#include "velmora/application/services/valuation/report_service.h"

extern char** environ;

namespace velmora::bench {

using domain::EventType;
using domain::LocalDate;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRepeatBelowSeconds = 5.0;

double seconds_of(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double median_seconds(int repetitions, const std::function<void()>& work)
{
    std::vector<double> values;
    for (int run = 0; run < std::max(1, repetitions); ++run) {
        values.push_back(seconds_of(work));
        // A slow operation is measured once: repeating it would only stretch the run.
        if (values.front() > kRepeatBelowSeconds) {
            break;
        }
    }
    return median(values);
}

/// A median and how many calls it was taken over.
struct Measure
{
    double seconds = 0.0;
    int calls = 0;
};

// A 100-employee reprocessing takes 10 to 25 ms: three calls of it swing by more than the tenth of slack the
// linearity allows, so the short measure takes as many calls as fill this much time, within a ceiling.
constexpr double kCoverSeconds = 0.2;
constexpr std::size_t kMostCoveringCalls = 100;

/// The median of at least `repetitions` calls, and of more while they have taken less than `cover` seconds.
Measure median_covering(int repetitions, double cover, const std::function<void()>& work)
{
    std::vector<double> values;
    double total = 0.0;
    const auto least = static_cast<std::size_t>(std::max(1, repetitions));
    while (values.size() < least || (total < cover && values.size() < kMostCoveringCalls)) {
        values.push_back(seconds_of(work));
        total += values.back();
        if (values.front() > kRepeatBelowSeconds) {
            break;
        }
    }
    return Measure{median(values), static_cast<int>(values.size())};
}

/// A small and a large call timed in rounds, and the growth from one to the other.
struct Alternated
{
    Measure small;
    Measure large;
    /// The median over the rounds of the large call's time over the median of the small calls before it.
    double growth = 0.0;
};

/// `rounds` rounds (at least one) of small calls filling kCoverSeconds / 2, then one large call. The load of a shared
/// machine moves within seconds: the two times of one round meet the same load, the two sizes measured one after
/// the other did not (a run gave the 1,000 employees 7x the time of the 100, the next one 17x, with the same code).
Alternated alternate(int rounds, const std::function<void()>& small, const std::function<void()>& large)
{
    std::vector<double> small_calls;
    std::vector<double> large_calls;
    std::vector<double> growths;
    for (int round = 0; round < std::max(1, rounds); ++round) {
        std::vector<double> these;
        double total = 0.0;
        while (these.empty() || (total < kCoverSeconds / 2 && these.size() < kMostCoveringCalls)) {
            these.push_back(seconds_of(small));
            total += these.back();
        }
        large_calls.push_back(seconds_of(large));
        growths.push_back(large_calls.back() / median(these));
        small_calls.insert(small_calls.end(), these.begin(), these.end());
        if (large_calls.front() > kRepeatBelowSeconds) {
            break;
        }
    }
    return Alternated{Measure{median(small_calls), static_cast<int>(small_calls.size())},
                      Measure{median(large_calls), static_cast<int>(large_calls.size())},
                      median(growths)};
}

long peak_kilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

LocalDate first_month_end(const Company& company)
{
    return domain::add_days(company.first_day,
                            domain::days_in_month(company.first_day.year, company.first_day.month) - 1);
}

std::string cell_time(const domain::LocalDateTime& value)
{
    return domain::format_storage(value);
}

} // namespace

void bench_marking_append(BenchContext& context, BenchTable& table)
{
    // The first schedule-free employee: each marking projects days whose markings are read from the history.
    const auto& ids = context.company.employee_ids;
    const auto employee = ids.size() > 2 ? ids[2] : ids.front();
    const EventType types[4] = {
        EventType::CHECK_IN, EventType::BREAK_START, EventType::BREAK_END, EventType::CHECK_OUT};
    const int hours[4] = {8, 12, 13, 17};
    const auto first = domain::add_days(context.company.last_day, 2);
    const double product = seconds_of([&] {
        for (int index = 0; index < context.appends; ++index) {
            const auto date = domain::add_days(first, index / 4);
            context.services.events.registration().register_manual_event(
                employee,
                domain::combine(date, {hours[index % 4], 0, 0, 0}),
                types[index % 4],
                std::nullopt,
                context.actor);
        }
    });
    const double same_file = bare_product_marking_appends(
        context.database, context.scratch / "bare_product_markings.db", employee, first, context.appends);
    const double minimal = bare_marking_appends(context.scratch / "bare_markings.db", context.appends);
    const double product_rate = context.appends / product;
    table.add({"(1) Manual marking append, " + context.label,
               format_rate(product_rate, "markings"),
               format_rate(context.appends / same_file, "tx") + " on a copy of the file",
               format_times(product, same_file),
               std::to_string(context.appends) + " markings of a schedule-free employee with its history, one "
                   "transaction each; on a minimal new file the bare program takes " + format_seconds(minimal) +
                   " (" + format_times(product, minimal) + ")"});
}

void bench_attendance_cycles(BenchContext& context, BenchTable& table)
{
    const auto from = context.company.first_day;
    const auto to = first_month_end(context.company);
    const long before_kb = peak_kilobytes();
    std::size_t cycles = 0;
    const double company_seconds = median_seconds(
        context.repetitions, [&] { cycles = context.services.reports.get_attendance_cycles(from, to).size(); });
    const long after_kb = peak_kilobytes();
    const double rate = static_cast<double>(cycles) / company_seconds;
    table.add({"(3) get_attendance_cycles, month of the company",
               format_rate(rate, "cycles") + " (" + format_seconds(company_seconds) + ")",
               "-",
               "-",
               std::to_string(cycles) + " cycles, " + std::to_string(context.company.employee_ids.size()) +
                   " employees, median of up to " + std::to_string(context.repetitions)});
    const auto one = context.company.employee_ids.front();
    std::size_t own = 0;
    const double one_seconds = median_seconds(std::max(5, context.repetitions), [&] {
        own = context.services.reports.get_attendance_cycles(from, to, one).size();
    });
    table.add({"(3) get_attendance_cycles, month of one employee",
               format_seconds(one_seconds),
               "-",
               "-",
               std::to_string(own) + " cycles; should not grow with the company"});
    table.add({"(6) Peak memory around (3)",
               std::to_string(after_kb / 1024) + " MB peak",
               "-",
               "-",
               "ru_maxrss; " + std::to_string(before_kb / 1024) + " MB before (3)"});
}

void bench_reprocessing(BenchContext& context, BenchTable& table)
{
    const auto from = context.company.first_day;
    const auto to = first_month_end(context.company);
    const auto& everyone = context.company.employee_ids;
    // A hundred first, then everyone: the two times show whether reprocessing grows linearly with the company.
    std::vector<std::size_t> sizes = {std::min<std::size_t>(100, everyone.size())};
    if (everyone.size() > sizes.front()) {
        sizes.push_back(everyone.size());
    }
    // As the results view runs it for every employee: one call over the employees, in their order. Each call
    // rewrites the same rows, and one call alone swings by tens of percent on a shared machine: a size's time is
    // the median of at least as many calls as the bare insert gets, more for the short one.
    std::vector<std::size_t> rows(sizes.size());
    std::vector<std::vector<std::int64_t>> groups;
    std::vector<std::function<void()>> calls;
    for (const auto size : sizes) {
        groups.emplace_back(everyone.begin(), everyone.begin() + static_cast<std::ptrdiff_t>(size));
    }
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        calls.push_back([&, index] {
            rows[index] = context.services.processing.process_employees(groups[index], from, to, context.actor).size();
        });
    }
    std::vector<Measure> measures;
    std::optional<double> growth;
    if (sizes.size() == 2) {
        const Alternated alternated = alternate(context.repetitions, calls[0], calls[1]);
        measures = {alternated.small, alternated.large};
        growth = alternated.growth;
    } else {
        measures = {median_covering(context.repetitions, kCoverSeconds, calls[0])};
    }
    std::vector<double> seconds;
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        const double product = measures[index].seconds;
        const int count = static_cast<int>(std::max<std::size_t>(rows[index], 1));
        const double bare = median_seconds(
            context.repetitions, [&] { bare_result_bulk_insert(context.scratch / "bare_results.db", count); });
        const double product_rate = static_cast<double>(rows[index]) / product;
        const double bare_rate = count / bare;
        table.add({"(2) Reprocess a month, " + std::to_string(sizes[index]) + " employees, " + context.label,
                   format_rate(product_rate, "rows") + " (" + format_seconds(product) + ")",
                   format_rate(bare_rate, "rows") + " (" + format_seconds(bare) + ")",
                   format_ratio(product_rate, bare_rate),
                   std::to_string(rows[index]) + " day results through AttendanceProcessingService (median of " +
                       std::to_string(measures[index].calls) + " calls); bare: one bulk insert into a minimal table"});
        seconds.push_back(product);
    }
    {
        // The same rows upserted in one transaction on a copy of the product's own file.
        std::int64_t rows = 0;
        const double bare = bare_product_result_upserts(
            context.database, context.scratch / "bare_product_results.db", from, to, rows);
        table.add({"(2) Reprocess a month, " + std::to_string(sizes.back()) + " employees, " + context.label +
                       ", against the product's schema",
                   format_seconds(seconds.back()),
                   format_rate(static_cast<double>(rows) / bare, "rows") + " (" + format_seconds(bare) + ")",
                   format_times(seconds.back(), bare),
                   std::to_string(rows) + " day results upserted bare in one transaction on a copy of the file"});
    }
    if (growth) {
        const double linear = static_cast<double>(sizes[1]) / static_cast<double>(sizes[0]);
        char ratio[32];
        char note[200];
        std::snprintf(ratio, sizeof ratio, "%.2fx", *growth);
        // 1,000 employees in at most 11 times the time of 100: linear growth with a tenth of slack.
        std::snprintf(note,
                      sizeof note,
                      "time of the larger run over the smaller, the median of %d alternating rounds; linear is %.1fx, "
                      "the target at most %.1fx",
                      measures[1].calls,
                      linear,
                      linear * 1.1);
        table.add({"(2) Reprocess, " + std::to_string(sizes[1]) + " vs " + std::to_string(sizes[0]) + " employees, " +
                       context.label,
                   ratio,
                   "-",
                   "-",
                   note});
    }
}

namespace {

/// The bare program's time for the cells: written durably as the product writes an export (the baseline), and
/// closed plainly where it was written (given in the note).
struct BareExport
{
    double durable = 0.0;
    double plain = 0.0;
};

BareExport bare_export(int repetitions,
                       const std::string& format,
                       const std::filesystem::path& file,
                       const std::vector<std::string>& header,
                       const std::vector<std::vector<std::string>>& cells)
{
    const auto write = [&](FileWrite mode) {
        return median_seconds(repetitions, [&] {
            format == "csv" ? bare_csv(file, header, cells, mode) : bare_xlsx(file, header, cells, mode);
        });
    };
    BareExport out;
    out.durable = write(FileWrite::DURABLE);
    out.plain = write(FileWrite::PLAIN);
    return out;
}

std::string bare_note(double product_seconds, const BareExport& bare)
{
    return "bare written durably like the export (a sibling forced to disk, renamed, the folder forced); closed "
           "plainly instead " +
           format_seconds(bare.plain) + ", the product " + format_times(product_seconds, bare.plain) + " that";
}

} // namespace

void bench_exports(BenchContext& context, BenchTable& table)
{
    const auto rows = context.services.events.lists().list_recent_events(50000);
    const auto& header = application::marking_export_columns();
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size());
    for (const auto& row : rows) {
        cells.push_back({std::to_string(row.id),
                         row.employee_name.value_or(""),
                         row.employee_code.value_or(""),
                         cell_time(row.event_time),
                         row.event_type,
                         row.method,
                         row.observation,
                         row.emergency_checkout ? "Si" : "No",
                         row.registered_by_name.value_or(""),
                         cell_time(row.created_at)});
        cells.back().resize(header.size());
    }
    for (const char* format : {"csv", "xlsx"}) {
        const auto product_file = context.scratch / (std::string("product_markings.") + format);
        const auto bare_file = context.scratch / (std::string("bare_markings.") + format);
        const double product = median_seconds(context.repetitions, [&] {
            context.services.events.lists().export_events(rows, product_file, format, context.actor);
        });
        const BareExport bare_times = bare_export(context.repetitions, format, bare_file, header, cells);
        const double bare = bare_times.durable;
        const double product_rate = static_cast<double>(rows.size()) / product;
        const double bare_rate = static_cast<double>(rows.size()) / bare;
        table.add({std::string("(4) Markings export ") + format,
                   format_rate(product_rate, "rows") + " (" + format_seconds(product) + ")",
                   format_rate(bare_rate, "rows") + " (" + format_seconds(bare) + ")",
                   format_ratio(product_rate, bare_rate),
                   std::to_string(rows.size()) + " markings x " + std::to_string(header.size()) +
                       " columns; the product also writes its audit entry; " + bare_note(product, bare_times)});
    }
}

namespace {

// The fields of one CSV record as the product writes them: quotes only around fields that need them, "" inside.
std::vector<std::string> csv_fields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The records of a CSV file whose fields hold no line breaks (the results export has none).
std::vector<std::vector<std::string>> read_csv(const std::filesystem::path& file)
{
    std::vector<std::vector<std::string>> records;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        records.push_back(csv_fields(line));
    }
    return records;
}

} // namespace

void bench_results_exports(BenchContext& context, BenchTable& table)
{
    application::ResultsExportRequest request;
    request.from_date = context.company.first_day;
    request.to_date = first_month_end(context.company);
    request.actor_user_id = context.actor;
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> header;
    // The export values the month first; its writing alone is the product time less the valuation's, each
    // repetition taking the two back to back so that a change of the machine's load falls on both.
    std::vector<double> valuations;
    const auto value_month = [&] {
        const double seconds = seconds_of([&] {
            (void)context.services.reports.get_attendance_cycles(request.from_date, request.to_date).size();
        });
        valuations.push_back(seconds);
        return seconds;
    };
    for (const char* format : {"csv", "xlsx"}) {
        request.format = format;
        request.output_path = context.scratch / (std::string("product_cycles.") + format);
        std::vector<double> exports;
        std::vector<double> writings;
        for (int run = 0; run < std::max(1, context.repetitions); ++run) {
            const double valued = value_month();
            exports.push_back(seconds_of([&] { (void)context.services.reports.export_results(request); }));
            writings.push_back(std::max(exports.back() - valued, 1e-6));
            if (exports.front() > kRepeatBelowSeconds) {
                break;
            }
        }
        const double product = median(exports);
        const double writing = median(writings);
        const double valuation = median(valuations);
        if (cells.empty()) {
            // The bare programs write the same cells as text, read back from the product's own CSV file.
            cells = read_csv(request.output_path);
            if (!cells.empty()) {
                header = cells.front();
                cells.erase(cells.begin());
            }
        }
        const auto bare_file = context.scratch / (std::string("bare_cycles.") + format);
        const BareExport bare_times = bare_export(context.repetitions, format, bare_file, header, cells);
        const double bare = bare_times.durable;
        const double product_rate = static_cast<double>(cells.size()) / product;
        const double bare_rate = static_cast<double>(cells.size()) / bare;
        table.add({std::string("(4) Valued cycles export ") + format,
                   format_rate(product_rate, "rows") + " (" + format_seconds(product) + ")",
                   format_rate(bare_rate, "rows") + " (" + format_seconds(bare) + ")",
                   format_ratio(product_rate, bare_rate),
                   std::to_string(cells.size()) + " cycles x " + std::to_string(header.size()) + " columns" +
                       (std::string(format) == "xlsx" ? " plus the summary sheet" : "") +
                       "; includes valuing the month (" + format_seconds(valuation) + "): writing alone " +
                       format_seconds(writing) + " (median of the export less the valuation just before it), " +
                       format_times(writing, bare) + " the bare time; " + bare_note(writing, bare_times)});
    }
}

namespace {

// Runs `velmora --health-check` with ATTENDANCE_HOME pointing at `home`; returns the seconds and the exit status.
std::pair<double, int> run_health_check(const std::filesystem::path& velmora, const std::filesystem::path& home)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::string_view(*entry).rfind("ATTENDANCE_HOME=", 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("ATTENDANCE_HOME=" + home.string());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = velmora.string();
    std::string flag = "--health-check";
    char* argv[] = {program.data(), flag.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int status = -1;
    const double seconds = seconds_of([&] {
        pid_t child = 0;
        if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
            waitpid(child, &status, 0);
        }
    });
    posix_spawn_file_actions_destroy(&actions);
    return {seconds, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

} // namespace

void bench_health_check(const std::filesystem::path& velmora,
                        const std::filesystem::path& company_home,
                        const std::filesystem::path& scratch,
                        const YearHome& year,
                        BenchTable& table)
{
    if (!std::filesystem::exists(velmora)) {
        table.add({"(5) --health-check", "-", "-", "-", "velmora binary not found next to velmora_bench"});
        return;
    }
    const auto empty_home = scratch / "empty_home";
    struct Home
    {
        std::string label;
        std::filesystem::path folder;
        std::string note;
    };
    std::vector<Home> homes = {{"empty folder", empty_home, ""}, {"generated company", company_home, ""}};
    if (!year.folder.empty()) {
        homes.push_back({"company grown to a year", year.folder, "; " + year.label});
    }
    for (const auto& [label, home, note] : homes) {
        std::vector<double> runs;
        int status = 0;
        for (int run = 0; run < 3; ++run) {
            if (home == empty_home) {
                std::filesystem::remove_all(empty_home);
                std::filesystem::create_directories(empty_home);
            }
            const auto [seconds, code] = run_health_check(velmora, home);
            runs.push_back(seconds);
            status = code;
        }
        table.add({"(5) --health-check, " + label,
                   format_seconds(median(runs)),
                   "-",
                   "-",
                   "exit status " + std::to_string(status) + ", median of 3" + note});
    }
}

} // namespace velmora::bench
