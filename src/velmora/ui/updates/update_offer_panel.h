#pragma once

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/application/services/central/update_offers.h"
#include "velmora/ui/updates/updater_launch.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QGroupBox;
class QLabel;
class QProgressDialog;
class QPushButton;

namespace velmora::ui {

class ManagedTaskRunner;
class ManagedTaskScope;
class ServiceJobs;
class UiPrompts;

inline constexpr const char* kUpdateDownloadJob = "windows-update-download";
inline constexpr const char* kUpdateOfferOwner = "update-offer";
inline constexpr const char* kUpdateDownloadCategory = "update";
inline constexpr int kUpdateDownloadTimeoutMs = 1800000;

struct UpdateOfferPanelOptions
{
    /// The real boxes when null.
    UiPrompts* prompts = nullptr;
    /// How the applier is started once the installer is verified.
    UpdaterLaunchEnvironment launch;
    /// Ends the client once the applier runs; empty means closing the window that hosts the panel (its orderly close
    /// ends the client), or quitting with exit code 0 when the panel is a window of its own.
    std::function<void()> quit_application;
    /// The running program's version.
    QString program_version;
};

/// The update page: the newest update published for this build, its release notes, the verified download as a
/// background job and the hand-over to the update applier, after which the client quits. UI thread only.
class UpdateOfferPanel : public WorkspaceTab
{
    Q_OBJECT

public:
    /// Ends by starting a first `refresh_data`. The source and the runner must outlive the panel.
    UpdateOfferPanel(application::UpdateOfferSource& source,
                     ManagedTaskRunner& task_runner,
                     UpdateOfferPanelOptions options = {},
                     QWidget* parent = nullptr);
    ~UpdateOfferPanel() override;

    bool offers(WorkspaceOperation operation) const override;
    /// Rereads the stored offers in a job and then shows or hides the offer; a refresh asked for while one runs
    /// follows it.
    void refresh_data() override;
    /// What the update notice installs: a refresh, then `open_update_download` over the offer it found.
    void refresh_and_open_download();
    /// True while a refresh is under way.
    bool refreshing() const;
    /// Closes the task scope (cancelling a running download) and an open progress dialog; repeated calls do nothing.
    void shutdown() override;

    /// Asks for confirmation and starts the download of the offer shown.
    void open_update_download();

    QGroupBox* offer_group() const
    {
        return m_group;
    }
    QLabel* version_label() const
    {
        return m_version;
    }
    QPushButton* notes_button() const
    {
        return m_notes_button;
    }
    QPushButton* install_button() const
    {
        return m_install;
    }
    QLabel* notes_label() const
    {
        return m_notes;
    }
    /// The open progress dialog, or null.
    QProgressDialog* progress_dialog() const;
    const QString& download_url() const
    {
        return m_url;
    }
    const std::optional<QString>& download_correlation_id() const
    {
        return m_correlation_id;
    }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void connect_runner();
    void on_progress(const QString& key, const QString& correlation_id, int value, const QString& message);
    void on_succeeded(const QString& key, const QString& correlation_id, const std::any& result);
    void on_failed(const QString& key, const QString& correlation_id, const application::ErrorInfo& error);
    void on_finished(const QString& key, const QString& correlation_id);
    bool is_own_event(const QString& key, const QString& correlation_id) const;
    void launch_updater(const std::filesystem::path& installer);
    void close_progress_dialog();
    void enable_install_for_url();
    void show_offer(const std::optional<application::UpdateOfferDetails>& offer);

    application::UpdateOfferSource& m_source;
    UpdateOfferPanelOptions m_options;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    bool m_refresh_again = false;
    bool m_open_after_refresh = false;

    QGroupBox* m_group = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_notes_button = nullptr;
    QPushButton* m_install = nullptr;
    QLabel* m_notes = nullptr;
    QPointer<QProgressDialog> m_progress;

    std::optional<application::UpdateOfferDetails> m_offer;
    QString m_url;
    // The offer being downloaded: a refresh during the download changes neither.
    std::string m_download_digest;
    std::string m_download_version;
    std::optional<QString> m_correlation_id;
    bool m_shut_down = false;
};

} // namespace velmora::ui
