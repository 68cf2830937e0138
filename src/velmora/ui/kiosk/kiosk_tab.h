#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "velmora/application/errors.h"
#include "velmora/application/services.h"
#include "velmora/application/services/kiosk/kiosk_setup_service.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/kiosk/geofence_preview.h"
#include "velmora/ui/kiosk/kiosk_worker_supervisor.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;

namespace velmora::application {
struct Services;
}

namespace velmora::ui {

class GeocodingSearchService;
class ManagedTaskRunner;
class ManagedTaskScope;
class ServiceJobs;
class UiPrompts;

/// A camera the station may use: its name and the index the worker opens.
/// The saved geofences, known by their branch.
using GeofenceCatalogModel = RecordsTableModel<application::BranchGeofence, QString>;

/// The cells of one saved geofence: title, address, branch, radius and state.
RecordRow geofence_catalog_cells(const application::BranchGeofence& geofence);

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

/// The QR station page: the launch and supervision of the kiosk worker, the branch geofence editor with its map and
/// address search, and the settings group it lends to the settings centre (station, company name, phone options).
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

    // The geofence editor.
    void refresh_geofence_form() override;
    void refresh_geofence_catalog() override;
    void start_new_geofence();
    void edit_selected_geofence();
    void save_geofence();
    void search_geofence_address();
    void show_geocoding_results(const QVariantList& results);
    void show_geocoding_error(const QString& message);
    void show_reverse_geocoding_result(const QVariantMap& result);
    void show_reverse_geocoding_error(const QString& message);
    void select_geocoding_result(int index);
    void select_geofence_on_map(double latitude, double longitude);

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
    QLineEdit* title_edit() const
    {
        return m_title_edit;
    }
    QLineEdit* country_edit() const
    {
        return m_country_edit;
    }
    QLineEdit* city_edit() const
    {
        return m_city_edit;
    }
    QLineEdit* address_edit() const
    {
        return m_address_edit;
    }
    QDoubleSpinBox* radius_spin() const
    {
        return m_radius_spin;
    }
    QDoubleSpinBox* latitude_spin() const
    {
        return m_latitude_spin;
    }
    QDoubleSpinBox* longitude_spin() const
    {
        return m_longitude_spin;
    }
    QDoubleSpinBox* accuracy_spin() const
    {
        return m_accuracy_spin;
    }
    QCheckBox* require_geofence_box() const
    {
        return m_require_box;
    }
    QComboBox* results_combo() const
    {
        return m_results_combo;
    }
    QLabel* status_label() const
    {
        return m_status_label;
    }
    QLabel* approximate_address_label() const
    {
        return m_approximate_label;
    }
    QLabel* radius_warning() const
    {
        return m_radius_warning;
    }
    QPushButton* new_geofence_button() const
    {
        return m_new_button;
    }
    QPushButton* save_geofence_button() const
    {
        return m_save_button;
    }
    QPushButton* search_button() const
    {
        return m_search_button;
    }
    QTableView* catalog_table() const
    {
        return m_catalog_table;
    }
    GeofenceCatalogModel* catalog_model() const
    {
        return m_catalog_model;
    }
    GeofencePreview* map() const
    {
        return m_map;
    }
    GeocodingSearchService* geocoding() const
    {
        return m_geocoding;
    }
    bool creating_new_geofence() const
    {
        return m_creating;
    }
    const std::optional<QString>& editing_branch_id() const
    {
        return m_editing_branch;
    }
    /// Service jobs of this page still running.
    bool busy() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    QWidget* build_geofence_group();
    QWidget* build_mobile_group();
    void configure_form(QFormLayout* form) const;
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

    void apply_initial_map_location(const std::vector<application::BranchGeofence>& geofences);
    void apply_geofence_form(const QString& branch_id,
                             const std::optional<application::BranchGeofence>& geofence,
                             const std::vector<application::BranchGeofence>& geofences);
    void apply_catalog(const std::vector<application::BranchGeofence>& geofences);
    void refresh_geofence_preview();
    void update_radius_warning();
    void place_technical_details();
    void fit_catalog_height();
    void update_geofence_action_state();
    void request_reverse_geocode();
    application::BranchGeofence geofence_from_form(const QString& branch_id, const QString& title) const;
    void write_back_address();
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
    GeocodingSearchService* m_geocoding = nullptr;

    QScrollArea* m_scroll = nullptr;
    QSplitter* m_splitter = nullptr;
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

    QWidget* m_location_panel = nullptr;
    QLineEdit* m_title_edit = nullptr;
    QLineEdit* m_country_edit = nullptr;
    QDoubleSpinBox* m_radius_spin = nullptr;
    QLabel* m_radius_warning = nullptr;
    QLineEdit* m_city_edit = nullptr;
    QLineEdit* m_address_edit = nullptr;
    QPushButton* m_search_button = nullptr;
    QComboBox* m_results_combo = nullptr;
    GeofencePreview* m_map = nullptr;
    QLabel* m_approximate_label = nullptr;
    QToolButton* m_technical_toggle = nullptr;
    /// The toggle with the details: the splitter's third pane, or under it when the page is too narrow.
    QWidget* m_technical_column = nullptr;
    QWidget* m_technical_panel = nullptr;
    QDoubleSpinBox* m_latitude_spin = nullptr;
    QDoubleSpinBox* m_longitude_spin = nullptr;
    QDoubleSpinBox* m_accuracy_spin = nullptr;
    QCheckBox* m_require_box = nullptr;
    QLabel* m_status_label = nullptr;
    QPushButton* m_new_button = nullptr;
    QPushButton* m_save_button = nullptr;
    QBoxLayout* m_address_layout = nullptr;
    QTableView* m_catalog_table = nullptr;
    /// Says what fills the catalogue while it is empty.
    QLabel* m_catalog_empty_note = nullptr;
    GeofenceCatalogModel* m_catalog_model = nullptr;

    bool m_creating = false;
    std::optional<QString> m_editing_branch;
    bool m_initial_map_location_applied = false;
    std::optional<std::pair<double, double>> m_reverse_key;
    bool m_reverse_for_saved = false;
    bool m_technical_placement_queued = false;
};

template <typename Call, typename Done>
void KioskTab::run_job(const QString& kind,
                       Call call,
                       Done done,
                       std::function<void(const application::ErrorInfo&)> failed)
{
    if (m_closing) {
        return;
    }
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("kiosk");
    handlers.failed = [this, failed = std::move(failed)](const application::ErrorInfo& error) {
        if (!m_closing) {
            if (failed) {
                failed(error);
            } else {
                show_failure(QStringLiteral("Error"), error);
            }
        }
    };
    handlers.finished = [this] { --m_running_jobs; };
    ++m_running_jobs;
    const bool started = m_jobs->run(
        QStringLiteral("kiosk-%1-%2").arg(kind).arg(++m_generation),
        std::move(call),
        [this, done = std::move(done)](const auto&... result) mutable {
            if (!m_closing) {
                done(result...);
            }
        },
        std::move(handlers));
    if (!started) {
        --m_running_jobs;
    }
}

} // namespace velmora::ui
