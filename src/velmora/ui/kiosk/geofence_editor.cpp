// The geofence editor's jobs and form: one branch's geofence loaded into it, a new one started, and the save with
// its check for a repeated title.
#include "velmora/ui/kiosk/geofence_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>

#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/geocoding_search.h"
#include "velmora/ui/kiosk/geofence_catalog_model.h"
#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {
namespace {

QStringList branch_ids(const std::vector<application::BranchGeofence>& geofences)
{
    QStringList ids;
    for (const auto& geofence : geofences) {
        ids.append(QString::fromStdString(geofence.branch_id));
    }
    return ids;
}

struct FormLoad
{
    std::optional<application::BranchGeofence> geofence;
    std::vector<application::BranchGeofence> geofences;
};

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
    if (m_options.task_runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*m_options.task_runner, QStringLiteral("kiosk-geofence"));
    }
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);
    m_geocoding = new GeocodingSearchService(geocoding, m_options.task_runner, this);
    connect(m_geocoding, &GeocodingSearchService::results_ready, this, &GeofenceEditor::show_geocoding_results);
    connect(m_geocoding, &GeocodingSearchService::failed, this, &GeofenceEditor::show_geocoding_error);
    connect(m_geocoding, &GeocodingSearchService::reverse_ready, this, &GeofenceEditor::show_reverse_geocoding_result);
    connect(m_geocoding, &GeocodingSearchService::reverse_failed, this, &GeofenceEditor::show_reverse_geocoding_error);
    build();
    refresh_preview();
    update_radius_warning();
    update_action_state();
}

GeofenceEditor::~GeofenceEditor()
{
    shutdown();
}

void GeofenceEditor::shutdown()
{
    if (m_closing) {
        return;
    }
    m_closing = true;
    if (m_scope) {
        m_scope->shutdown();
    }
    m_geocoding->shutdown();
    m_map->shutdown();
}

void GeofenceEditor::show_failure(const QString& title, const application::ErrorInfo& error)
{
    m_prompts.critical(this, title, QString::fromStdString(error.message));
}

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
    if (geofences.empty()) {
        m_creating = true;
    }
    apply_initial_map_location(geofences);
    refresh_form();
    apply_catalog(geofences);
    refresh_preview();
    update_radius_warning();
}

void GeofenceEditor::refresh_form()
{
    const QString branch = m_branch;
    if (branch.isEmpty()) {
        if (!m_creating) {
            m_status_label->setText(QStringLiteral("Indique primero la sede"));
        }
        refresh_preview();
        update_action_state();
        return;
    }
    run_job(
        QStringLiteral("geofence-form"),
        [&setup = m_setup, id = branch.toStdString()] {
            FormLoad load;
            load.geofence = setup.get_geofence(id);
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
    if (!geofence) {
        if (geofences.empty()) {
            m_creating = true;
            m_editing_branch.reset();
        }
        if (!m_creating) {
            m_title_edit->setText(branch_id);
        }
        m_status_label->setText(m_creating
                                    ? QStringLiteral("Nueva ubicación: escriba un nombre y seleccione el punto en el "
                                                     "mapa.")
                                    : QStringLiteral("Sin configuracion local para esta sede"));
        apply_initial_map_location(geofences);
        refresh_preview();
        update_action_state();
        return;
    }
    m_creating = false;
    m_editing_branch = QString::fromStdString(geofence->branch_id);
    if (has_meaningful_coordinates(geofence->latitude, geofence->longitude)) {
        m_map->set_view_center(geofence->latitude, geofence->longitude);
    } else {
        m_map->reset_to_default();
    }
    m_latitude_spin->setValue(geofence->latitude);
    m_longitude_spin->setValue(geofence->longitude);
    m_radius_spin->setValue(geofence->radius_meters);
    m_accuracy_spin->setValue(geofence->max_accuracy_meters);
    m_require_box->setChecked(geofence->enabled);
    m_title_edit->setText(geofence_title(*geofence));
    m_address_edit->setText(QString::fromStdString(geofence->address));
    m_address_edit->setCursorPosition(0);
    const QString address = QString::fromStdString(geofence->address);
    if (!address_needs_enrichment(address, m_country_edit->text(), m_city_edit->text())) {
        m_approximate_label->setText(approximate_address(address));
    } else {
        m_reverse_key.reset();
        m_reverse_for_saved = true;
        request_reverse_geocode();
    }
    m_status_label->setText(geofence->enabled ? QStringLiteral("Geocerca activa")
                                              : QStringLiteral("Geocerca guardada pero inactiva"));
    m_initial_map_location_applied = true;
    update_action_state();
    refresh_preview();
}

void GeofenceEditor::start_new_geofence()
{
    m_creating = true;
    m_editing_branch.reset();
    m_catalog_table->clearSelection();
    choose_branch(QString());
    m_title_edit->clear();
    m_address_edit->clear();
    m_city_edit->clear();
    {
        const QSignalBlocker blocker(m_results_combo);
        m_results_combo->clear();
    }
    m_results_combo->setEnabled(false);
    m_latitude_spin->setValue(4.5709);
    m_longitude_spin->setValue(-74.2973);
    m_radius_spin->setValue(120);
    m_accuracy_spin->setValue(50);
    m_require_box->setChecked(true);
    m_status_label->setText(
        QStringLiteral("Nueva ubicación: escriba un nombre único y seleccione el punto en el mapa."));
    m_title_edit->setFocus();
    if (m_page != nullptr) {
        m_page->ensureWidgetVisible(m_title_edit);
    }
    update_action_state();
    refresh_preview();
}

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

void GeofenceEditor::update_radius_warning()
{
    m_radius_warning->setVisible(m_radius_spin->value() < 20);
}

application::BranchGeofence GeofenceEditor::geofence_from_form(const QString& branch_id, const QString& title) const
{
    application::BranchGeofence geofence;
    geofence.branch_id = branch_id.toStdString();
    geofence.title = title.toStdString();
    geofence.address =
        geofence_address_label(m_address_edit->text(), m_city_edit->text(), m_country_edit->text()).toStdString();
    geofence.latitude = m_latitude_spin->value();
    geofence.longitude = m_longitude_spin->value();
    geofence.radius_meters = m_radius_spin->value();
    geofence.max_accuracy_meters = m_accuracy_spin->value();
    geofence.enabled = m_require_box->isChecked();
    return geofence;
}

void GeofenceEditor::save_geofence()
{
    const QString title = collapse_whitespace(m_title_edit->text());
    if (title.size() < 2) {
        m_prompts.warning(this,
                          QStringLiteral("Geocerca"),
                          QStringLiteral("Escriba un nombre claro para esta ubicación antes de guardarla."));
        return;
    }
    const QString typed_branch = m_branch;
    const bool derive_branch = m_creating || typed_branch.isEmpty();
    const application::BranchGeofence draft = geofence_from_form(typed_branch, title);
    run_job(
        QStringLiteral("geofence-save"),
        [&setup = m_setup,
         draft,
         title,
         derive_branch,
         editing = m_editing_branch.value_or(QString()),
         user = m_user_id] {
            const auto geofences = setup.list_geofences();
            for (const auto& other : geofences) {
                const bool same_title = geofence_title(other).trimmed().toCaseFolded() == title.toCaseFolded();
                if (same_title && QString::fromStdString(other.branch_id) != editing) {
                    return SaveOutcome{true, {}, false};
                }
            }
            application::BranchGeofence geofence = draft;
            if (derive_branch) {
                geofence.branch_id = unique_branch_code(title, branch_ids(geofences)).toStdString();
            }
            const auto saved = setup.save_shared_geofence(geofence, user);
            return SaveOutcome{false, QString::fromStdString(saved.geofence.branch_id), saved.shared_with_central};
        },
        [this](const SaveOutcome& outcome) {
            if (outcome.repeated) {
                m_prompts.warning(this,
                                  QStringLiteral("Nombre repetido"),
                                  QStringLiteral("Ya existe una ubicación con ese nombre. Use otro título para no "
                                                 "confundirlas."));
                return;
            }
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

} // namespace velmora::ui
