#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/application/services.h"
#include "velmora/application/services/kiosk/kiosk_setup_service.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/kiosk/geofence_preview.h"
#include "velmora/ui/kiosk/kiosk_jobs.h"
#include "velmora/ui/kiosk/kiosk_phone_group.h"
#include "velmora/ui/kiosk/kiosk_station_group.h"
#include "velmora/ui/kiosk/kiosk_worker_supervisor.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace velmora::ui {

class GeofenceEditor;
class KioskLauncher;
class KioskPhoneGroup;
class KioskStationGroup;
class ManagedTaskRunner;
class UiPrompts;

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
    /// Run in a job before the cameras are first listed at the page's first show (`KioskCameraSource`); with
    /// `list_cameras` empty, the loading of Qt Multimedia's backends.
    std::function<void()> prepare_cameras;
    GeofencePreviewOptions map;
    std::function<void()> on_attendance_changed;
    std::function<void(const QString&)> on_company_name_changed;
};

/// The QR station page: the launch button of the kiosk worker (`KioskLauncher`), the branch geofence editor (its own
/// widget, editing the branch of the station's field), and the settings group it lends to the settings centre: the
/// station (`KioskStationGroup`) and the phone options (`KioskPhoneGroup`). The page loads them, wires them together
/// and shuts them down.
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

    // Phone options and company identity, in the lent settings group.
    void save_company_name();
    void refresh_mobile_company_code() override;
    void refresh_mobile_event_options();
    void save_mobile_event_options();
    void refresh_mobile_marking_methods();
    void save_mobile_marking_methods();

    // What tests and screenshots look at.
    KioskWorkerSupervisor& supervisor();
    QPushButton* kiosk_button() const;
    QLineEdit* branch_edit() const;
    QLineEdit* station_edit() const;
    QLineEdit* company_edit() const;
    QComboBox* camera_combo() const;
    QGroupBox* advanced_settings_container() const
    {
        return m_advanced;
    }
    GeofenceEditor* geofence_editor() const
    {
        return m_geofence;
    }
    KioskStationGroup* station_group() const
    {
        return m_station;
    }
    /// The phone options: company id, reference code, event types, methods and cloud queue.
    KioskPhoneGroup* phone_group() const
    {
        return m_phone;
    }
    /// Service jobs of this page still running.
    bool busy() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_page();
    QGroupBox* build_settings_group(QWidget* parent);
    void load_initial_state();
    /// Reads what the lent settings group shows from storage: company name and codes, events, methods.
    void load_station_group();

    /// A copy: the struct only holds references, and the caller's may be a temporary.
    application::Services m_services;
    std::int64_t m_user_id;
    KioskTabOptions m_options;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    std::unique_ptr<KioskJobs> m_jobs;
    bool m_loaded = false;
    /// The first load is in flight: it reads everything a refresh would.
    bool m_initial_pending = false;
    bool m_first_show = true;
    /// The settings group is lent to the settings centre.
    bool m_lent = false;

    KioskLauncher* m_launcher = nullptr;
    QScrollArea* m_scroll = nullptr;
    GeofenceEditor* m_geofence = nullptr;
    QWidget* m_holder = nullptr;
    // The settings centre may destroy the lent group with its dialog: the page must not reach it afterwards.
    QPointer<QGroupBox> m_advanced;
    QPointer<KioskStationGroup> m_station;
    QPointer<KioskPhoneGroup> m_phone;
};

} // namespace velmora::ui
