/*
 * Checks how the application container is put together, run and taken down. create_container opens
 * and migrates the database of a URL, wires the services over one clock and exposes them through
 * services(), and the first tests follow that path up to a marking whose day result is read back.
 * The lifecycle tests fill a bare container by hand to pin the order of steps: start goes forward,
 * stop and close go backward, and the database closes last. A disposed container cannot be started
 * again.
 */
#include "velmora/bootstrap/app_container.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/message_bus.h"
#include "velmora/application/services/dashboard/dashboard_queries.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/application/session_state.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/errors.h"
#include "velmora/infrastructure/remembered_session_store.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/migrations/registry.h"
#include "velmora/persistence/migrations/runner.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"

namespace velmora::bootstrap {
namespace {

std::string url_of(const std::filesystem::path& file)
{
    return "sqlite:///" + file.string();
}

class AppContainerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // GoogleTest calls TearDown before it destroys the fixture, so logging is shut down while
        // m_temp still exists.
        diagnostics::shutdown_logging(true);
    }

    test::TempDir m_temp;
};

TEST_F(AppContainerTest, BuildsTheFrameOverANewDatabase)
{
    const auto file = m_temp.path() / "attendance.db";
    auto clock = std::make_shared<application::AppClock>(false);
    // The database file does not exist yet; creating the container has to make it and bring its
    // schema up to date.
    auto container = create_container(url_of(file), clock);

    ASSERT_TRUE(container->internals().database);
    EXPECT_TRUE(container->internals().database->started());
    EXPECT_EQ(container->database_file, file);
    EXPECT_EQ(container->database_dir, m_temp.path());
    EXPECT_EQ(container->app_clock, clock);
    EXPECT_TRUE(container->session_state);
    // ASSERT here, since the next lines dereference both buses.
    ASSERT_TRUE(container->command_bus && container->query_bus);
    EXPECT_TRUE(container->command_bus->empty());
    EXPECT_TRUE(container->query_bus->has_handler<application::DashboardSummaryQuery>());
    EXPECT_TRUE(container->query_bus->has_handler<application::EmployeeMarkingsQuery>());
    EXPECT_TRUE(container->internals().unit_of_work_factory);
    // Compares with the registry instead of a fixed number, so a new migration needs no change
    // here.
    EXPECT_EQ(persistence::get_applied_migrations(*container->internals().database).size(), persistence::registered_migrations().size());
    {
        // Opens a second connection while the container still holds the database. The inner block
        // closes it again before dispose().
        persistence::Connection connection(file);
        EXPECT_EQ(connection.journal_mode(), "wal");
    }
    ASSERT_TRUE(container->settings_service && container->audit_service);
    const auto seeded = container->settings_service->list_settings();
    // Unlike the migrations this is a fixed count: a new database has 65 settings, and adding or
    // removing one means changing this number.
    EXPECT_EQ(seeded.size(), 65u);
    EXPECT_TRUE(std::filesystem::exists(m_temp.path() / "program_settings.json"));

    container->dispose();
    EXPECT_TRUE(container->is_closed());
    // The runtime object outlives dispose(), which closes it but keeps the pointer, so its state
    // can still be asked for.
    EXPECT_EQ(container->internals().database->state(), persistence::DatabaseRuntimeState::CLOSED);
}

// With no arguments the container falls back to the active clock and the configured database path,
// made absolute. The test therefore works on the configured file and not on one under m_temp.
TEST_F(AppContainerTest, UsesTheActiveClockAndConfiguredDatabaseByDefault)
{
    auto container = create_container();
    EXPECT_EQ(container->app_clock, application::get_active_clock());
    EXPECT_EQ(container->database_file, std::filesystem::absolute(config::settings().db_path));
    container->dispose();
}

TEST_F(AppContainerTest, AFailingStepPropagates)
{
    // A folder where the database file should be cannot be opened.
    const auto folder = m_temp.path() / "folder.db";
    std::filesystem::create_directories(folder);
    // The error must reach the caller and no half-built container may be returned. Its type is
    // left open, so the check does not depend on which layer reports the failure.
    EXPECT_ANY_THROW(create_container(url_of(folder), std::make_shared<application::AppClock>(false)));
}

TEST_F(AppContainerTest, WiredServicesRecordAMarkingAndItsDayResultUnderTheContainerClock)
{
    // A paused development clock: every stored timestamp must come from it, not from the wall clock.
    auto clock = std::make_shared<application::AppClock>(true);
    const auto now = domain::make_date_time(2026, 5, 12, 18, 30);
    // Pause first: pausing a running clock freezes whatever instant it has reached by then.
    clock->set_paused(true);
    // With the clock paused, now stays exactly 18:30 for the whole test, which lets processed_at
    // be compared for equality below. It also lies after both markings of the day.
    clock->set_datetime(now);
    auto container = create_container(url_of(m_temp.path() / "attendance.db"), clock);

    // These pointers are dereferenced or compared below, so a missing one ends the test here
    // instead of crashing it later.
    ASSERT_TRUE(container->auth_service && container->employee_service && container->employee_leave_service &&
                container->schedule_service && container->assignment_service && container->event_service &&
                container->processing_service && container->report_service && container->adjustment_service &&
                container->dev_seed_service && container->overtime_negotiation_records &&
                container->remembered_session_store);
    ASSERT_TRUE(container->internals().repositories.results && container->internals().repositories.projection_writer);
    EXPECT_EQ(container->auth_service->security_repository(), container->internals().repositories.security);
    // The remembered login is kept in the folder of the database, so a container over another
    // database file elsewhere has its own.
    EXPECT_EQ(container->remembered_session_store->path(), m_temp.path() / "remembered-login.dpapi");

    // What the windows are handed: the very objects the container wired.
    const auto services = container->services();
    // Addresses are compared, not values: a copy of a service would look the same but have a
    // different address, and windows would then work on state the container does not share.
    EXPECT_EQ(&services.auth, container->auth_service);
    EXPECT_EQ(&services.audit, container->audit_service);
    EXPECT_EQ(&services.settings, container->settings_service);
    EXPECT_EQ(&services.employees, container->employee_service);
    EXPECT_EQ(&services.employee_leaves, container->employee_leave_service);
    EXPECT_EQ(&services.schedules, container->schedule_service);
    EXPECT_EQ(&services.assignments, container->assignment_service);
    EXPECT_EQ(&services.events, container->event_service);
    EXPECT_EQ(&services.processing, container->processing_service);
    EXPECT_EQ(&services.reports, container->report_service);
    EXPECT_EQ(&services.adjustments, container->adjustment_service);
    EXPECT_EQ(&services.overtime_negotiation_records, container->overtime_negotiation_records);
    EXPECT_EQ(&services.dev_seed, container->dev_seed_service);
    EXPECT_EQ(&services.session_state, container->session_state.get());
    EXPECT_EQ(&services.command_bus, container->command_bus.get());
    EXPECT_EQ(&services.query_bus, container->query_bus.get());
    EXPECT_EQ(&services.clock, clock.get());

    application::EmployeeInput input;
    input.employee_code = "emp-001";
    input.full_name = "Ana Gómez";
    input.document_id = "DOC-001";
    const auto employee = container->employee_service->create_employee(input, std::nullopt);
    const auto day = now.date;
    container->event_service->registration().register_manual_event(employee.id,
                                                                   domain::make_date_time(2026, 5, 12, 8, 0),
                                                                   domain::EventType::CHECK_IN,
                                                                   std::nullopt,
                                                                   std::nullopt);
    container->event_service->registration().register_manual_event(employee.id,
                                                                   domain::make_date_time(2026, 5, 12, 17, 0),
                                                                   domain::EventType::CHECK_OUT,
                                                                   std::nullopt,
                                                                   std::nullopt);

    // No processing call comes before this read: registering a marking manually is enough to
    // compute and store the result of its day.
    const auto result = container->internals().repositories.results->get_by_employee_date(employee.id, day);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first_check_in, domain::make_date_time(2026, 5, 12, 8, 0));
    EXPECT_EQ(result->last_check_out, domain::make_date_time(2026, 5, 12, 17, 0));
    EXPECT_EQ(result->source_event_count, 2);
    // Only a positive value is required, so the test does not depend on how much of the nine hours
    // between the markings counts as worked.
    EXPECT_GT(result->worked_minutes, 0);
    // Ties the stored result to the container's clock. A service wired to another clock would
    // write a different instant.
    EXPECT_EQ(result->processed_at, now);

    const auto cycles = container->report_service->get_attendance_cycles(day, day, employee.id);
    EXPECT_FALSE(cycles.empty());

    // The query bus answers the dashboard's two queries from the container's dashboard service, and only once wired.
    const application::DashboardDailySummary summary =
        services.query_bus.dispatch(application::DashboardSummaryQuery{day});
    // The bus and a direct call must give equal answers, which shows that the handler reaches the
    // same service over the same data.
    EXPECT_EQ(summary, container->dashboard_service->get_daily_summary(day));
    EXPECT_EQ(summary.events_today, 2);
    const std::vector<application::EmployeeMarkingRow> markings =
        services.query_bus.dispatch(application::EmployeeMarkingsQuery{employee.id, day});
    ASSERT_EQ(markings.size(), 2u);
    EXPECT_EQ(markings, container->dashboard_service->get_employee_markings(employee.id, day));
    // The container has already registered both queries, so a second registration is refused
    // instead of silently replacing the handlers.
    EXPECT_THROW(application::register_dashboard_queries(*container->query_bus, *container->dashboard_service),
                 domain::ValueError);

    container->dispose();
    EXPECT_TRUE(container->is_closed());
    EXPECT_EQ(container->internals().database->state(), persistence::DatabaseRuntimeState::CLOSED);
    // A second dispose() must be harmless, for callers that cannot tell whether it has run.
    container->dispose();
}

TEST(AppContainerLifecycleTest, StartsInOrderAndDisposesInReverseWithTheDatabaseLast)
{
    // Declaration order matters: locals are destroyed in reverse, so the container goes before the
    // vector its steps write to, and before the folder that holds its database.
    test::TempDir temp;
    std::vector<std::string> calls;
    AppContainer container;
    container.internals().database = std::make_unique<persistence::DatabaseRuntime>(url_of(temp.path() / "a.db"));
    container.internals().database->start();
    // Makes a step that records its name, and adds a suffix if the database is not running at that
    // moment. The expected lists below have no suffix, so they prove both the order and that the
    // database was open for each step. The name is captured by value because it is a parameter
    // that ends with the outer call.
    auto step = [&](std::string name) {
        return [&calls, &container, name] {
            const bool open = container.internals().database->state() == persistence::DatabaseRuntimeState::STARTED;
            calls.push_back(name + (open ? "" : " (database closed)"));
        };
    };
    // Each entry holds a name, then the start, stop and close steps. The last two entries have
    // empty functions, which the container must skip, as calling an empty std::function throws.
    container.lifecycle_services = {
        {"sync", step("start sync"), step("stop sync"), step("close sync")},
        {"installation", step("start installation"), step("stop installation"), step("close installation")},
        {"update", {}, {}, {}},
        {"backup", {}, {}, {}},
    };

    container.start();
    EXPECT_EQ(calls, (std::vector<std::string>{"start sync", "start installation"}));
    calls.clear();
    // Stopping is not final: the same container can be started again, in the original order.
    container.stop();
    container.start();
    EXPECT_EQ(calls, (std::vector<std::string>{"stop installation", "stop sync", "start sync", "start installation"}));

    calls.clear();
    container.dispose();
    // All stops come before the first close, each pass in reverse, so no service is closed while
    // another is still running.
    EXPECT_EQ(calls, (std::vector<std::string>{"stop installation", "stop sync", "close installation", "close sync"}));
    EXPECT_EQ(container.internals().database->state(), persistence::DatabaseRuntimeState::CLOSED);

    calls.clear();
    // Once disposed, dispose() and stop() run no step at all, while start() is an error.
    container.dispose();
    container.stop();
    EXPECT_TRUE(calls.empty());
    try {
        container.start();
        ADD_FAILURE() << "start after dispose must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "El contenedor de la aplicación ya fue cerrado");
    }
    // The refusal comes before the first start step, so nothing is left running in a closed
    // container.
    EXPECT_TRUE(calls.empty());
}

TEST(AppContainerLifecycleTest, ServicesAreRefusedUntilWired)
{
    AppContainer container;
    // The bundle refers to services that do not exist yet in a bare container, so asking for it
    // throws instead of handing out references to nothing.
    EXPECT_THROW((void)container.services(), std::logic_error);
}

TEST(AppContainerLifecycleTest, AFailingStopLeavesTheLaterStepsUndone)
{
    test::TempDir temp;
    std::vector<std::string> calls;
    AppContainer container;
    container.internals().database = std::make_unique<persistence::DatabaseRuntime>(url_of(temp.path() / "a.db"));
    container.internals().database->start();
    // The container is never started here, yet dispose() still runs the stop steps. It goes
    // backward, so "installation" fails first, before "sync" is reached.
    container.lifecycle_services = {
        {"sync",
         {},
         [&] { calls.push_back("stop sync"); },
         [&] {
             calls.push_back("close sync");
         }},
        {"installation", {}, [] { throw std::runtime_error("stop failed"); }, {}},
    };
    EXPECT_THROW(container.dispose(), std::runtime_error);
    // Neither the stop nor the close of "sync" has run: the exception ends dispose() on the spot.
    EXPECT_TRUE(calls.empty());
    // The container does not count as closed and its database is still open, so a service that
    // failed to stop does not lose the database under it.
    EXPECT_FALSE(container.is_closed());
    EXPECT_TRUE(container.internals().database->started());
}

TEST(AppContainerLifecycleTest, DatabaseFileOfAUrl)
{
    struct Case
    {
        const char* name;
        std::string url;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"absolute sqlite URL", "sqlite:////srv/data/a.db", "/srv/data/a.db"},
        {"relative sqlite URL is made absolute", "sqlite:///rel/a.db", std::filesystem::absolute("rel/a.db")},
        {"other URL gives the configured file",
         "postgresql://x/y",
         std::filesystem::absolute(config::settings().db_path)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(database_file_for_url(c.url), c.expected);
    }
}

} // namespace
} // namespace velmora::bootstrap
