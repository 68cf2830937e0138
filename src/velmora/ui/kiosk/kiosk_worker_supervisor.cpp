/*
 * Runs the kiosk worker as a child process and follows it through the states Preparing, Starting,
 * Open and Idle. Process signals drive the states: output is searched for a ready token, and the
 * way the process exits decides between staying idle, one delayed relaunch, reporting refused
 * arguments and giving up. The stored command is what a relaunch uses, so stopping clears it.
 * Separately, a timer polls a notification file and turns new content into a callback. Once
 * shutdown sets the closing flag, the handlers return early and nothing is launched again.
 */
#include "velmora/ui/kiosk/kiosk_worker_supervisor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <QFile>
#include <QTimer>

#include "velmora/diagnostics/logging.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {
namespace {

constexpr std::string_view kLogger = "velmora.kiosk_tab";
constexpr int kOutputLogLength = 500;
// Bytes of output kept for finding a usage error after the exit; older bytes drop off the front.
constexpr qsizetype kRecentOutputBytes = 4096;
constexpr qsizetype kReasonLength = 300;

} // namespace

// Builds each valued option as a single "--name=value" argument, so a value that is empty,
// contains spaces or begins with dashes stays attached to its option.
QStringList kiosk_worker_arguments(const KioskStationArguments& station)
{
    const auto option = [](const char* name, const QString& value) {
        return QLatin1String(name) + QLatin1Char('=') + value;
    };
    QStringList arguments{option("--station-id", station.station_id),
                          option("--branch-id", station.branch_id),
                          option("--company-name", station.company_name),
                          option("--camera-index", QString::number(station.camera_index)),
                          option("--notify-path", station.notify_path)};
    if (station.display_only) {
        arguments.append(QStringLiteral("--display-only"));
    }
    return arguments;
}

KioskWorkerSupervisor::KioskWorkerSupervisor(QString notify_path, QObject* parent)
    : QObject(parent)
    , m_notify_path(std::move(notify_path))
    , m_process(new QProcess(this))
    , m_restart_timer(new QTimer(this))
    , m_notification_timer(new QTimer(this))
    , m_kill_timer(new QTimer(this))
    , m_lifecycle(new ManagedViewLifecycle(this, QStringLiteral("kiosk")))
{
    // Standard error is merged into standard output, so the ready token and the usage error marker
    // are found whichever stream the worker writes them to.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::started, this, [this] { on_started(); });
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] { on_output(); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) { on_error(error); });
    connect(m_process,
            &QProcess::finished,
            this,
            [this](int exit_code, QProcess::ExitStatus status) { on_finished(exit_code, status); });

    m_restart_timer->setSingleShot(true);
    m_restart_timer->setInterval(kRestartDelayMs);
    connect(m_restart_timer, &QTimer::timeout, this, [this] { launch_stored(); });

    // Armed by stop(), which returns at once; a worker that ignores the terminate request is
    // killed when this fires.
    m_kill_timer->setSingleShot(true);
    m_kill_timer->setInterval(kTerminateWaitMs);
    connect(m_kill_timer, &QTimer::timeout, this, [this] {
        if (running()) {
            m_process->kill();
        }
    });

    m_notification_timer->setInterval(kNotificationPollMs);
    connect(m_notification_timer, &QTimer::timeout, this, [this] { consume_notification(); });
    m_notification_timer->start();
}

KioskWorkerSupervisor::~KioskWorkerSupervisor()
{
    shutdown();
}

bool KioskWorkerSupervisor::running() const
{
    return m_process->state() != QProcess::NotRunning;
}

void KioskWorkerSupervisor::set_state(State state)
{
    if (m_state != state) {
        m_state = state;
        Q_EMIT state_changed(state);
    }
}

// Starts a fresh cycle: the relaunch allowance is restored and a pending relaunch is dropped. A
// notification left in the file is removed first, so that it is not taken for one from the new
// worker.
void KioskWorkerSupervisor::launch(KioskWorkerCommand command)
{
    if (m_closing) {
        return;
    }
    if (QFile::exists(m_notify_path) && !QFile::remove(m_notify_path)) {
        diagnostics::log_debug(kLogger, "stale kiosk notification could not be removed before launch");
    }
    m_command = std::move(command);
    m_restart_attempts = 0;
    m_launch_started_at = std::chrono::steady_clock::now();
    m_restart_timer->stop();
    launch_stored();
}

// Shared by launch() and the restart timer. Both output buffers are emptied so that a token or
// error text from the previous process cannot be matched against the new one.
void KioskWorkerSupervisor::launch_stored()
{
    if (m_closing || !m_command || running()) {
        return;
    }
    m_output_tail.clear();
    m_recent_output.clear();
    m_process->setProgram(m_command->program);
    m_process->setArguments(m_command->arguments);
    set_state(State::Preparing);
    m_process->start();
}

void KioskWorkerSupervisor::on_started()
{
    if (!m_closing) {
        set_state(State::Starting);
    }
}

void KioskWorkerSupervisor::on_output()
{
    if (m_closing) {
        return;
    }
    const QByteArray chunk = m_process->readAllStandardOutput();
    m_recent_output = (m_recent_output + chunk).right(kRecentOutputBytes);
    // The token may be split between two reads. With a 10-byte token the last 9 bytes are carried
    // over: enough to complete a split token, too few to match a whole one twice.
    const QByteArray searched = m_output_tail + chunk;
    const QByteArray token(kKioskReadyToken);
    // Keep just enough of the end to find a token that the next read completes.
    m_output_tail = searched.right(token.size() - 1);
    if (!searched.contains(token)) {
        const QString text = QString::fromUtf8(chunk).simplified();
        if (!text.isEmpty()) {
            diagnostics::log_debug(kLogger, "KIOSK_WORKER_OUTPUT " + text.left(kOutputLogLength).toStdString());
        }
        return;
    }
    m_output_tail.clear();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               m_launch_started_at);
    diagnostics::log_info(kLogger,
                          "KIOSK_PROCESS_READY elapsed_ms=" + std::to_string(std::max<long long>(0, elapsed.count())));
    set_state(State::Open);
}

// Returns the rest of the line after the last marker, shortened and with whitespace collapsed, or
// an empty string without a marker. A last line with no newline is taken to the end of the buffer.
QString KioskWorkerSupervisor::usage_error_reason() const
{
    const QByteArray marker(kKioskUsageErrorMarker);
    const qsizetype at = m_recent_output.lastIndexOf(marker);
    if (at < 0) {
        return {};
    }
    const qsizetype start = at + marker.size();
    const qsizetype end = m_recent_output.indexOf('\n', start);
    const QByteArray line = m_recent_output.mid(start, end < 0 ? -1 : end - start);
    return QString::fromUtf8(line).simplified().left(kReasonLength);
}

// QProcess emits no finished signal when the program fails to start, so the return to Idle happens
// here. Other errors are left to on_finished().
void KioskWorkerSupervisor::on_error(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart || m_closing) {
        return;
    }
    set_state(State::Idle);
    Q_EMIT start_failed();
}

void KioskWorkerSupervisor::on_finished(int exit_code, QProcess::ExitStatus status)
{
    if (m_closing) {
        return;
    }
    set_state(State::Idle);
    if (!m_stop_waiters.empty()) {
        // Ended on request: no relaunch, whatever the exit.
        m_kill_timer->stop();
        // The list is moved out before the calls, so a waiter that calls back into this object
        // does not change the list being iterated.
        std::vector<std::function<void()>> waiters = std::move(m_stop_waiters);
        m_stop_waiters.clear();
        for (const auto& waiter : waiters) {
            waiter();
        }
        return;
    }
    const bool crashed = status == QProcess::CrashExit || exit_code != 0;
    if (!crashed) {
        m_restart_attempts = 0;
        return;
    }
    // A usage exit that names its reason is not retried, since the same arguments would be refused
    // again. Without a reason it is handled like any other crash.
    if (status == QProcess::NormalExit && exit_code == kKioskUsageExitCode) {
        // Output written just before the exit may not have been read yet.
        m_recent_output = (m_recent_output + m_process->readAllStandardOutput()).right(kRecentOutputBytes);
        if (const QString reason = usage_error_reason(); !reason.isEmpty()) {
            diagnostics::log_error(kLogger,
                                   "KIOSK_PROCESS_USAGE_ERROR exit_code=" + std::to_string(exit_code) +
                                       " reason=" + reason.toStdString());
            m_restart_timer->stop();
            Q_EMIT arguments_refused(reason);
            return;
        }
    }
    diagnostics::log_error(kLogger,
                           "KIOSK_PROCESS_NATIVE_EXIT exit_code=" + std::to_string(exit_code) +
                               " restart_attempt=" + std::to_string(m_restart_attempts + 1));
    // One relaunch per launch(): the first crash raises the count from 0 to 1 and starts the
    // timer, a second finds 1 and gives up. Reaching Open does not reset the count; a clean exit
    // does.
    if (m_restart_attempts < 1) {
        m_restart_attempts = 1;
        m_restart_timer->start();
        return;
    }
    Q_EMIT gave_up();
}

void KioskWorkerSupervisor::consume_notification()
{
    if (m_closing) {
        return;
    }
    QFile file(m_notify_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QString text = QString::fromLatin1(file.readAll());
    // An empty file, or the same text as last time, is no news. The worker's text must therefore
    // differ from one notification to the next.
    if (text.isEmpty() || text == m_last_notification) {
        return;
    }
    m_last_notification = text;
    if (m_on_attendance_changed) {
        m_lifecycle->schedule(QStringLiteral("attendance-changed"), [this] {
            // Checked again because shutdown may have begun, or the callback been cleared, between
            // scheduling and running.
            if (!m_closing && m_on_attendance_changed) {
                m_on_attendance_changed();
            }
        });
    }
}

// Calls back at once if no process is running, otherwise from on_finished(). Clearing the command
// and the timer keeps a pending relaunch from starting the worker afterwards.
void KioskWorkerSupervisor::stop(std::function<void()> stopped)
{
    m_restart_timer->stop();
    m_command.reset();
    if (!running()) {
        stopped();
        return;
    }
    if (m_closing) {
        return;
    }
    m_stop_waiters.push_back(std::move(stopped));
    // The first waiter sends the terminate request; later ones join the same stop without
    // restarting the kill timer.
    if (m_stop_waiters.size() == 1) {
        m_process->terminate();
        m_kill_timer->start();
    }
}

// Blocks until the worker ends, for at most the terminate wait plus the kill wait. A repeated call
// does nothing, so the destructor may follow an explicit shutdown.
void KioskWorkerSupervisor::shutdown()
{
    if (m_closing) {
        return;
    }
    // Set before waiting, because waitForFinished() emits finished from within; on_finished() then
    // returns early, which is why the waiters are called below.
    m_closing = true;
    m_lifecycle->shutdown();
    m_notification_timer->stop();
    m_restart_timer->stop();
    m_kill_timer->stop();
    m_command.reset();
    if (running()) {
        m_process->terminate();
        if (!m_process->waitForFinished(kTerminateWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(kKillWaitMs);
        }
    }
    std::vector<std::function<void()>> waiters = std::move(m_stop_waiters);
    m_stop_waiters.clear();
    if (!running()) {
        for (const auto& waiter : waiters) {
            waiter();
        }
    }
    m_process->close();
    m_on_attendance_changed = nullptr;
    if (QFile::exists(m_notify_path) && !QFile::remove(m_notify_path)) {
        diagnostics::log_debug(kLogger, "kiosk notification could not be removed during shutdown");
    }
}

} // namespace velmora::ui
