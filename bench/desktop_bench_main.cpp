// The desktop at a company's size: the real main window, signed in over the synthetic year, driven through every
// workspace while the UI thread is watched. Run by scripts/bench; never by the tests.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <QApplication>
#include <QFont>
#include <QTabWidget>

#include "bench_table.h"
#include "company_generator.h"
#include "desktop_prompts.h"
#include "desktop_scenarios.h"
#include "synthetic_year.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/desktop_client_entry.h"
#include "velmora/bootstrap/memory_tuning.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/guarded_application.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/markings/events_tab.h"
#include "velmora/ui/results/results_tab.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/permission_gates.h"
#include "velmora/ui/shell/zoom.h"

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace velmora;

// What velmora_bench writes: its administrator, and the year grown from its month in blocks of 31 days.
constexpr const char* kAdmin = "bench";
// Serves both to create the administrator in ensure_year and to sign in from main, so a year kept
// from an earlier run opens only while this stays the same.
constexpr const char* kAdminPassword = "Medicion-Segura-2026!";
// Also fixes the date the desktop takes as today: 12 blocks of 31 days make 372 days, from 1 March
// 2026 to 7 March 2027.
constexpr int kYearBlocks = 12;

struct Options
{
    bench::CompanyOptions company;
    fs::path home;
    fs::path output;
    /// Workspaces to walk through (dashboard is always measured, as the start page); empty walks every one.
    std::set<std::string> only;
};

// Reads the arguments as pairs of flag and value, and returns false on an unknown flag, a number
// that cannot be read, a missing home or fewer than one employee.
bool parse(int argc, char** argv, Options& options)
{
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string flag = argv[index];
        const std::string value = argv[index + 1];
        try {
            if (flag == "--employees") {
                options.company.employees = std::stoi(value);
            } else if (flag == "--home") {
                options.home = value;
            } else if (flag == "--output") {
                options.output = value;
            } else if (flag == "--only") {
                // Splits on commas, so "audit,kiosk" stores two names. The set drops duplicates,
                // and main keeps its own order of workspaces whatever the order given here.
                std::stringstream names(value);
                for (std::string name; std::getline(names, name, ',');) {
                    options.only.insert(name);
                }
            } else {
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
    }
    // The program name plus whole pairs makes argc odd. The loop stops before a last flag without
    // a value, so this test is what rejects it.
    return argc % 2 == 1 && !options.home.empty() && options.company.employees > 0;
}

/// The year's database under `home`, laid out as velmora_bench lays it out; made when missing. Returns a line
/// about where it came from.
std::string ensure_year(const Options& options, const fs::path& year_database)
{
    // An existing year ends the work here, before a container is created or ATTENDANCE_HOME is
    // touched.
    if (fs::exists(year_database)) {
        return "the year of an earlier run under " + options.home.string();
    }
    const fs::path company_home = options.home / "company";
    const fs::path company_database = company_home / "data" / "attendance.db";
    std::string made;
    // The month is kept apart from the year, so when only the year is missing the slow pass
    // through the services is not repeated.
    if (!fs::exists(company_database)) {
        fs::create_directories(company_home);
        // Must come before create_container, which gets no database address here; the file is then
        // expected in the data folder under this home.
        setenv("ATTENDANCE_HOME", company_home.c_str(), 1);
        std::cerr << "Generando " << options.company.employees << " empleados, un mes\n";
        const auto started = std::chrono::steady_clock::now();
        auto container = bootstrap::create_container(std::nullopt, std::make_shared<application::AppClock>(false));
        const auto admin = container->auth_service->create_initial_admin(kAdmin, "Medicion", kAdminPassword).id;
        (void)bench::generate_company(container->services(), options.company, admin);
        // The container is closed before its folder is copied and its database is read by
        // grow_to_year.
        container->dispose();
        made = "month generated through the services in " +
               bench::format_seconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    // Goes up from the file through data to the home folder: year_home/data/attendance.db gives
    // year_home.
    const fs::path year_home = year_database.parent_path().parent_path();
    // Clears what an interrupted run may have left, then copies the whole home so that the year
    // has the other files of the month too.
    fs::remove_all(year_home);
    fs::copy(company_home, year_home, fs::copy_options::recursive);
    // The copied database gives way to the one grow_to_year writes. SQLite's -wal and -shm files
    // belong to one database, so the month's must not stay beside the new file; removing a file
    // that does not exist is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(year_database.string() + suffix);
    }
    std::cerr << "Creciendo la copia a un anio\n";
    const auto grown = bench::grow_to_year(company_database, year_database, options.company.first_day, kYearBlocks);
    // When the month came from an earlier run there is no time to tell for it, and the line starts
    // with the growth.
    return (made.empty() ? std::string() : made + "; ") + "year grown bare in " + bench::format_seconds(grown.seconds) +
           " (" + std::to_string(grown.markings) + " markings, " + std::to_string(grown.day_results) +
           " day results, " + std::to_string(grown.audit_rows) + " audit rows)";
}

} // namespace

// Prepares the year, opens the main window over it, runs the chosen measures, closes everything
// and then writes the report. Returns 2 for wrong arguments and 1 when an exception stops the run,
// in which case no report is written.
int main(int argc, char** argv)
{
    // As the program starts.
    velmora::bootstrap::tune_memory_allocator();
    Options options;
    // Set before parse, so it replaces the default of 100 in CompanyOptions and --employees still
    // overrides it.
    options.company.employees = 1000;
    if (!parse(argc, argv, options)) {
        std::cerr << "uso: velmora_desktop_bench --home CARPETA [--employees N] [--output results.md]\n"
                     "                             [--only markings,audit,employees,schedules,results,calendar,settings,kiosk]\n";
        return 2;
    }
    // The home goes into an environment variable and a database address, so it is made independent
    // of the working directory first.
    options.home = fs::absolute(options.home);
    // Qt reads this when the application object is built, so it must be set earlier. A platform
    // chosen by the caller is kept, and the report names the one in use.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const fs::path year_home = options.home / "scratch" / "year_home";
    const fs::path year_database = year_home / "data" / "attendance.db";
    const fs::path scratch = options.home / "scratch" / "desktop";
    fs::create_directories(scratch);

    std::string report;
    try {
        const std::string origin = ensure_year(options, year_database);
        diagnostics::shutdown_logging(true);
        // ensure_year may have left this on the month's folder; it must name the year's before the
        // next container is created.
        setenv("ATTENDANCE_HOME", year_home.c_str(), 1);

        // The program's own application: its style and translations.
        ui::GuardedApplication application(argc, argv);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        // Reads back the font set just above. In the other order, zoom would take the platform's
        // default font as its base.
        ui::set_zoom_base_font(QApplication::font());
        // "Today" is the last day on file, so the results page's week and its live reload see the year's end.
        auto clock = std::make_shared<application::AppClock>(true);
        clock->set_paused(true);
        // The first day counts as day one, hence the minus one: 371 days after 1 March 2026 is 7
        // March 2027.
        const domain::LocalDate last_day = domain::add_days(options.company.first_day, kYearBlocks * 31 - 1);
        clock->set_datetime(domain::combine(last_day, {12, 0, 0, 0}));
        application::set_active_clock(clock);

        auto container = bootstrap::create_container("sqlite:///" + year_database.string(), clock);
        const application::Services services = container->services();
        const application::SignedInUser user =
            container->auth_service->login(kAdmin, kAdminPassword, std::nullopt, false);

        // The pages and the window keep references to this object, so it is declared before them
        // and outlives them.
        bench::BenchPrompts prompts;
        prompts.answer_password(QString::fromLatin1(kAdminPassword));
        auto runner = std::make_unique<ui::ManagedTaskRunner>(nullptr, &services.session_state);
        ui::WorkspacePageSet pages = bootstrap::desktop_workspace_pages(std::nullopt);
        // The pages a measure answers boxes on: the program's own builders, with boxes that are never shown.
        pages.plug(ui::WorkspacePage::Results, [&prompts](const ui::WorkspacePageContext& context, QWidget* parent) {
            const application::Services& page_services = context.services;
            ui::ResultsTabOptions page_options;
            page_options.autoload = false;
            page_options.clock = &page_services.clock;
            page_options.prompts = &prompts;
            page_options.sharing = &page_services.report_sharing;
            page_options.consent_settings = &page_services.settings;
            // The cast gives the lambda the base class pointer as its return type, where it would
            // otherwise be deduced as the concrete tab.
            return static_cast<ui::WorkspaceTab*>(new ui::ResultsTab(page_services.reports,
                                                                      page_services.processing,
                                                                      page_services.employees,
                                                                      context.user,
                                                                      context.on_attendance_changed,
                                                                      context.task_runner,
                                                                      parent,
                                                                      std::move(page_options)));
        });
        pages.plug(ui::WorkspacePage::Events, [&prompts](const ui::WorkspacePageContext& context, QWidget* parent) {
            const application::Services& page_services = context.services;
            ui::EventsTabOptions page_options;
            page_options.autoload = false;
            page_options.task_runner = &context.task_runner;
            page_options.session_state = &page_services.session_state;
            page_options.clock = &page_services.clock;
            page_options.prompts = &prompts;
            return static_cast<ui::WorkspaceTab*>(new ui::EventsTab(page_services.events,
                                                                     page_services.employees,
                                                                     context.user,
                                                                     context.on_attendance_changed,
                                                                     parent,
                                                                     page_options));
        });
        ui::MainWindowOptions window_options;
        window_options.prompts = &prompts;
        // The settings section asks for the password again: through the same boxes, never a modal dialog.
        window_options.ask_password = ui::prompts_password_prompt(prompts);
        // Closing the window at the end must not end the process, since the report is written
        // after that.
        window_options.quit_application = [] {
        };
        std::unique_ptr<ui::MainWindow> window;
        bench::DesktopRun run(services, *runner, prompts, scratch);
        // The window is built and shown inside the callback, so that this work is part of the
        // sign-in step. The callback moves window_options away and can therefore run only once.
        run.sign_in([&]() -> ui::MainWindow& {
            window = std::make_unique<ui::MainWindow>(
                services, *runner, user, pages.factory(), std::move(window_options));
            window->resize(1600, 900);
            window->show();
            return *window;
        });
        run.dashboard();
        // With no --only the set is empty and every name passes.
        const auto wanted = [&options](const char* name) {
            return options.only.empty() || options.only.contains(name);
        };
        if (wanted("markings")) {
            run.markings();
        }
        if (wanted("audit")) {
            run.audit();
        }
        if (wanted("employees")) {
            run.employees();
        }
        // Asking for results also runs the schedules step, and runs it first, so a report for
        // "--only results" covers both.
        if (wanted("schedules") || wanted("results")) {
            run.schedules();
        }
        if (wanted("results")) {
            run.results();
        }
        if (wanted("calendar")) {
            run.calendar(user);
        }
        if (wanted("settings")) {
            run.settings();
        }
        if (wanted("kiosk")) {
            run.kiosk();
        }

        // Put together while the run still exists, and printed only after the window and the
        // container are gone.
        report = "### Desktop at scale\n\n" + std::to_string(options.company.employees) + " employees, " + origin +
                 ". Platform: " + qgetenv("QT_QPA_PLATFORM").toStdString() + ", window 1600x900, in-process over " +
                 "the real main window signed in. First rows: from the click on the page's tab (or the step started) " +
                 "to the first paint of its table with the step's rows; stall: the longest lateness of a 10 ms " +
                 "timer on the UI thread during the step and 200 ms after; work in a turn: the most CPU time the " +
                 "UI thread spent in one turn of its event loop, which leaves out waiting for a core. Targets: " +
                 "first rows <= 300 ms, no stall > 50 ms." +
                 "\n\n" + run.markdown();

        // Torn down from the user to the used: the window works with the runner and the services,
        // and the runner points to the container's session state. Disposing the container earlier
        // would leave them with services already closed.
        window->close();
        window.reset();
        runner.reset();
        container->dispose();
    } catch (const std::exception& error) {
        std::cerr << "velmora_desktop_bench: " << error.what() << "\n";
        diagnostics::shutdown_logging(true);
        return 1;
    }
    diagnostics::shutdown_logging(true);
    if (!options.output.empty()) {
        // A bare name such as results.md has an empty parent path, which cannot be created; making
        // it absolute first yields the working directory.
        fs::create_directories(fs::absolute(options.output).parent_path());
        // Appends, so results of earlier runs stay in the file; the temporary stream is closed at
        // the end of the statement.
        std::ofstream(options.output, std::ios::app) << "\n" << report;
    }
    // Progress and errors go to stderr, so redirecting stdout captures the report alone.
    std::cout << "\n" << report;
    return 0;
}
