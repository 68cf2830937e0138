/*
 * Tests the health check at two levels. The first tests call run_health_check in this process and
 * replace its steps, to force a wrong answer, a failing query or a failing disposal, and then look
 * at the result, the active clock and the log. The later ones start the real program in a private
 * home and check its exit code and the files it leaves. Both levels make the database unusable by
 * putting a folder where its file should be.
 */
#include "velmora/bootstrap/health_check.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/application/app_clock.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/config/app_settings.h"
#include "velmora/infrastructure/process_job.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/registry.h"
#include "velmora/persistence/migrations/runner.h"
#include "velmora/persistence/statement.h"
#include "velmora/support/atomic_file.h"

extern char** environ;

namespace velmora::bootstrap {
namespace {

// Goes through the results of the check with a new database each time, and counts containers built
// and closed to show that disposal also happens when a step fails.
TEST(HealthCheckTest, AnswersZeroOneOrTwoAndAlwaysDisposes)
{
    // The two functions are empty in the healthy case, which still expects success, so
    // run_health_check has to manage without replacements for these steps.
    struct Case
    {
        const char* name;
        bool database_is_folder;
        std::function<std::int64_t(AppContainer&)> select_one;
        std::function<void(AppContainer&)> list_settings;
        bool dispose_fails;
        int expected;
    };
    const auto answer = [](std::int64_t value) {
        return [value](AppContainer&) {
            return value;
        };
    };
    // The return type is written out because a lambda that only throws would be deduced as void
    // and would not fit select_one.
    const auto fail = [](AppContainer&) -> std::int64_t {
        throw std::runtime_error("disk I/O error");
    };
    const Case cases[] = {
        {"healthy", false, {}, {}, false, kHealthy},
        {"unexpected answer", false, answer(2), {}, false, kHealthCheckUnexpectedAnswer},
        {"query fails", false, fail, {}, false, kHealthCheckError},
        {"settings cannot be listed",
         false,
         {},
         [](AppContainer&) { throw std::runtime_error("no settings"); },
         false,
         kHealthCheckError},
        {"database cannot be opened", true, {}, {}, false, kHealthCheckError},
        {"a failing disposal keeps the result", false, {}, {}, true, kHealthy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir temp;
        const auto file = temp.path() / "attendance.db";
        // SQLite cannot open a folder as a database file, so creating the container fails.
        if (c.database_is_folder) {
            std::filesystem::create_directories(file);
        }
        int built = 0;
        int closed = 0;
        std::shared_ptr<application::AppClock> used_clock;
        HealthCheckSteps steps;
        // The clock is noted before the container is created, so it can be checked even when
        // creation fails. The counter goes up afterwards, so a container that could not be made
        // counts neither as built nor as closed.
        steps.create_container = [&](std::shared_ptr<application::AppClock> clock) {
            used_clock = clock;
            auto container = create_container("sqlite:///" + file.string(), clock);
            ++built;
            // The probe's last function runs on disposal. It counts first and throws second, so a
            // failing disposal is still counted; the result must remain healthy all the same.
            container->lifecycle_services.push_back({"probe", {}, {}, [&, fails = c.dispose_fails] {
                                                         ++closed;
                                                         if (fails) {
                                                             throw std::runtime_error("close failed");
                                                         }
                                                     }});
            return container;
        };
        steps.select_one = c.select_one;
        steps.list_settings = c.list_settings;

        EXPECT_EQ(run_health_check(steps), c.expected);
        // With an unusable database this compares 0 with 0, and in the other cases 1 with 1. A
        // container left open, or closed twice, breaks it.
        EXPECT_EQ(closed, built);
        ASSERT_TRUE(used_clock);
        // The clock handed to the container must also be the process-wide one, and it must not be
        // in development mode.
        EXPECT_EQ(application::get_active_clock(), used_clock);
        EXPECT_FALSE(used_clock->is_development_mode());
    }
}

// The error is swallowed into an exit code, so the log is where its cause can be found: the entry
// must hold the exception's type, its text and the stack.
TEST(HealthCheckTest, FailureIsLoggedWithItsStack)
{
    test::TempDir temp;
    HealthCheckSteps steps;
    steps.create_container = [&](std::shared_ptr<application::AppClock> clock) {
        return create_container("sqlite:///" + (temp.path() / "attendance.db").string(), clock);
    };
    steps.select_one = [](AppContainer&) -> std::int64_t {
        throw std::runtime_error("disk I/O error");
    };
    ASSERT_EQ(run_health_check(steps), kHealthCheckError);

    const std::string log = support::read_file_bytes(config::settings().logs_dir / "velmora.log");
    const std::string record = "| ERROR | velmora.health_check | post-update health check failed: ";
    // Searches from the end, because the failing cases of the previous test may have written the
    // same kind of record to this log when they ran in the same process.
    const std::size_t at = log.rfind(record);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string rest = log.substr(at + record.size());
    EXPECT_TRUE(rest.starts_with("std::runtime_error: disk I/O error\nStack (most recent call first):\n  ")) << rest;
    // A frame naming run_health_check shows that the stack comes from the check itself.
    EXPECT_NE(rest.find(":run_health_check:"), std::string::npos) << rest;
}

/// Runs the program itself with a private ATTENDANCE_HOME and the given extra variables.
int run_program(const std::vector<std::string>& arguments,
                const std::filesystem::path& home,
                const std::vector<std::string>& extra_environment = {})
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Removes the caller's ATTENDANCE_ settings so that they cannot redirect the child.
        if (!text.starts_with("ATTENDANCE_")) {
            environment.push_back(text);
        }
    }
    environment.push_back("ATTENDANCE_HOME=" + home.string());
    // Added after the filter, so a case can pass an ATTENDANCE_ variable of its own without having
    // it removed.
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    std::vector<std::string> argv = {VELMORA_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Blocks until the program ends, so callers can inspect its files straight away.
    return infrastructure::make_process_launcher()->start_in_job({argv, environment, {}})->wait();
}

TEST(ProgramTest, HealthCheckOnAnEmptyHomeLeavesAMigratedDatabaseAndNoCrashLog)
{
    test::TempDir home;
    ASSERT_EQ(run_program({"--health-check"}, home.path()), 0);

    const auto database = home.path() / "data" / "attendance.db";
    ASSERT_TRUE(std::filesystem::exists(database));
    // Opens the child's database once the child has exited, and reads the journal mode as the file
    // keeps it.
    persistence::Connection connection(database);
    EXPECT_EQ(connection.journal_mode(), "wal");
    // Compares against the registry instead of a fixed number, so a new migration needs no change
    // here.
    EXPECT_EQ(persistence::get_applied_migrations(connection).size(), persistence::registered_migrations().size());
    auto count = connection.query("SELECT COUNT(*) FROM app_settings");
    ASSERT_TRUE(count.step());
    // A new database must hold exactly this many settings, so adding or removing a default setting
    // means changing the number.
    EXPECT_EQ(count.column_int64(0), 65);
    EXPECT_TRUE(std::filesystem::exists(home.path() / "logs" / "velmora.log"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "logs" / "velmora_crash.log"));
}

// The desktop client opens windows and waits for the user, so its exit codes are checked on a virtual display by
// the end-to-end test (tests/e2e), which answers its dialogs; a kiosk worker with its arguments runs its station
// until it is terminated (kiosk_worker_process_test.cpp).
TEST(ProgramTest, ExitCodesOfTheRoles)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        bool database_is_folder;
        int expected;
    };
    // The second case gives both flags, with the worker first, and expects the check's 0: the
    // order of the flags does not matter. The kiosk worker without arguments must end with 2
    // instead of waiting.
    const Case cases[] = {
        {"health check with an unusable database", {"--health-check"}, true, 1},
        {"health check wins over the worker flag", {"--attendance-worker", "--health-check"}, false, 0},
        {"kiosk worker without its arguments", {"--qr-kiosk-worker"}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir home;
        std::vector<std::string> environment;
        if (c.database_is_folder) {
            // This folder is not at the usual database path, so the case also depends on the child
            // following ATTENDANCE_DB_URL.
            const auto folder = home.path() / "a-folder.db";
            std::filesystem::create_directories(folder);
            environment.push_back("ATTENDANCE_DB_URL=sqlite:///" + folder.string());
        }
        EXPECT_EQ(run_program(c.arguments, home.path(), environment), c.expected);
        // Failing codes count as orderly exits here, so even those cases must leave no crash log.
        EXPECT_FALSE(std::filesystem::exists(home.path() / "logs" / "velmora_crash.log"));
    }
}

} // namespace
} // namespace velmora::bootstrap
