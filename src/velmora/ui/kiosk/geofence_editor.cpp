// The geofence editor: its parts put together, one branch's geofence loaded into the form, a new one started, a
// catalogue row taken, and the save with its check for a repeated title.
#include "velmora/ui/kiosk/geofence_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "velmora/diagnostics/logging.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/geofence_address_search.h"
#include "velmora/ui/kiosk/geofence_catalog.h"
#include "velmora/ui/kiosk/geofence_form.h"
#include "velmora/ui/kiosk/geofence_map_panel.h"
#include "velmora/ui/kiosk/geofence_panels.h"
#include "velmora/ui/kiosk/kiosk_form.h"
#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {
namespace {

constexpr std::string_view kLogger = "velmora.kiosk_tab";

QStringList branch_ids(const std::vector<application::BranchGeofence>& geofences)
{
    QStringList ids;
    for (const auto& geofence : geofences) {
        ids.append(QString::fromStdString(geofence.branch_id));
    }
    return ids;
}

// What the form's job brings back: the branch's geofence or, when none is stored, the whole list,
// from which `apply_form` tells an empty store from a branch that merely lacks a geofence.
struct FormLoad
{
    std::optional<application::BranchGeofence> geofence;
    std::vector<application::BranchGeofence> geofences;
};

// The result of the save job. With `repeated` set nothing was stored, and the other two fields
// carry no information.
struct SaveOutcome
{
    bool repeated = false;
    QString branch_id;
    bool shared_with_central = false;
};

} // namespace

GeofenceEditor::GeofenceEditor(application::KioskSetupService& setup,
                               application::GeocodingService& geocoding,
                               std::int64_t user_id,
                               UiPrompts& prompts,
                               GeofenceEditorOptions options,
                               QWidget* parent)
    : QGroupBox(QStringLiteral("Ubicacion valida para marcacion online"), parent)
    , m_setup(setup)
    , m_user_id(user_id)
    , m_prompts(prompts)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("geofenceEditorGroup"));
    // Without a runner there is no scope, and `ServiceJobs` gets a null pointer.
    if (m_options.task_runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*m_options.task_runner, QStringLiteral("kiosk-geofence"));
    }
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);
    build();
    // Has to follow `build`, which creates the form and the map panel handed over here. The
    // callback lets the search store an address it has completed for the geofence being edited.
    m_search = new GeofenceAddressSearch(
        geocoding, m_options.task_runner, *m_form, *m_map_panel, m_prompts, this, [this] { write_back_address(); });
    m_map_panel->refresh_preview();
    m_form->update_radius_warning();
    update_action_state();
}

void GeofenceEditor::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(kiosk_wrapped_label(
        QStringLiteral("Las ubicaciones se sincronizan con la Central. Seleccione una fila para editarla."), this));

    m_panels = new GeofencePanels(this);
    QSplitter* splitter = m_panels->splitter();
    m_form = new GeofenceForm(this);
    QWidget* location = m_form->build_location_panel(splitter);
    GeofencePreviewOptions map_options = m_options.map;
    if (map_options.task_runner == nullptr) {
        // The map decodes its tiles in the editor's runner.
        map_options.task_runner = m_options.task_runner;
    }
    m_map_panel = new GeofenceMapPanel(splitter, *m_form, std::move(map_options));
    QWidget* technical = m_form->build_technical_column(splitter);
    m_panels->add_panels(location, m_map_panel->panel(), technical, m_form->technical_panel());
    layout->addWidget(splitter);

    connect(m_form->search_button(), &QPushButton::clicked, this, [this] { search_address(); });
    // Qt also reports -1 here when the combo is emptied or loses its current entry, so the index
    // is not bound to be a valid row.
    connect(m_form->results_combo(), &QComboBox::currentIndexChanged, this, [this](int index) {
        select_geocoding_result(index);
    });
    connect(m_map_panel->map(), &GeofencePreview::location_selected, this, &GeofenceEditor::select_on_map);
    for (QDoubleSpinBox* box : {m_form->latitude_spin(), m_form->longitude_spin(), m_form->radius_spin()}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { m_map_panel->refresh_preview(); });
    }
    connect(m_form->radius_spin(), &QDoubleSpinBox::valueChanged, this, [this] { m_form->update_radius_warning(); });
    connect(m_form->require_geofence_box(), &QCheckBox::toggled, this, [this] { m_map_panel->refresh_preview(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_new_button = new QPushButton(QStringLiteral("Nueva ubicación"), this);
    m_save_button = new QPushButton(QStringLiteral("Guardar geocerca editada"), this);
    connect(m_new_button, &QPushButton::clicked, this, [this] { start_new_geofence(); });
    connect(m_save_button, &QPushButton::clicked, this, [this] { save_geofence(); });
    buttons->addWidget(m_new_button);
    buttons->addWidget(m_save_button);
    layout->addLayout(buttons);

    // Created last, so the catalogue lands under the panels and the buttons in the shared layout.
    m_catalog = new GeofenceCatalog(this, *layout, [this] { edit_selected_geofence(); });
}

void GeofenceEditor::attach_to_page(QScrollArea* page)
{
    m_panels->attach_to_page(page);
}

GeofencePreview* GeofenceEditor::map() const
{
    return m_map_panel->map();
}

GeofenceEditor::~GeofenceEditor()
{
    shutdown();
}

void GeofenceEditor::shutdown()
{
    // The destructor calls this too, so after an explicit shutdown the second pass has to do
    // nothing.
    if (m_closing) {
        return;
    }
    // Set before anything is stopped: `run_job` drops the callbacks of a closing editor, so a job
    // that ends during the steps below cannot touch widgets.
    m_closing = true;
    if (m_scope) {
        m_scope->shutdown();
    }
    m_panels->stop();
    m_search->shutdown();
    m_map_panel->shutdown();
}

void GeofenceEditor::show_failure(const QString& title, const application::ErrorInfo& error)
{
    m_prompts.critical(this, title, QString::fromStdString(error.message));
}

// Takes over the page's text without emitting `branch_chosen`, so the page's own input is not
// echoed back to it. `choose_branch` is the counterpart for moves that start in the editor.
void GeofenceEditor::set_branch(const QString& branch)
{
    m_branch = branch.trimmed();
}

void GeofenceEditor::choose_branch(const QString& branch)
{
    m_branch = branch;
    Q_EMIT branch_chosen(branch);
}

void GeofenceEditor::apply_initial_geofences(const std::vector<application::BranchGeofence>& geofences)
{
    // Set before `refresh_form`, which with an empty branch would otherwise ask for a branch the
    // user has no need to give: the first geofence gets its code from its title.
    if (geofences.empty()) {
        m_creating = true;
    }
    m_map_panel->apply_initial_map_location(geofences);
    refresh_form();
    apply_catalog(geofences);
    m_map_panel->refresh_preview();
    m_form->update_radius_warning();
}

void GeofenceEditor::refresh_form()
{
    const QString branch = m_branch;
    // There is nothing to load without a branch. The form's fields stay as they are; the preview
    // and the buttons are still brought up to date, since callers may just have changed the mode.
    if (branch.isEmpty()) {
        if (!m_creating) {
            m_form->status_label()->setText(QStringLiteral("Indique primero la sede"));
        }
        m_map_panel->refresh_preview();
        update_action_state();
        return;
    }
    // The call captures the service and a copy of the id, nothing of the editor's widgets, because
    // with a runner it may run outside the UI thread.
    run_job(
        QStringLiteral("geofence-form"),
        [&setup = m_setup, id = branch.toStdString()] {
            FormLoad load;
            load.geofence = setup.get_geofence(id);
            // The full list is read just for a branch without a geofence, where it serves to place
            // the map.
            if (!load.geofence) {
                load.geofences = setup.list_geofences();
            }
            return load;
        },
        [this, branch](const FormLoad& load) {
            // A later edit of the branch field asked for another geofence: its own load applies.
            if (m_branch == branch) {
                apply_form(branch, load.geofence, load.geofences);
            }
        });
}

void GeofenceEditor::apply_form(const QString& branch_id,
                                const std::optional<application::BranchGeofence>& geofence,
                                const std::vector<application::BranchGeofence>& geofences)
{
    // No geofence for this branch. With an empty store the editor switches to creating; with
    // others stored it keeps its mode, and outside creation the branch id is offered as the title.
    // The map starts from the geofences that do exist.
    if (!geofence) {
        if (geofences.empty()) {
            m_creating = true;
            m_editing_branch.reset();
        }
        if (!m_creating) {
            m_form->title_edit()->setText(branch_id);
        }
        m_form->status_label()->setText(m_creating
                                            ? QStringLiteral("Nueva ubicación: escriba un nombre y seleccione el "
                                                             "punto en el mapa.")
                                            : QStringLiteral("Sin configuracion local para esta sede"));
        m_map_panel->apply_initial_map_location(geofences);
        m_map_panel->refresh_preview();
        update_action_state();
        return;
    }
    m_creating = false;
    // Must be set, with `m_creating` off, before the address is completed below:
    // `write_back_address` returns at once unless a stored geofence is being edited.
    m_editing_branch = QString::fromStdString(geofence->branch_id);
    m_map_panel->show_stored_point(geofence->latitude, geofence->longitude);
    m_form->show_geofence(*geofence);
    const QString address = QString::fromStdString(geofence->address);
    // An address that needs nothing more is shown as it is. Otherwise the search completes it, and
    // its callback can then save the longer text to the stored geofence.
    if (!address_needs_enrichment(address, m_form->country_edit()->text(), m_form->city_edit()->text())) {
        m_map_panel->show_approximate_address(address);
    } else {
        m_search->complete_stored_address();
    }
    m_form->status_label()->setText(geofence->enabled ? QStringLiteral("Geocerca activa")
                                                      : QStringLiteral("Geocerca guardada pero inactiva"));
    update_action_state();
    m_map_panel->refresh_preview();
}

void GeofenceEditor::start_new_geofence()
{
    // The mode changes before `choose_branch` emits its signal, so a listener that calls back into
    // the editor already finds it creating, with no edited branch left over.
    m_creating = true;
    m_editing_branch.reset();
    m_catalog->clear_selection();
    choose_branch(QString());
    m_form->reset_for_new();
    m_form->title_edit()->setFocus();
    if (m_panels->page() != nullptr) {
        m_panels->page()->ensureWidgetVisible(m_form->title_edit());
    }
    update_action_state();
    m_map_panel->refresh_preview();
}

// Derives both buttons from `m_creating` and `m_editing_branch`, so it has to run after each
// change of either. Creating: saving is on, "new" is off. Editing: both are on. Neither, as before
// the first load: "new" alone is on.
void GeofenceEditor::update_action_state()
{
    if (m_creating) {
        m_new_button->setEnabled(false);
        m_save_button->setText(QStringLiteral("Guardar nueva geocerca"));
        m_save_button->setEnabled(true);
    } else {
        m_new_button->setEnabled(true);
        m_save_button->setText(QStringLiteral("Guardar geocerca editada"));
        m_save_button->setEnabled(m_editing_branch.has_value());
    }
}

void GeofenceEditor::refresh_catalog()
{
    run_job(
        QStringLiteral("geofence-catalog"),
        [&setup = m_setup] { return setup.list_geofences(); },
        [this](const std::vector<application::BranchGeofence>& geofences) { apply_catalog(geofences); });
}

void GeofenceEditor::apply_catalog(const std::vector<application::BranchGeofence>& geofences)
{
    // An empty store leaves nothing to edit, so the editor falls into creating. A list with rows
    // does not change the mode, and a refresh therefore does not interrupt a new geofence being
    // filled in.
    if (geofences.empty()) {
        m_creating = true;
        m_editing_branch.reset();
        update_action_state();
    }
    m_catalog->show_geofences(geofences);
}

void GeofenceEditor::edit_selected_geofence()
{
    // Two cases are kept apart: no current row brings up a prompt, while a row whose branch is
    // empty is ignored silently.
    const std::optional<QString> branch = m_catalog->current_branch();
    if (!branch) {
        m_prompts.information(
            this, QStringLiteral("Ubicaciones"), QStringLiteral("Seleccione primero una ubicación guardada."));
        return;
    }
    if (branch->isEmpty()) {
        return;
    }
    // The branch moves first, because `refresh_form` loads whatever `m_branch` holds.
    choose_branch(*branch);
    m_creating = false;
    m_editing_branch = *branch;
    refresh_form();
    QDoubleSpinBox* latitude = m_form->latitude_spin();
    m_map_panel->map()->set_view_center(latitude->value(), m_form->longitude_spin()->value());
    latitude->setFocus();
    if (m_panels->page() != nullptr) {
        m_panels->page()->ensureWidgetVisible(latitude);
    }
}

void GeofenceEditor::save_geofence()
{
    const QString title = m_form->title();
    if (title.size() < 2) {
        m_prompts.warning(this,
                          QStringLiteral("Geocerca"),
                          QStringLiteral("Escriba un nombre claro para esta ubicación antes de guardarla."));
        return;
    }
    const QString typed_branch = m_branch;
    // A new geofence gets a code made from its title even when the station's branch field is
    // filled. With "NORTE" typed, editing a stored geofence saves under "NORTE", while creating
    // one passes over that text.
    const bool derive_branch = m_creating || typed_branch.isEmpty();
    // The widgets are read here, on the UI thread; the job below works on copies.
    const application::BranchGeofence draft = m_form->geofence_from_form(typed_branch, title);
    run_job(
        QStringLiteral("geofence-save"),
        [&setup = m_setup,
         draft,
         title,
         derive_branch,
         editing = m_editing_branch.value_or(QString()),
         user = m_user_id] {
            const auto geofences = setup.list_geofences();
            // Titles are compared without regard to case, and the stored one is trimmed first: a
            // stored "Bodega Norte " clashes with a typed "bodega norte". The geofence being
            // edited is left out, or saving it under its own title would be refused. For a new one
            // `editing` is empty.
            for (const auto& other : geofences) {
                const bool same_title = geofence_title(other).trimmed().toCaseFolded() == title.toCaseFolded();
                if (same_title && QString::fromStdString(other.branch_id) != editing) {
                    return SaveOutcome{true, {}, false};
                }
            }
            application::BranchGeofence geofence = draft;
            // The code is made against the ids of the list just read for the title check, so both
            // decisions rest on the same state of the store.
            if (derive_branch) {
                geofence.branch_id = unique_branch_code(title, branch_ids(geofences)).toStdString();
            }
            const auto saved = setup.save_shared_geofence(geofence, user);
            return SaveOutcome{false, QString::fromStdString(saved.geofence.branch_id), saved.shared_with_central};
        },
        [this](const SaveOutcome& outcome) {
            // Mode, branch and form stay untouched, so the user can change the title and save
            // again.
            if (outcome.repeated) {
                m_prompts.warning(this,
                                  QStringLiteral("Nombre repetido"),
                                  QStringLiteral("Ya existe una ubicación con ese nombre. Use otro título para no "
                                                 "confundirlas."));
                return;
            }
            // From here the editor edits the geofence it has just stored, under the id the service
            // returned. The form is loaded again from the store, and the catalogue is read anew to
            // show the row.
            choose_branch(outcome.branch_id);
            m_creating = false;
            m_editing_branch = outcome.branch_id;
            refresh_form();
            refresh_catalog();
            m_prompts.information(
                this,
                QStringLiteral("Geocerca"),
                outcome.shared_with_central
                    ? QStringLiteral("La sede fue guardada localmente y compartida con la central.")
                    : QStringLiteral("La sede fue guardada en este equipo. Se compartirá con la Central cuando esta "
                                     "instalación tenga enlace con la Central."));
        },
        [this](const application::ErrorInfo& error) { show_failure(QStringLiteral("Geocerca"), error); });
}

void GeofenceEditor::write_back_address()
{
    // A geofence still being created has no stored record to update; its address goes out with its
    // first save.
    if (!m_editing_branch || m_creating) {
        return;
    }
    const QString branch = *m_editing_branch;
    // Only the address changes: the stored geofence's other values are read again and kept as they are.
    run_job(
        QStringLiteral("address-write-back"),
        [&setup = m_setup,
         id = branch.toStdString(),
         address = m_form->stored_address().toStdString(),
         user = m_user_id] {
            auto stored = setup.get_geofence(id);
            // If the geofence is gone by now, nothing is written, so a late lookup cannot bring it
            // back.
            if (stored) {
                stored->address = address;
                (void)setup.save_shared_geofence(*stored, user);
            }
        },
        [this] { refresh_catalog(); },
        [branch](const application::ErrorInfo& error) {
            // The search, not the save button, started this write, so a failure goes to the log
            // and does not interrupt the user with a prompt.
            diagnostics::log_warning(kLogger,
                                     "GEOFENCE_REVERSE_ADDRESS_SYNC_FAILED branch=" + branch.toStdString() + " " +
                                         error.technical_detail);
        });
}

// The address search's part of the editor's interface.

void GeofenceEditor::search_address()
{
    m_search->search_address();
}

void GeofenceEditor::show_geocoding_results(const std::vector<application::GeocodedPlace>& places)
{
    m_search->show_geocoding_results(places);
}

void GeofenceEditor::show_geocoding_error(const QString& message)
{
    m_search->show_geocoding_error(message);
}

void GeofenceEditor::show_reverse_geocoding_result(const application::ApproximateAddress& address)
{
    m_search->show_reverse_geocoding_result(address);
}

void GeofenceEditor::show_reverse_geocoding_error(const QString& message)
{
    m_search->show_reverse_geocoding_error(message);
}

void GeofenceEditor::select_geocoding_result(int index)
{
    m_search->select_geocoding_result(index);
}

void GeofenceEditor::select_on_map(double latitude, double longitude)
{
    m_search->select_on_map(latitude, longitude);
}

} // namespace velmora::ui
