/*
 * Starts the kiosk worker as a separate process and judges it from outside: by its exit code, its
 * two output streams, its log, the signal file and the database it shares with the fixture.
 * `Child` holds the process and its pipes, and output is gathered only while a wait polls it. The
 * camera test feeds the process by writing pictures into a folder and waits for a visible effect
 * before the next step, because the two processes run at their own pace.
 */
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kiosk_station_fixture.h"
#include "process_probe.h"
#include "qr_images.h"
#include "velmora/domain/qr_transport.h"
#include "velmora/support/atomic_file.h"

namespace velmora::bootstrap {
namespace {

using namespace std::chrono_literals;

/// A started program with its standard output and error read through pipes.
class Child
{
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& environment)
    {
        int out[2];
        int err[2];
        // Close-on-exec keeps the original pipe descriptors out of the started program; the dup2
        // copies on standard output and error do not carry that flag and stay open.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        m_pid = ::fork();
        // The environment is changed in the child, so the test's own stays as it is. If execv
        // fails, the child leaves with code 127 through _exit, without running the exit handlers
        // copied from the test process.
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            for (const auto& [name, value] : environment) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            std::vector<char*> args;
            for (const auto& argument : argv) {
                args.push_back(const_cast<char*>(argument.c_str()));
            }
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent keeps only the read ends, and makes them non-blocking so that a poll returns
        // at once when there is nothing to read.
        m_out = out[0];
        m_err = err[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
        ::fcntl(m_err, F_SETFL, O_NONBLOCK);
        m_kill.add(m_pid);
    }
    ~Child()
    {
        ::close(m_out);
        ::close(m_err);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// Reads what is available; true once the program has ended (its exit code then in `code()`).
    bool poll()
    {
        // Both pipes are emptied at every poll; a program that filled one would otherwise block in
        // its write.
        drain(m_out, m_stdout);
        drain(m_err, m_stderr);
        // A process can be reaped only once. The code is kept and waitpid is not called again,
        // since the system may reuse the pid.
        if (!m_code) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // An end by signal becomes 128 plus its number, so SIGTERM (15) gives 143 and
                // cannot be taken for a clean exit.
                m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                // The program may have written between the first drain and its end, so the rest is
                // read here.
                drain(m_out, m_stdout);
                drain(m_err, m_stderr);
            }
        }
        return m_code.has_value();
    }
    // Empty if the program is still running at the limit, which then compares unequal to any
    // expected code.
    std::optional<int> wait_exit(std::chrono::milliseconds limit)
    {
        test::wait_until([this] { return poll(); }, limit);
        return m_code;
    }
    bool wait_stdout(const std::string& text, std::chrono::milliseconds limit)
    {
        // The wait also stops when the program ends, so a failed start does not use up the whole
        // limit. The text is searched for again because the wait does not tell which of the two
        // happened.
        return test::wait_until([&] { return poll() || m_stdout.find(text) != std::string::npos; }, limit) &&
               m_stdout.find(text) != std::string::npos;
    }
    void terminate()
    {
        ::kill(m_pid, SIGTERM);
    }
    const std::string& out() const
    {
        return m_stdout;
    }
    const std::string& err() const
    {
        return m_stderr;
    }

private:
    static void drain(int fd, std::string& into)
    {
        char buffer[4096];
        ssize_t got = 0;
        // Stops at the end of the stream, where read gives 0, and also at -1, which an empty
        // non-blocking pipe gives.
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_stdout;
    std::string m_stderr;
    std::optional<int> m_code;
    test::KillOnExit m_kill;
};

class KioskWorkerProcessTest : public KioskStationFixture
{
protected:
    std::filesystem::path m_signal = m_home.path() / "data" / "runtime" / "kiosk-attendance-5f.signal";
    std::filesystem::path m_frames = m_home.path() / "frames";

    std::vector<std::pair<std::string, std::string>> environment() const
    {
        // The worker's home is the fixture's folder, so both processes work on the same database.
        // The offscreen platform lets Qt run without a display.
        return {{"ATTENDANCE_HOME", m_home.path().string()},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"ATTENDANCE_DB_URL", ""}};
    }
    std::vector<std::string> station_arguments() const
    {
        return {"--station-id", "st-1", "--branch-id", "B1", "--company-name", "Panadería La Espiga",
                "--notify-path", m_signal.string()};
    }
    std::filesystem::path worker_log() const
    {
        return m_home.path() / "logs" / "attendance_qr_worker.log";
    }
    std::size_t log_count(const std::string& text) const
    {
        if (!std::filesystem::exists(worker_log())) {
            return 0;
        }
        const std::string log = support::read_file_bytes(worker_log());
        std::size_t found = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++found;
        }
        return found;
    }
    /// Waits until the station shows a challenge other than `previous`.
    domain::Json wait_for_challenge(const std::string& previous = {}) const
    {
        domain::Json challenge;
        // With `previous` left empty, the first challenge found will do. On a timeout the last
        // reading is returned, which is null if the station has issued none.
        test::wait_until(
            [&] {
                challenge = newest_challenge("st-1");
                return !challenge.is_null() && challenge.at("challenge_id") != previous;
            },
            60s);
        return challenge;
    }
    void show(const std::string& name, const std::string& text, const test::QrPicture& picture = {})
    {
        test::write_frame_image(test::qr_frame(text, picture), m_frames / name);
    }
};

TEST_F(KioskWorkerProcessTest, ARefusedCommandLineEndsWithUsageAndNoReadyLine)
{
    // The lines fail for different reasons: no station id, an option where the company name should
    // be, and a camera index that is no number. All must end with code 2.
    const std::vector<std::vector<std::string>> cases = {
        {"--branch-id", "B1", "--company-name", "X", "--notify-path", m_signal.string()},
        // After the worker's flag a help flag is the worker's, which has none: not the program's help.
        {"--company-name", "-h", "--branch-id", "B1", "--help"},
        [&] {
            auto arguments = station_arguments();
            arguments.insert(arguments.end(), {"--camera-index", "abc"});
            return arguments;
        }(),
    };
    for (const auto& arguments : cases) {
        std::vector<std::string> argv{VELMORA_EXECUTABLE, "--qr-kiosk-worker"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Child worker(argv, environment());
        EXPECT_EQ(worker.wait_exit(60s), 2);
        EXPECT_NE(worker.err().find("uso: velmora --qr-kiosk-worker"), std::string::npos) << worker.err();
        EXPECT_EQ(worker.out().find("VANTOREL_KIOSK_READY"), std::string::npos);
    }
}

TEST_F(KioskWorkerProcessTest, ADisplayOnlyStationIsReadyOnceAndClosesCleanlyOnTerminate)
{
    std::vector<std::string> argv{VELMORA_EXECUTABLE, "--qr-kiosk-worker"};
    const auto arguments = station_arguments();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {"--camera-index", "3", "--display-only"});
    Child worker(argv, environment());
    ASSERT_TRUE(worker.wait_stdout("VANTOREL_KIOSK_READY\n", 60s)) << worker.err();
    EXPECT_FALSE(wait_for_challenge().is_null()) << "the station issues its challenge";

    worker.terminate();
    // Code 0 rather than 143 shows that the worker handled the signal and closed by itself.
    EXPECT_EQ(worker.wait_exit(20s), 0) << worker.err();
    // Compared as a whole, so a second ready line or any other output fails too.
    EXPECT_EQ(worker.out(), "VANTOREL_KIOSK_READY\n");
    EXPECT_TRUE(std::filesystem::exists(worker_log()));
}

TEST_F(KioskWorkerProcessTest, AnswersShownToTheCameraAreStoredOnceAndSignalled)
{
    enroll_phone();
    std::filesystem::create_directories(m_frames);
    // Challenges outlive any wait of a loaded machine: the answer's own 30 s window then runs from its signing. The
    // cooldown is next to nothing: the first answer, left in view, is read and refused again after every pause, and
    // a multi-part answer completed within the cooldown of such a refusal would be dropped with its parts.
    std::vector<std::string> argv{VELMORA_KIOSK_HARNESS, "--frames-dir", m_frames.string(), "--scan-pause-ms",
                                  "800", "--cooldown-ms", "1", "--result-ms", "800",
                                  "--challenge-lifetime-s", "3600", "--"};
    // The station's own options follow the harness's, set off by `--`.
    const auto arguments = station_arguments();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Child worker(argv, environment());
    ASSERT_TRUE(worker.wait_stdout("VANTOREL_KIOSK_READY\n", 60s)) << worker.err();

    // A single-code answer on a 1280x720 picture.
    const domain::Json first = wait_for_challenge();
    const std::string answer = test::FakePhone::q2_text(signed_answer(first, "CLOCK_IN"));
    show("001.png", answer);
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(m_signal); }, 60s)) << worker.err();
    const std::string signal = support::read_file_bytes(m_signal);
    EXPECT_FALSE(signal.empty());
    EXPECT_EQ(signal.find_first_not_of("0123456789"), std::string::npos) << signal;
    for (const auto& entry : std::filesystem::directory_iterator(m_signal.parent_path())) {
        EXPECT_EQ(entry.path(), m_signal) << "nothing but the signal file is left";
    }
    EXPECT_EQ(count("attendance_events"), 1);

    // The same code stays in view: it is read again once the pause has passed and refused.
    ASSERT_TRUE(test::wait_until([&] { return log_count("La respuesta QR fue rechazada") >= 1; }, 60s));
    EXPECT_EQ(count("attendance_events"), 1);
    EXPECT_EQ(support::read_file_bytes(m_signal), signal);

    // A three-part answer on 1920x1080 pictures, each part shown until the station has read it.
    const domain::Json second = wait_for_challenge(first.at("challenge_id").get<std::string>());
    // The first challenge is already used, so this answer has to sign the one that replaced it;
    // signed for the old one it would be refused like the repeated code above.
    const auto parts =
        test::FakePhone::frames(test::FakePhone::q2_text(signed_answer(second, "LUNCH_START")), 3);
    ASSERT_EQ(parts.size(), 3U);
    const test::QrPicture full_hd{1920, 1080, 8};
    // The files are 010.png to 012.png. After the first two the loop waits for the log to say `1
    // de 3 piezas` and `2 de 3 piezas`; the last part has no such wait, as its effect is the
    // second stored event checked next.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        show("01" + std::to_string(i) + ".png", parts[i], full_hd);
        if (i + 1 < parts.size()) {
            ASSERT_TRUE(test::wait_until(
                [&] { return log_count(std::to_string(i + 1) + " de 3 piezas") >= 1; }, 60s))
                << "part " << i + 1;
        }
    }
    ASSERT_TRUE(test::wait_until([&] { return count("attendance_events") == 2; }, 60s))
        << worker.err() << support::read_file_bytes(worker_log());
    // The signal is written after the event is stored, so seeing the row does not yet mean that
    // the file has changed.
    ASSERT_TRUE(test::wait_until([&] { return support::read_file_bytes(m_signal) != signal; }, 20s));
    const std::string second_signal = support::read_file_bytes(m_signal);

    // A malformed answer stores nothing and leaves the signal file as it was.
    const std::size_t rejected = log_count("La respuesta QR fue rechazada");
    show("020.png", "Q2:THIS-IS-NOT-A-SIGNED-ANSWER");
    // Earlier refusals are already in the log, so the wait is for more than the count taken
    // before.
    ASSERT_TRUE(test::wait_until([&] { return log_count("La respuesta QR fue rechazada") > rejected; }, 60s));
    EXPECT_EQ(count("attendance_events"), 2);
    EXPECT_EQ(support::read_file_bytes(m_signal), second_signal);

    worker.terminate();
    EXPECT_EQ(worker.wait_exit(20s), 0) << worker.err();
}

} // namespace
} // namespace velmora::bootstrap
