#include "velmora/ui/kiosk/kiosk_worker_supervisor.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <QTimer>

#include "temp_dir.h"
#include "velmora/bootstrap/kiosk_worker_entry.h"
#include "velmora/bootstrap/process_roles.h"

namespace velmora::ui {
namespace {

// Upper limit in milliseconds for the event loop to deliver a verdict; the wait ends as soon as
// one arrives.
constexpr int kWait = 20000;

/// What the program's entry did with a command line: its exit code, the worker's arguments when the worker ran, and
/// what it printed.
struct Dispatch
{
    int code = -1;
    // Stays empty when the worker callback never ran, which differs from a worker started with no
    // arguments.
    std::optional<std::vector<std::string>> worker;
    std::string printed;
};

// Runs the entry inside the test process: both roles are replaced by callbacks and standard output
// is caught, so nothing is really started.
Dispatch dispatch(const QStringList& arguments)
{
    std::vector<std::string> texts{"velmora"};
    for (const QString& argument : arguments) {
        texts.push_back(argument.toStdString());
    }
    // The pointers are taken only once `texts` is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    Dispatch result;
    std::ostringstream printed;
    std::streambuf* const previous = std::cout.rdbuf(printed.rdbuf());
    result.code = bootstrap::run_main(
        static_cast<int>(argv.size()),
        argv.data(),
        [] {
            // A station value mistaken for something else could end up here; the failure is
            // recorded and the return value of 1 also breaks the caller's check for 0.
            ADD_FAILURE() << "the desktop client ran";
            return 1;
        },
        [&result](const std::vector<std::string>& worker) {
            result.worker = worker;
            return 0;
        });
    // `printed` is local to this function, so the stream must get its own buffer back before that
    // one is destroyed.
    std::cout.rdbuf(previous);
    result.printed = printed.str();
    return result;
}

TEST(KioskWorkerCommandTest, EveryStationValueReachesTheWorkerAsItWasTyped)
{
    struct Case
    {
        const char* name;
        KioskStationArguments station;
    };
    // Each value is hostile to a parser in its own way: it starts with dashes, equals a real flag,
    // or contains the separator, blanks, a line end or nothing.
    const Case cases[] = {
        {"values that look like options",
         {QStringLiteral("--ST"),
          QStringLiteral("--principal"),
          QStringLiteral("--Empresa S.A.S"),
          0,
          QStringLiteral("/tmp/k.signal"),
          false}},
        {"the program's own flags",
         {QStringLiteral("--help"),
          QStringLiteral("-h"),
          QStringLiteral("--health-check"),
          1,
          QStringLiteral("--provision-central-link"),
          true}},
        {"the worker's own flags",
         {QStringLiteral("--display-only"),
          QStringLiteral("--qr-kiosk-worker"),
          QStringLiteral("--camera-index"),
          2,
          QStringLiteral("/tmp/--notify-path"),
          false}},
        {"equals signs, blanks and line ends",
         {QStringLiteral("a=b"),
          QStringLiteral(" = "),
          QStringLiteral("Panadería\nLa Espiga "),
          0,
          QStringLiteral("/tmp/a=b/k.signal"),
          false}},
        {"an empty company", {QStringLiteral("st-1"), QStringLiteral("B1"), QString(), 0, QStringLiteral("/k"), false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dispatch run =
            dispatch(QStringList{QStringLiteral("--qr-kiosk-worker")} + kiosk_worker_arguments(c.station));
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.printed, "") << "no help was printed";
        // Stops the case here, since the next step dereferences the optional.
        ASSERT_TRUE(run.worker);
        bootstrap::KioskWorkerArguments parsed;
        ASSERT_NO_THROW(parsed = bootstrap::parse_kiosk_worker_arguments(*run.worker));
        // The two structs order their members differently: the station has the camera index before
        // the notify path, the parsed arguments have it after.
        EXPECT_EQ(parsed,
                  (bootstrap::KioskWorkerArguments{c.station.station_id.toStdString(),
                                                   c.station.branch_id.toStdString(),
                                                   c.station.company_name.toStdString(),
                                                   c.station.notify_path.toStdString(),
                                                   c.station.camera_index,
                                                   c.station.display_only}));
    }
}

TEST(KioskWorkerSupervisorTest, ARefusedCommandLineIsReportedWithItsReasonAndNotRelaunched)
{
    // What the worker prints when it refuses its command line.
    std::ostringstream usage;
    // Taking the text from the real parser keeps the scripted output equal to what a worker would
    // print for the unknown `--camara=0`.
    ASSERT_FALSE(bootstrap::read_kiosk_worker_arguments({"--station-id=st", "--camara=0"}, usage));
    struct Case
    {
        const char* name;
        std::string output;
        int exit_code;
        /// The reason told, or empty when the exit counts as a crash (relaunched once, then given up).
        QString reason;
    };
    // A refusal needs both signs, exit code 2 and the usage line; the last two cases each lack one
    // and count as crashes.
    const Case cases[] = {
        {"the worker's usage error", usage.str(), 2, QStringLiteral("argumento no reconocido: --camara=0")},
        {"exit code 2 without a usage line", "Segmentation fault in the camera driver\n", 2, {}},
        {"a usage line with another exit code", usage.str(), 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir temp;
        std::ofstream(temp.path() / "output.txt") << c.output;
        const auto script = temp.path() / "worker.sh";
        // Each run appends one line to `launches`, copies the prepared text to standard error and
        // exits with the case's code. The temporary stream closes the file at the end of the
        // statement, before the launch.
        std::ofstream(script) << "#!/bin/sh\necho x >> '" << (temp.path() / "launches").string() << "'\ncat '"
                              << (temp.path() / "output.txt").string() << "' >&2\nexit " << c.exit_code << '\n';
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // Counts runs by lines; a file that was never created gives 0.
        const auto launches = [&temp] {
            std::ifstream file(temp.path() / "launches");
            std::string line;
            int count = 0;
            while (std::getline(file, line)) {
                ++count;
            }
            return count;
        };

        KioskWorkerSupervisor supervisor(QString::fromStdString((temp.path() / "k.signal").string()));
        // Shortens the pause before a relaunch to 10 ms, so the crash cases finish quickly.
        supervisor.restart_timer().setInterval(10);
        QStringList reasons;
        int gave_up = 0;
        QObject::connect(&supervisor, &KioskWorkerSupervisor::arguments_refused, [&reasons](const QString& reason) {
            reasons.append(reason);
        });
        QObject::connect(&supervisor, &KioskWorkerSupervisor::gave_up, [&gave_up] { ++gave_up; });
        supervisor.launch({QString::fromStdString(script.string()), {}});
        // Either signal ends the wait, so a wrong verdict shows up in the checks below instead of
        // as a timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty() || gave_up > 0; }, kWait));
        EXPECT_FALSE(supervisor.running());
        // With no process running and no relaunch pending, the launch count read below is final.
        EXPECT_FALSE(supervisor.restart_timer().isActive());
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(reasons.isEmpty());
            // The first launch plus one relaunch.
            EXPECT_EQ(launches(), 2) << "relaunched once";
        } else {
            EXPECT_EQ(reasons, QStringList{c.reason});
            EXPECT_EQ(gave_up, 0);
            EXPECT_EQ(launches(), 1) << "a command line refused once is refused again";
        }
        EXPECT_EQ(supervisor.state(), KioskWorkerSupervisor::State::Idle);
    }
}

} // namespace
} // namespace velmora::ui
