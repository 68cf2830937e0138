#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/application/services/central/control_sync.h"

class QTimer;

namespace velmora::application {
class UpdateOfferSource;
} // namespace velmora::application

namespace velmora::ui {

class CentralMessageSource;
class CentralWorkBoxes;
struct CentralMessageRow;
class MainWindow;
class ServiceJobs;
class UpdateOfferNotice;

/// The central link facade's background steps, as the control-sync job calls them on a task-runner worker. Without a
/// central link record every step answers `refreshed` false (or nothing processed) with the reason
/// "CHANNEL_NOT_CONFIGURED". The container adapts the facade; safe for any thread.
class CentralWorkSource
{
public:
    virtual ~CentralWorkSource() = default;

    virtual application::ControlSyncRefresh refresh_saved_channel(const std::optional<std::string>& after_revision,
                                                                  int wait_seconds) = 0;
    virtual application::CentralQueueRun process_private_relay_once(int limit) = 0;
    virtual application::CentralQueueRun process_mobile_enrollment_claims() = 0;
    /// Cuts short the requests to the central service in flight (a held long poll among them) and refuses later ones,
    /// so a closing window need not wait for them. Any thread; called once the window closes.
    virtual void cancel_in_flight() {}
};

inline constexpr const char* kControlSyncJob = "control-sync";

/// What the periodic work reads and shows besides the window's own services.
struct PeriodicCentralWorkSources
{
    CentralWorkSource& central;
    CentralMessageSource& messages;
    application::UpdateOfferSource& offers;
    /// The real boxes when null.
    CentralWorkBoxes* boxes = nullptr;
};

/// The main window's control-sync loop against the central service for its whole life: connection status, dependent
/// pages, central messages, the update notice. Its jobs go through the window's task scope, so their results stop
/// arriving once the window closes. Scheduled backups are `BackupJobs`'. UI thread only.
class PeriodicCentralWork : public QObject
{
    Q_OBJECT

public:
    static constexpr int kControlSyncIntervalMs = 35000;
    static constexpr int kFirstControlSyncDelayMs = 2000;
    static constexpr int kNextRunAfterRefreshMs = 100;
    static constexpr int kNextRunAfterFailureMs = 5000;
    static constexpr int kControlSyncTimeoutMs = 25000;
    static constexpr int kLongPollSeconds = 10;
    static constexpr int kRelayLimit = 50;
    static constexpr int kMessagesAfterOpenMs = 750;
    static constexpr int kReasonLimit = 300;

    /// A child of the window; connects to the window's task scope. Nothing runs before `start`.
    PeriodicCentralWork(MainWindow& window, PeriodicCentralWorkSources sources);
    ~PeriodicCentralWork() override;

    /// Starts the timer, schedules the first control sync (2 s) and the showing of central messages (750 ms).
    void start();
    /// Stops the timers and the pending next run and cancels the central requests in flight; repeated calls do
    /// nothing.
    void shutdown();

    void start_periodic_control_sync();
    void on_periodic_control_sync_completed(const application::ControlSyncOutcome& outcome);
    void set_server_connection_status(bool connected);
    /// Lists the central messages in a job, then shows the most severe ones one box at a time, each acknowledged
    /// (when it asks for it) in a job before the next box. Nothing while a showing is under way.
    void show_pending_control_messages();
    /// Reads the offers in a job and shows the update notice of a new one; its install refreshes the update page
    /// and opens its download.
    void show_available_update_notice();
    /// True from `show_pending_control_messages` until its last box is closed and acknowledged.
    bool showing_messages() const
    {
        return m_showing_messages;
    }

    QTimer* control_sync_timer() const
    {
        return m_control_timer;
    }
    /// The single-shot timer of the next control sync (the first one included).
    QTimer* next_control_sync_timer() const
    {
        return m_next_run;
    }
    bool control_sync_in_progress() const
    {
        return m_in_progress;
    }
    const std::optional<std::string>& last_revision() const
    {
        return m_last_revision;
    }
    /// None until the first run ends.
    std::optional<bool> server_connected() const
    {
        return m_connected;
    }
    UpdateOfferNotice& update_notice() const
    {
        return *m_notice;
    }

private:
    void on_task_succeeded(const QString& key, const QString& correlation_id, const std::any& result);
    void on_task_failed(const QString& key, const QString& correlation_id, const application::ErrorInfo& error);
    void call_refresh_step(const char* label, const std::function<void()>& step);
    bool stopped() const;
    void show_message_from(std::vector<CentralMessageRow> messages, std::size_t index);

    MainWindow& m_window;
    PeriodicCentralWorkSources m_sources;
    std::unique_ptr<CentralWorkBoxes> m_own_boxes;
    CentralWorkBoxes* m_boxes = nullptr;
    std::unique_ptr<UpdateOfferNotice> m_notice;
    std::unique_ptr<ServiceJobs> m_jobs;

    QTimer* m_control_timer = nullptr;
    QTimer* m_next_run = nullptr;
    bool m_in_progress = false;
    std::optional<std::string> m_last_revision;
    std::optional<bool> m_connected;
    bool m_showing_messages = false;
    bool m_shut_down = false;
};

} // namespace velmora::ui
