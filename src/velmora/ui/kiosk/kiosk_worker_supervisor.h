#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTimer;

namespace velmora::ui {

class ManagedViewLifecycle;

/// The ready line the kiosk worker prints once its window is shown.
inline constexpr const char* kKioskReadyToken = "VANTOREL_KIOSK_READY";

/// What the worker prints before the reason when it refuses its command line (and exits with kKioskUsageExitCode).
inline constexpr const char* kKioskUsageErrorMarker = "--qr-kiosk-worker: error: ";
inline constexpr int kKioskUsageExitCode = 2;

struct KioskWorkerCommand
{
    QString program;
    QStringList arguments;
};

/// One station as the worker's command line carries it.
struct KioskStationArguments
{
    QString station_id;
    QString branch_id;
    QString company_name;
    int camera_index = 0;
    QString notify_path;
    bool display_only = false;
};

/// The worker's arguments after its flag. Each value is joined to its option ("--company-name=--Norte"), so a value
/// that starts with a dash is never read as an option.
QStringList kiosk_worker_arguments(const KioskStationArguments& station);

/// The kiosk worker as the kiosk tab runs it: one child process at a time, its merged output read for the ready
/// token (also when a read splits it) and for the reason of a refused command line, one automatic relaunch 1200 ms
/// after a crash or non-zero exit per user launch (none after a refused command line, which would be refused again),
/// the signal file polled every 500 ms (also while the tab is hidden), and at shutdown a terminate, a kill after
/// 2000 ms and the signal file removed. UI thread only.
class KioskWorkerSupervisor : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Idle,
        Preparing,
        Starting,
        Open,
    };

    static constexpr int kRestartDelayMs = 1200;
    static constexpr int kNotificationPollMs = 500;
    static constexpr int kTerminateWaitMs = 2000;
    static constexpr int kKillWaitMs = 1000;

    /// `notify_path`: the signal file, fixed for the supervisor's life.
    explicit KioskWorkerSupervisor(QString notify_path, QObject* parent = nullptr);
    ~KioskWorkerSupervisor() override;

    const QString& notify_path() const
    {
        return m_notify_path;
    }
    State state() const
    {
        return m_state;
    }
    bool closing() const
    {
        return m_closing;
    }
    /// The process is not in the not-running state.
    bool running() const;
    QProcess& process()
    {
        return *m_process;
    }
    QTimer& restart_timer()
    {
        return *m_restart_timer;
    }
    QTimer& notification_timer()
    {
        return *m_notification_timer;
    }

    /// Called (through the view lifecycle, several changes giving one call) after the signal file changed.
    void set_attendance_changed(std::function<void()> callback)
    {
        m_on_attendance_changed = std::move(callback);
    }

    /// A user's launch: the stale signal file removed, the command stored with a fresh relaunch budget, started.
    void launch(KioskWorkerCommand command);
    /// Ends a running worker without a relaunch (terminate, a kill after 2000 ms) and keeps the supervisor usable:
    /// the next user launch starts afresh. `stopped` runs on the UI thread once no worker runs, at once when none
    /// does; it is dropped uncalled when the worker outlives the shutdown.
    void stop(std::function<void()> stopped);
    /// Once; later calls do nothing.
    void shutdown();

    /// Reads the signal file now (the timer's work).
    void consume_notification();

Q_SIGNALS:
    void state_changed(KioskWorkerSupervisor::State state);
    /// The process could not be started; nothing is relaunched.
    void start_failed();
    /// The relaunched worker ended badly too; nothing is relaunched until the next user launch.
    void gave_up();
    /// The worker refused its command line (`reason`, as it printed it); nothing is relaunched.
    void arguments_refused(const QString& reason);

private:
    void launch_stored();
    void on_started();
    void on_output();
    /// The reason after the usage error marker in this run's output; empty when there is none.
    QString usage_error_reason() const;
    void on_error(QProcess::ProcessError error);
    void on_finished(int exit_code, QProcess::ExitStatus status);
    void set_state(State state);

    QString m_notify_path;
    QProcess* m_process;
    QTimer* m_restart_timer;
    QTimer* m_notification_timer;
    QTimer* m_kill_timer;
    ManagedViewLifecycle* m_lifecycle;
    std::optional<KioskWorkerCommand> m_command;
    int m_restart_attempts = 0;
    std::chrono::steady_clock::time_point m_launch_started_at;
    /// The end of the output read so far, so a token split across reads is still found.
    QByteArray m_output_tail;
    /// The last few kilobytes of this run's output, where a refused command line's reason is looked for.
    QByteArray m_recent_output;
    QString m_last_notification;
    std::function<void()> m_on_attendance_changed;
    /// The callers of `stop` waiting for the worker's end.
    std::vector<std::function<void()>> m_stop_waiters;
    State m_state = State::Idle;
    bool m_closing = false;
};

} // namespace velmora::ui
