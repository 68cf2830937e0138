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

class QPushButton;
class QScrollArea;

namespace velmora::ui {

class GeofenceAddressSearch;
class GeofenceCatalog;
class GeofenceForm;
class GeofenceMapPanel;
class GeofencePanels;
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
/// reverse lookup, the technical details and the catalogue of saved geofences, each a part of its own; the editor
/// loads and saves, and keeps whether a new geofence is being created or which stored one is edited. The branch it
/// edits is the station's branch field, which the page hands in with `set_branch`; the editor reports the branch it
/// picks itself (a save, a row taken from the catalogue, a new geofence) through `branch_chosen`.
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

    // Its parts, and what tests and screenshots look at.
    GeofenceForm* form() const
    {
        return m_form;
    }
    GeofenceMapPanel* map_panel() const
    {
        return m_map_panel;
    }
    GeofenceCatalog* catalog() const
    {
        return m_catalog;
    }
    GeofencePreview* map() const;
    QPushButton* new_geofence_button() const
    {
        return m_new_button;
    }
    QPushButton* save_geofence_button() const
    {
        return m_save_button;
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

private:
    /// A service call in a job of the editor (on the spot without a runner); `done` and `failed` run on the UI
    /// thread unless the editor is closing. Several calls of one kind may run at once: each gets its own key.
    template <typename Call, typename Done>
    void
    run_job(const QString& kind, Call call, Done done, std::function<void(const application::ErrorInfo&)> failed = {});

    void build();
    void choose_branch(const QString& branch);
    void apply_form(const QString& branch_id,
                    const std::optional<application::BranchGeofence>& geofence,
                    const std::vector<application::BranchGeofence>& geofences);
    /// The catalogue's rows; with none stored the editor starts a new geofence.
    void apply_catalog(const std::vector<application::BranchGeofence>& geofences);
    void update_action_state();
    /// Saves the address the reverse lookup completed for the stored geofence being edited, and nothing else.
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
    QString m_branch;

    GeofencePanels* m_panels = nullptr;
    GeofenceForm* m_form = nullptr;
    GeofenceMapPanel* m_map_panel = nullptr;
    GeofenceAddressSearch* m_search = nullptr;
    GeofenceCatalog* m_catalog = nullptr;
    QPushButton* m_new_button = nullptr;
    QPushButton* m_save_button = nullptr;

    bool m_creating = false;
    std::optional<QString> m_editing_branch;
};

template <typename Call, typename Done>
void GeofenceEditor::run_job(const QString& kind,
                             Call call,
                             Done done,
                             std::function<void(const application::ErrorInfo&)> failed)
{
    if (!failed) {
        failed = [this](const application::ErrorInfo& error) {
            show_failure(QStringLiteral("Error"), error);
        };
    }
    run_kiosk_job(
        *m_jobs, m_closing, m_running_jobs, m_generation, kind, std::move(call), std::move(done), std::move(failed));
}

} // namespace velmora::ui
