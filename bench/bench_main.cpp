// Measures the product on a synthetic company against bare baselines run on the same disk.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <unistd.h>

#include "bench_table.h"
#include "company_generator.h"
#include "product_benchmarks.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging_config.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

struct Options
{
    bench::CompanyOptions company;
    fs::path home;
    fs::path output;
    int appends = 200;
    int repetitions = 3;
};

void usage()
{
    std::cerr << "uso: velmora_bench [--employees N] [--months M] [--seed S] [--appends K] [--repetitions R]\n"
                 "                    [--home CARPETA] [--output results.md]\n";
}

bool parse(int argc, char** argv, Options& options)
{
    for (int index = 1; index < argc; ++index) {
        const std::string flag = argv[index];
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
            } else {
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
    }
    return options.company.employees > 0 && options.company.months > 0 && options.appends > 0 &&
           options.repetitions > 0;
}

std::string machine_line(const Options& options, const bench::Company& company)
{
    return "Machine: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
           " CPUs; company: " + std::to_string(options.company.employees) + " employees, " +
           std::to_string(options.company.months) + " month(s) from " + domain::format_date(company.first_day) + ", " +
           std::to_string(company.markings) + " markings, " + std::to_string(company.corrections) + " corrections, " +
           std::to_string(company.leaves) + " leaves, " + std::to_string(company.refused) + " refused; seed " +
           std::to_string(options.company.seed) + ".";
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    if (options.home.empty()) {
        options.home = fs::temp_directory_path() / ("velmora_bench_" + std::to_string(getpid()));
    }
    options.home = fs::absolute(options.home);
    // A fresh company every run: leftovers would change every figure.
    fs::remove_all(options.home);
    const fs::path company_home = options.home / "company";
    const fs::path scratch = options.home / "scratch";
    fs::create_directories(company_home);
    fs::create_directories(scratch);
    setenv("ATTENDANCE_HOME", company_home.c_str(), 1);

    // Paused after the generated range so every generated marking lies in the past.
    auto clock = std::make_shared<application::AppClock>(true);
    clock->set_paused(true);
    clock->set_datetime(domain::combine(
        domain::add_days(bench::generated_last_day(options.company), 30 + options.appends / 4), {12, 0, 0, 0}));

    bench::BenchTable table;
    std::string header;
    try {
        auto container = bootstrap::create_container(std::nullopt, clock);
        std::cerr << "Generando " << options.company.employees << " empleados, " << options.company.months
                  << " mes(es) en " << company_home << "\n";
        const auto started = std::chrono::steady_clock::now();
        const auto admin = container->auth_service->create_initial_admin("bench", "Medicion", "Medicion-Segura-2026!");
        const bench::Company company = bench::generate_company(container->services(), options.company, admin.id);
        const double generation = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        header = machine_line(options, company) + " Generation through the services took " +
                 bench::format_seconds(generation) + ".";
        std::cout << header << "\n";

        bench::BenchContext context{
            container->services(), company, admin.id, scratch, options.appends, options.repetitions};
        // Valuation first, so its peak memory is not hidden by the later steps.
        bench::bench_attendance_cycles(context, table);
        bench::bench_marking_append(context, table);
        bench::bench_reprocessing(context, table);
        bench::bench_exports(context, table);
        container->dispose();
    } catch (const std::exception& error) {
        std::cerr << "velmora_bench: " << error.what() << "\n";
        diagnostics::shutdown_logging(true);
        return 1;
    }
    diagnostics::shutdown_logging(true);
    const fs::path velmora = fs::canonical("/proc/self/exe").parent_path() / "velmora";
    bench::bench_health_check(velmora, company_home, scratch, table);

    const std::string report = header + "\n\n" + table.markdown();
    if (!options.output.empty()) {
        fs::create_directories(fs::absolute(options.output).parent_path());
        std::ofstream(options.output) << report;
    }
    std::cout << "\n" << report;
    return 0;
}
