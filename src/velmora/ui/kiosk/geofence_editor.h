#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QGroupBox>
#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/application/services/kiosk/geocoding_service.h"
#include "velmora/application/services/kiosk/kiosk_setup_service.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/kiosk/geofence_preview.h"
#include "velmora/ui/kiosk/kiosk_jobs.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace velmora::ui {

class GeocodingSearchService;
class GeofenceCatalogModel;
class ManagedTaskRunner;
class ManagedTaskScope;
class UiPrompts;

struct GeofenceEditorOptions
{
    /// Without a runner every service call runs on the spot (tests, screenshots).
    ManagedTaskRunner* task_runner = nullptr;
    GeofencePreviewOptions map{};
};

/// The branch geofence editor of the QR station page: the location form, the map with its address search and
/// reverse lookup, the technical details and the catalogue of saved geofences. The branch it edits is the station's
/// branch field, which the page hands in with `set_branch`; the editor reports the branch it picks itself (a save, a
/// row taken from the catalogue, a new geofence) through `branch_chosen`.
class GeofenceEditor : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy)

public:
    GeofenceEditor(application::KioskSetupService& setup,
                   application::GeocodingService& geocoding,
                   std::int64_t user_id,
                   UiPrompts& prompts,
                   GeofenceEditorOptions options = {},
                   QWidget* parent = nullptr);
    ~GeofenceEditor() override;

    /// The scroll area of the page the editor lies in: it cannot scroll sideways, so its width decides whether the
    /// technical details fit beside the map, and it is scrolled to the field a new or selected geofence starts at.
    void attach_to_page(QScrollArea* page);
    /// The station's branch as typed; nothing is loaded until `refresh_form`.
    void set_branch(const QString& branch);
    const QString& branch() const
    {
        return m_branch;
    }

    /// The page's first load: the stored geofences start the catalogue and the map, and the branch's form is read.
    void apply_initial_geofences(const std::vector<application::BranchGeofence>& geofences);
    void refresh_form();
    void refresh_catalog();
    void start_new_geofence();
    void edit_selected_geofence();
    void save_geofence();
    void search_address();
    void show_geocoding_results(const std::vector<application::GeocodedPlace>& places);
    void show_geocoding_error(const QString& message);
    void show_reverse_geocoding_result(const application::ApproximateAddress& address);
    void show_reverse_geocoding_error(const QString& message);
    void select_geocoding_result(int index);
    void select_on_map(double latitude, double longitude);
    /// Stops its jobs, the geocoder and the map; nothing is applied afterwards.
    void shutdown();
    /// Service jobs of the editor still running.
    bool busy() const
    {
        return m_running_jobs > 0;
    }

    // What tests and screenshots look at.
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

Q_SIGNALS:
    /// The editor moved to another branch: a saved geofence's, a catalogue row's, or none for a new one.
    void branch_chosen(const QString& branch);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// A service call in a job of the editor (on the spot without a runner); `done` and `failed` run on the UI
    /// thread unless the editor is closing. Several calls of one kind may run at once: each gets its own key.
    template <typename Call, typename Done>
    void run_job(const QString& kind,
                 Call call,
                 Done done,
                 std::function<void(const application::ErrorInfo&)> failed = {});

    void build();
    QWidget* build_location_panel(QWidget* parent);
    QWidget* build_map_panel(QWidget* parent);
    QWidget* build_technical_column(QWidget* parent);
    void build_catalog(QVBoxLayout* layout);
    void choose_branch(const QString& branch);

    void apply_initial_map_location(const std::vector<application::BranchGeofence>& geofences);
    void apply_form(const QString& branch_id,
                    const std::optional<application::BranchGeofence>& geofence,
                    const std::vector<application::BranchGeofence>& geofences);
    void apply_catalog(const std::vector<application::BranchGeofence>& geofences);
    void refresh_preview();
    void update_radius_warning();
    void update_action_state();
    void place_technical_details();
    void fit_catalog_height();
    void request_reverse_geocode();
    application::BranchGeofence geofence_from_form(const QString& branch_id, const QString& title) const;
    void write_back_address();
    void show_failure(const QString& title, const application::ErrorInfo& error);

    application::KioskSetupService& m_setup;
    std::int64_t m_user_id;
    UiPrompts& m_prompts;
    GeofenceEditorOptions m_options;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    std::uint64_t m_generation = 0;
    int m_running_jobs = 0;
    bool m_closing = false;
    GeocodingSearchService* m_geocoding = nullptr;
    QScrollArea* m_page = nullptr;
    QString m_branch;

    QSplitter* m_splitter = nullptr;
    QWidget* m_location_panel = nullptr;
    QLineEdit* m_title_edit = nullptr;
    QLineEdit* m_country_edit = nullptr;
    QDoubleSpinBox* m_radius_spin = nullptr;
    QLabel* m_radius_warning = nullptr;
    QLineEdit* m_city_edit = nullptr;
    QLineEdit* m_address_edit = nullptr;
    QPushButton* m_search_button = nullptr;
    QBoxLayout* m_address_layout = nullptr;
    QComboBox* m_results_combo = nullptr;
    /// The places of the last search, in the combo's order.
    std::vector<application::GeocodedPlace> m_places;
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
void GeofenceEditor::run_job(const QString& kind,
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
