// Measures the product on a synthetic company against bare baselines run on the same disk.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "bench_table.h"
#include "company_file_benchmarks.h"
#include "marking_search_benchmark.h"
#include "company_generator.h"
#include "phone_intake_benchmark.h"
#include "product_benchmarks.h"
#include "synthetic_year.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/memory_tuning.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/persistence/repositories/marking_search_rebuild.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

// The command line as parse() leaves it. An empty home makes main pick a folder under the
// temporary directory, and an empty output means the report goes to standard output alone.
struct Options
{
    bench::CompanyOptions company;
    fs::path home;
    fs::path output;
    // Also moves the paused clock: paused_clock_after adds a day for every four appends.
    int appends = 200;
    int repetitions = 3;
    /// Keeps the company of an earlier run with the same --home instead of writing it again (for profiling).
    bool reuse = false;
    /// Benchmark names to run; empty runs all.
    std::set<std::string> only;
};

// The spellings --only accepts. The wanted() calls in main must use the same ones: a name missing
// here cannot be selected, though it would still run when no --only is given. "search" runs on the
// year alone, so it needs a one-month company.
const std::set<std::string> kBenchmarkNames = {
    "cycles", "append", "phone", "reprocess", "exports", "dashboard", "backups", "health", "search"};
// The benchmarks run again on the company grown to a year.
const std::set<std::string> kYearBenchmarks = {"append", "reprocess", "dashboard", "backups", "health", "search"};
// Blocks of 31 days of the year's copy.
constexpr int kYearBlocks = 12;

void usage()
{
    std::cerr << "uso: velmora_bench [--employees N] [--months M] [--seed S] [--appends K] [--repetitions R]\n"
                 "                    [--home CARPETA] [--output results.md] [--reuse]\n"
                 "                    [--only cycles,append,phone,reprocess,exports,dashboard,backups,health,search]\n";
}

// Returns false for anything it cannot use, and main then prints the usage and exits with 2. That
// covers --help, an unknown flag, a flag without its value and a number that does not parse. A
// repeated flag overwrites the earlier value, except --only, whose names add up.
bool parse(int argc, char** argv, Options& options)
{
    for (int index = 1; index < argc; ++index) {
        const std::string flag = argv[index];
        // The one flag without a value, so it is handled before the check below that a value
        // follows.
        if (flag == "--reuse") {
            options.reuse = true;
            continue;
        }
        if (flag == "--help" || index + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++index];
        try {
            if (flag == "--employees") {
                options.company.employees = std::stoi(value);
            } else if (flag == "--months") {
                options.company.months = std::stoi(value);
            } else if (flag == "--seed") {
                options.company.seed = static_cast<std::uint32_t>(std::stoul(value));
            } else if (flag == "--appends") {
                options.appends = std::stoi(value);
            } else if (flag == "--repetitions") {
                options.repetitions = std::stoi(value);
            } else if (flag == "--home") {
                options.home = value;
            } else if (flag == "--output") {
                options.output = value;
            } else if (flag == "--only") {
                std::stringstream names(value);
                // An empty name between two commas is refused like an unknown one, while an empty
                // list leaves the set empty and so selects every benchmark.
                for (std::string name; std::getline(names, name, ',');) {
                    if (!kBenchmarkNames.contains(name)) {
                        return false;
                    }
                    options.only.insert(name);
                }
            } else {
                return false;
            }
        } catch (const std::exception&) {
            // std::stoi and std::stoul throw on text that is no number and on values out of range;
            // both end as a usage error.
            return false;
        }
    }
    // Defaults pass through this check too, so the rest of the program can count on at least one
    // employee, month, append and repetition.
    return options.company.employees > 0 && options.company.months > 0 && options.appends > 0 &&
           options.repetitions > 0;
}

// Needs the counters that generation fills in. A reused company does not carry them, which is why
// main writes a shorter header for it.
std::string machine_line(const Options& options, const bench::Company& company)
{
    return "Machine: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
           " CPUs; company: " + std::to_string(options.company.employees) + " employees, " +
           std::to_string(options.company.months) + " month(s) from " + domain::format_date(company.first_day) + ", " +
           std::to_string(company.markings) + " markings, " + std::to_string(company.corrections) + " corrections, " +
           std::to_string(company.leaves) + " leaves, " + std::to_string(company.refused) + " refused; seed " +
           std::to_string(options.company.seed) + ".";
}

bool wanted(const Options& options, const std::string& name)
{
    return options.only.empty() || options.only.contains(name);
}

// The year is made of 31-day blocks grown from the company, so it is offered for a one-month
// company alone. Asking for just "health" also grows the year, because the health check at the end
// of main receives the year's folder.
bool year_wanted(const Options& options)
{
    return options.company.months == 1 && std::any_of(kYearBenchmarks.begin(), kYearBenchmarks.end(), [&](const auto& name) {
               return wanted(options, name);
           });
}

// A day in the middle of the last block of 31 days on file, a Wednesday or earlier in its week so the summary
// reads a week that is partly on file.
domain::LocalDate dashboard_day(const domain::LocalDate& block_start)
{
    // The search moves at most six days on, so the result lies 15 to 21 days after the block's
    // start and stays inside its 31 days.
    domain::LocalDate day = domain::add_days(block_start, 15);
    while (domain::weekday(day) != 2) {
        day = domain::add_days(day, 1);
    }
    return day;
}

std::shared_ptr<application::AppClock> paused_clock_after(const domain::LocalDate& last_day, int appends)
{
    // Paused after the range on file so every marking on file lies in the past.
    auto clock = std::make_shared<application::AppClock>(true);
    clock->set_paused(true);
    // With the default 200 appends the clock stands at noon, 80 days after the last day (30 + 200
    // / 4). The division drops the remainder, so fewer than four appends leave it at 30 days.
    clock->set_datetime(domain::combine(domain::add_days(last_day, 30 + appends / 4), {12, 0, 0, 0}));
    return clock;
}

// The company a --reuse run finds: its generated employees in code order, the administrator being the first user.
bench::Company reused_company(application::Services services, const bench::CompanyOptions& options)
{
    bench::Company company;
    company.first_day = options.first_day;
    company.last_day = bench::generated_last_day(options);
    std::vector<std::pair<std::string, std::int64_t>> coded;
    for (const auto& employee : services.employees.list_employees()) {
        // Picks out the generated codes: six characters, a B and then a digit. B00001 passes,
        // while a code such as BENCH1 does not. The cast is needed because std::isdigit is
        // undefined for a negative char.
        if (employee.employee_id.size() == 6 && employee.employee_id[0] == 'B' &&
            std::isdigit(static_cast<unsigned char>(employee.employee_id[1]))) {
            coded.emplace_back(employee.employee_id, employee.id);
        }
    }
    // Pairs compare by code first, so the ids come out in code order whatever order the service
    // lists the employees in.
    std::sort(coded.begin(), coded.end());
    for (const auto& [code, id] : coded) {
        company.employee_ids.push_back(id);
    }
    // The counters for markings, corrections, leaves and refusals keep their defaults, as nothing
    // is counted again here.
    return company;
}

} // namespace

// Runs in a fixed order: prepare the folders, open or generate the company, measure the month,
// close it, grow and measure the year, close that, shut logging down, run the health check and
// write the report. Exit codes are 2 for bad arguments, 1 for an exception caught on the way and 0
// on success.
int main(int argc, char** argv)
{
    // As the program starts.
    velmora::bootstrap::tune_memory_allocator();
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    if (options.home.empty()) {
        // The process id keeps two runs at the same time in separate folders. It also means that
        // --reuse normally finds a company only when --home names the earlier folder.
        options.home = fs::temp_directory_path() / ("velmora_bench_" + std::to_string(getpid()));
    }
    // The path ends up in an environment variable and in a database URL, so it is made independent
    // of the working directory first.
    options.home = fs::absolute(options.home);
    const fs::path company_home = options.home / "company";
    const fs::path scratch = options.home / "scratch";
    // A fresh company every run: leftovers would change every figure.
    options.reuse = options.reuse && fs::exists(company_home / "data" / "attendance.db");
    if (!options.reuse) {
        // Deletes the entire --home folder, including scratch and any year kept there, and not
        // just the company's part.
        fs::remove_all(options.home);
    }
    fs::create_directories(company_home);
    fs::create_directories(scratch);
    // Has to be set before create_container below, which is given no database of its own. The
    // final 1 replaces a value inherited from the shell.
    setenv("ATTENDANCE_HOME", company_home.c_str(), 1);

    // The last day is worked out from the options because the clock must exist before the
    // container, and so before any company is generated.
    auto clock = paused_clock_after(bench::generated_last_day(options.company), options.appends);
    const fs::path company_database = company_home / "data" / "attendance.db";
    // Declared outside the try block because the health check after it reads this. It stays empty
    // when no year is wanted.
    bench::YearHome year_home;

    bench::BenchTable table;
    std::string header;
    try {
        auto container = bootstrap::create_container(std::nullopt, clock);
        // Taken once the container is open, so the generation time covers creating the
        // administrator and the company but not the start-up.
        const auto started = std::chrono::steady_clock::now();
        // The value a reused company relies on, where the administrator is taken to be the first
        // user; a fresh run replaces it with the id just created.
        std::int64_t admin = 1;
        bench::Company company;
        if (options.reuse) {
            company = reused_company(container->services(), options.company);
            header = "Reused company of an earlier run: " + std::to_string(company.employee_ids.size()) +
                     " employees, " + std::to_string(options.company.months) + " month(s) from " +
                     domain::format_date(company.first_day) + ".";
        } else {
            std::cerr << "Generando " << options.company.employees << " empleados, " << options.company.months
                      << " mes(es) en " << company_home << "\n";
            admin = container->auth_service->create_initial_admin("bench", "Medicion", "Medicion-Segura-2026!").id;
            company = bench::generate_company(container->services(), options.company, admin);
            const double generation = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            header = machine_line(options, company) + " Generation through the services took " +
                     bench::format_seconds(generation) + ".";
        }
        std::cout << header << "\n";

        bench::BenchContext context{container->services(),
                                    company,
                                    admin,
                                    scratch,
                                    options.appends,
                                    options.repetitions,
                                    company_database,
                                    "month on file"};
        // Captures the container by reference, so it may be called only while this container is
        // open, that is, before dispose() below.
        context.wait_for_search_index = [&container] { container->marking_search_rebuilder->wait(); };
        // Valuation first, so its peak memory is not hidden by the later steps.
        if (wanted(options, "cycles")) {
            bench::bench_attendance_cycles(context, table);
        }
        if (wanted(options, "append") && !options.reuse) {
            bench::bench_marking_append(context, table);
        }
        // Like the manual markings, the phone's are on file already in a reused company. Only on the month: a phone
        // marking is taken at the wall clock's time, which the synthetic year's history runs past.
        if (wanted(options, "phone") && !options.reuse) {
            bench::bench_phone_intake(context, *container, table);
        }
        if (wanted(options, "reprocess")) {
            bench::bench_reprocessing(context, table);
        }
        if (wanted(options, "exports")) {
            bench::bench_exports(context, table);
            bench::bench_results_exports(context, table);
        }
        // Zero stands for "not measured" and keeps the year-against-month row out of the table.
        double month_dashboard = 0.0;
        if (wanted(options, "dashboard")) {
            month_dashboard = bench::bench_dashboard(context, dashboard_day(company.first_day), table);
        }
        if (wanted(options, "backups")) {
            bench::bench_backups(context, table);
        }
        // The month's container is closed before its folder is copied and its database read for
        // the year, so neither works on files the product still has open.
        container->dispose();

        if (year_wanted(options)) {
            // The company grown to a year of the same employees, written bare (see synthetic_year.h), in a copy of
            // its folder; the month's markings keep their interleaved order in every block.
            const fs::path year_folder = scratch / "year_home";
            const fs::path year_database = year_folder / "data" / "attendance.db";
            if (options.reuse && fs::exists(year_database)) {
                year_home = {year_folder, "the year of an earlier run"};
            } else {
                // fs::copy without an overwrite option fails on files that already exist, so what
                // remains of an earlier year is cleared first.
                fs::remove_all(year_folder);
                fs::copy(company_home, year_folder, fs::copy_options::recursive);
                // The copy is wanted for the rest of the folder, as grow_to_year writes the
                // database itself. The -wal and -shm files go with it, because a log left from the
                // old database must not sit beside a new one. Missing files are simply passed
                // over.
                for (const char* suffix : {"", "-wal", "-shm"}) {
                    fs::remove(year_database.string() + suffix);
                }
                std::cerr << "Creciendo la copia a un anio\n";
                const auto grown =
                    bench::grow_to_year(company_database, year_database, options.company.first_day, kYearBlocks);
                year_home = {year_folder,
                             std::to_string(grown.markings) + " markings, " + std::to_string(grown.day_results) +
                                 " day results, " + std::to_string(grown.audit_rows) + " audit rows (" +
                                 std::to_string(kYearBlocks * 31) + " days, grown bare in " +
                                 bench::format_seconds(grown.seconds) + ")"};
            }
            bench::Company year_company = company;
            // 12 blocks of 31 days make 372 days. The first day counts as one of them, so the last
            // lies 371 days later.
            year_company.last_day = domain::add_days(options.company.first_day, kYearBlocks * 31 - 1);
            // The year gets its own clock: the month's one, 80 days past the month by default,
            // would stand in the middle of the year's history.
            auto year_container = bootstrap::create_container(
                "sqlite:///" + year_database.string(), paused_clock_after(year_company.last_day, options.appends));
            bench::BenchContext year{year_container->services(),
                                     year_company,
                                     admin,
                                     scratch,
                                     options.appends,
                                     options.repetitions,
                                     year_database,
                                     "year on file"};
            year.wait_for_search_index = [&year_container] { year_container->marking_search_rebuilder->wait(); };
            if (wanted(options, "dashboard")) {
                // The last block starts 341 days in (11 x 31), so the chosen day falls 356 to 362
                // days after the first and has most of the year behind it.
                const double seconds = bench::bench_dashboard(
                    year, dashboard_day(domain::add_days(options.company.first_day, (kYearBlocks - 1) * 31)), table);
                if (month_dashboard > 0.0) {
                    table.add({"(7) Dashboard summary, year on file vs month on file",
                               bench::format_times(seconds, month_dashboard),
                               "-",
                               "-",
                               "time with a year on file over the time with a month on file; the target is at most 3x"});
                }
            }
            if (wanted(options, "append")) {
                bench::bench_marking_append(year, table);
            }
            if (wanted(options, "reprocess")) {
                bench::bench_reprocessing(year, table);
            }
            if (wanted(options, "backups")) {
                bench::bench_backups(year, table);
            }
            if (wanted(options, "search")) {
                bench::bench_marking_search(year, table);
            }
            year_container->dispose();
        }
    } catch (const std::exception& error) {
        // The report is not written in this case, but the rows measured so far have already been
        // printed by BenchTable::add.
        std::cerr << "velmora_bench: " << error.what() << "\n";
        diagnostics::shutdown_logging(true);
        return 1;
    }
    diagnostics::shutdown_logging(true);
    // Looks for the velmora program beside this executable, through Linux's /proc, so the working
    // directory does not matter.
    const fs::path velmora = fs::canonical("/proc/self/exe").parent_path() / "velmora";
    if (wanted(options, "health")) {
        // Runs after both containers are disposed and logging is shut down. It is handed paths to
        // a program and to folders, not a container's services.
        bench::bench_health_check(velmora, company_home, scratch, year_home, table);
    }

    const std::string report = header + "\n\n" + table.markdown();
    if (!options.output.empty()) {
        // fs::absolute gives a bare name such as results.md a parent folder; its own parent_path()
        // would be empty and could not be created.
        fs::create_directories(fs::absolute(options.output).parent_path());
        std::ofstream(options.output) << report;
    }
    std::cout << "\n" << report;
    return 0;
}
