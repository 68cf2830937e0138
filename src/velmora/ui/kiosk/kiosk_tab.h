#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/application/services.h"
#include "velmora/application/services/kiosk/kiosk_setup_service.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/kiosk/geofence_preview.h"
#include "velmora/ui/kiosk/kiosk_jobs.h"
#include "velmora/ui/kiosk/kiosk_worker_supervisor.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTimer;

namespace velmora::application {
struct Services;
}

namespace velmora::ui {

class GeofenceEditor;
class ManagedTaskRunner;
class ManagedTaskScope;
class ServiceJobs;
class UiPrompts;

/// A camera the station may use: its name and the index the worker opens.
struct KioskCamera
{
    QString description;
    /// The N of a "/dev/videoN" device, else the camera's position in the list.
    int index = 0;
};

struct KioskTabOptions
{
    /// Loads everything at the end of construction; the main window builds with it off and loads when shown.
    bool autoload = true;
    /// Without a runner every service call runs on the spot (tests, screenshots).
    ManagedTaskRunner* task_runner = nullptr;
    /// The real boxes when null.
    UiPrompts* prompts = nullptr;
    /// The worker's program and its arguments before the worker's own; the program's own executable with
    /// "--qr-kiosk-worker" when empty.
    QString worker_program;
    QStringList worker_prefix;
    /// The cameras on this computer; Qt Multimedia's video inputs (none on the off-screen platform) when empty.
    std::function<std::vector<KioskCamera>()> list_cameras;
    GeofencePreviewOptions map;
    std::function<void()> on_attendance_changed;
    std::function<void(const QString&)> on_company_name_changed;
};

/// The QR station page: the launch and supervision of the kiosk worker, the branch geofence editor (its own widget,
/// editing the branch of the station's field), and the settings group it lends to the settings centre (station,
/// company name, phone options).
class KioskTab : public WorkspaceTab, public StationSetupPage, public StationSettingsPage
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy)

public:
    KioskTab(const application::Services& services,
             std::int64_t user_id,
             QWidget* parent = nullptr,
             KioskTabOptions options = {});
    ~KioskTab() override;

    bool offers(WorkspaceOperation operation) const override;
    void refresh_data() override;
    void shutdown() override;

    // The station and its worker.
    QWidget* station_settings_widget() override;
    void restore_station_settings_widget() override;
    void stop_kiosk_worker(std::function<void()> stopped) override;
    void open_kiosk();
    void load_available_cameras();
    /// The worker command of a launch with the current fields; throws domain::ValueError with the text to show.
    KioskWorkerCommand kiosk_command() const;

    // The geofence editor, for the station's branch.
    void refresh_geofence_form() override;
    void refresh_geofence_catalog() override;

    // Phone options and company identity.
    void save_company_name();
    void refresh_mobile_company_code() override;
    void refresh_mobile_event_options();
    void save_mobile_event_options();
    void refresh_mobile_marking_methods();
    void save_mobile_marking_methods();

    // What tests and screenshots look at.
    KioskWorkerSupervisor& supervisor()
    {
        return *m_supervisor;
    }
    QPushButton* kiosk_button() const
    {
        return m_kiosk_button;
    }
    QLineEdit* branch_edit() const
    {
        return m_branch_edit;
    }
    QLineEdit* station_edit() const
    {
        return m_station_edit;
    }
    QLineEdit* company_edit() const
    {
        return m_company_edit;
    }
    QComboBox* camera_combo() const
    {
        return m_camera_combo;
    }
    QLineEdit* client_code_edit() const
    {
        return m_client_code_edit;
    }
    QLineEdit* mobile_company_code_edit() const
    {
        return m_mobile_code_edit;
    }
    QLabel* mobile_company_code_status() const
    {
        return m_mobile_code_status;
    }
    /// Lunch, break, remote work.
    QCheckBox* event_box(int pair) const
    {
        return m_event_boxes.at(static_cast<std::size_t>(pair));
    }
    /// Android geofence, QR online, QR offline; then the same for the iPhone PWA.
    QCheckBox* method_box(int position) const
    {
        return m_method_boxes.at(static_cast<std::size_t>(position));
    }
    QRadioButton* cloud_queue_on() const
    {
        return m_cloud_on;
    }
    QRadioButton* cloud_queue_off() const
    {
        return m_cloud_off;
    }
    QGroupBox* advanced_settings_container() const
    {
        return m_advanced;
    }
    GeofenceEditor* geofence_editor() const
    {
        return m_geofence;
    }
    /// Service jobs of this page still running.
    bool busy() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    /// A service call in a job of this page (on the spot without a runner); `done` and `failed` run on the UI
    /// thread unless the page is closing. Several calls of one kind may run at once: each gets its own key.
    template <typename Call, typename Done>
    void run_job(const QString& kind,
                 Call call,
                 Done done,
                 std::function<void(const application::ErrorInfo&)> failed = {});

    void build_page();
    QWidget* build_station_group();
    QWidget* build_mobile_group();
    void load_initial_state();
    void reload_on_show();
    /// Reads what the lent settings group shows from storage: company name and codes, events, methods.
    void load_station_group();
    void apply_company_name(const std::string& stored);
    /// A save of values not yet read from storage would store the page's defaults: refused with a warning.
    bool refuse_save_before_load(bool loaded, const QString& title);
    void refresh_group_save_buttons();
    void update_kiosk_button(KioskWorkerSupervisor::State state);
    void refresh_client_code();
    std::optional<int> current_camera_index() const;
    bool offline_qr_enabled() const;
    bool online_qr_enabled() const;

    void show_failure(const QString& title, const application::ErrorInfo& error);

    /// A copy: the struct only holds references, and the caller's may be a temporary.
    application::Services m_services;
    std::int64_t m_user_id;
    KioskTabOptions m_options;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    std::uint64_t m_generation = 0;
    bool m_closing = false;
    bool m_loaded = false;
    /// The phone methods are read: until then the boxes are unticked and a launch would be refused.
    bool m_methods_known = false;
    /// The company name and the phone event types are read; until then their fields hold defaults.
    bool m_company_known = false;
    bool m_events_known = false;
    /// The settings group is lent to the settings centre.
    bool m_lent = false;
    int m_running_jobs = 0;

    KioskWorkerSupervisor* m_supervisor = nullptr;
    QTimer* m_camera_timer = nullptr;

    QScrollArea* m_scroll = nullptr;
    GeofenceEditor* m_geofence = nullptr;
    QPushButton* m_kiosk_button = nullptr;
    QWidget* m_holder = nullptr;
    QGroupBox* m_advanced = nullptr;
    QLineEdit* m_company_edit = nullptr;
    QLineEdit* m_branch_edit = nullptr;
    QLineEdit* m_station_edit = nullptr;
    QComboBox* m_camera_combo = nullptr;
    QPushButton* m_save_name_button = nullptr;
    QPushButton* m_save_events_button = nullptr;
    QPushButton* m_save_methods_button = nullptr;

    QLineEdit* m_mobile_code_edit = nullptr;
    QLabel* m_mobile_code_status = nullptr;
    QLineEdit* m_client_code_edit = nullptr;
    std::vector<QCheckBox*> m_event_boxes;
    std::vector<QCheckBox*> m_method_boxes;
    QRadioButton* m_cloud_off = nullptr;
    QRadioButton* m_cloud_on = nullptr;
    std::optional<QString> m_installation_id;
};

template <typename Call, typename Done>
void KioskTab::run_job(const QString& kind,
                       Call call,
                       Done done,
                       std::function<void(const application::ErrorInfo&)> failed)
{
    if (!failed) {
        failed = [this](const application::ErrorInfo& error) { show_failure(QStringLiteral("Error"), error); };
    }
    run_kiosk_job(
        *m_jobs, m_closing, m_running_jobs, m_generation, kind, std::move(call), std::move(done), std::move(failed));
}

} // namespace velmora::ui
