// The geofence editor's map and address search: the point picked on the map, the geocoder's answers, and the
// reverse lookup whose address is written back alone to a saved geofence.
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "velmora/diagnostics/logging.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/geocoding_search.h"
#include "velmora/ui/kiosk/geofence_editor.h"
#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {
namespace {

// Fills the geofence editor from places found on the map or by the geocoder. A picked point or a
// chosen search result goes through select_on_map, which writes the coordinate spins; the preview
// and the reverse lookup then read those spins, so they are the one source of the current point.
// Lookup answers come back later through the show_ methods, which fill the address fields.
// m_reverse_for_saved carries the intent between request and answer: only while it is set may an
// answer be written to the stored geofence.
constexpr std::string_view kLogger = "velmora.kiosk_tab";

} // namespace

void GeofenceEditor::apply_initial_map_location(const std::vector<application::BranchGeofence>& geofences)
{
    // The starting view is chosen once, so later catalog refreshes don't move a map the user has
    // already panned. Falling back to the default view counts as that one time too.
    if (m_initial_map_location_applied) {
        return;
    }
    const application::BranchGeofence* newest = nullptr;
    for (const auto& geofence : geofences) {
        // The strict comparison keeps the first of two geofences with the same updated_at, and
        // entries without usable coordinates never compete, however new they are.
        if (has_meaningful_coordinates(geofence.latitude, geofence.longitude) &&
            (newest == nullptr || geofence.updated_at > newest->updated_at)) {
            newest = &geofence;
        }
    }
    if (newest != nullptr) {
        m_map->set_view_center(newest->latitude, newest->longitude);
    } else {
        m_map->reset_to_default();
    }
    m_initial_map_location_applied = true;
}

void GeofenceEditor::request_reverse_geocode()
{
    const double latitude = m_latitude_spin->value();
    const double longitude = m_longitude_spin->value();
    if (!has_meaningful_coordinates(latitude, longitude)) {
        m_approximate_label->setText(approximate_address(QStringLiteral("seleccione un punto válido")));
        return;
    }
    // Rounding to five decimals, about a metre of latitude, makes tiny moves share one lookup:
    // 4.570901 and 4.570903 both become 4.5709, while 4.570906 becomes 4.57091 and asks again.
    const std::pair<double, double> key{std::round(latitude * 1e5) / 1e5, std::round(longitude * 1e5) / 1e5};
    if (m_reverse_key == key) {
        return;
    }
    // Stored before the request goes out, so a repeated call for the same point returns above
    // while the answer is still pending.
    m_reverse_key = key;
    m_approximate_label->setText(QStringLiteral("Buscando dirección aproximada…"));
    m_geocoding->reverse(latitude, longitude);
}

void GeofenceEditor::select_on_map(double latitude, double longitude)
{
    // A new point is not saved yet, so an answer still on its way for the stored geofence must no
    // longer trigger a write-back.
    m_reverse_for_saved = false;
    m_latitude_spin->setValue(latitude);
    m_longitude_spin->setValue(longitude);
    m_status_label->setText(QStringLiteral("Ubicación seleccionada. Guárdela para aplicarla a esta sede."));
    refresh_preview();
    request_reverse_geocode();
}

void GeofenceEditor::search_address()
{
    // The button stays off until show_geocoding_results or show_geocoding_error restores it, which
    // keeps a second search from starting through it meanwhile.
    m_search_button->setEnabled(false);
    m_search_button->setText(QStringLiteral("Buscando…"));
    m_geocoding->search(m_country_edit->text(), m_city_edit->text(), m_address_edit->text());
}

void GeofenceEditor::show_geocoding_results(const std::vector<application::GeocodedPlace>& places)
{
    m_search_button->setText(QStringLiteral("Buscar en el mapa"));
    m_search_button->setEnabled(true);
    m_places = places;
    {
        // Clearing and refilling the combo would emit index changes; they are blocked, and the
        // first result is selected explicitly below.
        const QSignalBlocker blocker(m_results_combo);
        m_results_combo->clear();
        for (const auto& place : m_places) {
            const QString label = QString::fromStdString(place.label);
            // A place without a label still gets an entry, because the combo index is used
            // directly as the index into m_places.
            m_results_combo->addItem(label.isEmpty() ? QStringLiteral("Resultado") : label);
        }
        m_results_combo->setEnabled(!m_places.empty());
        m_results_combo->setCurrentIndex(m_places.empty() ? -1 : 0);
    }
    if (!m_places.empty()) {
        select_geocoding_result(0);
    }
}

void GeofenceEditor::show_geocoding_error(const QString& message)
{
    m_search_button->setText(QStringLiteral("Buscar en el mapa"));
    m_search_button->setEnabled(true);
    m_prompts.warning(this, QStringLiteral("Búsqueda de ubicación"), message);
}

void GeofenceEditor::select_geocoding_result(int index)
{
    // Negative indexes, such as the -1 of a combo with no selection, are rejected before the cast
    // to an unsigned type could turn them into huge values.
    if (index < 0 || static_cast<std::size_t>(index) >= m_places.size()) {
        return;
    }
    const application::GeocodedPlace place = m_places[static_cast<std::size_t>(index)];
    const QString label = collapse_whitespace(QString::fromStdString(place.label));
    if (!label.isEmpty()) {
        m_address_edit->setText(label);
        m_approximate_label->setText(approximate_address(label));
    }
    // select_on_map does not move the view, so the map is centred here first.
    m_map->set_view_center(place.latitude, place.longitude);
    select_on_map(place.latitude, place.longitude);
}

void GeofenceEditor::show_reverse_geocoding_result(const application::ApproximateAddress& address)
{
    const QString label = collapse_whitespace(QString::fromStdString(address.label));
    if (label.isEmpty()) {
        return;
    }
    m_approximate_label->setText(approximate_address(label));
    // Tested before the city and country edits change below, so the decision rests on what the
    // form held when the answer came.
    if (address_needs_enrichment(m_address_edit->text(), m_country_edit->text(), m_city_edit->text())) {
        m_address_edit->setText(label);
    }
    const QString city = QString::fromStdString(address.city);
    // The city is only filled in when blank, whereas a non-empty country from the answer replaces
    // the one in the form.
    if (m_city_edit->text().trimmed().isEmpty() && !city.isEmpty()) {
        m_city_edit->setText(city);
    }
    const QString country = QString::fromStdString(address.country);
    if (!country.isEmpty()) {
        m_country_edit->setText(country);
    }
    // Runs after the edits are filled, because write_back_address builds the address from them. A
    // geofence still being created has no stored record to update.
    if (m_reverse_for_saved && m_editing_branch && !m_creating) {
        write_back_address();
    }
    m_reverse_for_saved = false;
}

// Requires m_editing_branch to be set. The address, branch and user are captured as values when
// the job is made, so later typing can't change what is saved; setup is captured by reference and
// must outlive the job. A failure is logged without a dialog, since the user did not ask for this
// save.
void GeofenceEditor::write_back_address()
{
    const QString branch = *m_editing_branch;
    // Only the address changes: the stored geofence's other values are read again and kept as they are.
    run_job(
        QStringLiteral("address-write-back"),
        [&setup = m_setup,
         id = branch.toStdString(),
         address = geofence_address_label(m_address_edit->text(), m_city_edit->text(), m_country_edit->text())
                       .toStdString(),
         user = m_user_id] {
            auto stored = setup.get_geofence(id);
            if (stored) {
                stored->address = address;
                (void)setup.save_shared_geofence(*stored, user);
            }
        },
        [this] { refresh_catalog(); },
        [branch](const application::ErrorInfo& error) {
            diagnostics::log_warning(kLogger,
                                     "GEOFENCE_REVERSE_ADDRESS_SYNC_FAILED branch=" + branch.toStdString() + " " +
                                         error.technical_detail);
        });
}

void GeofenceEditor::show_reverse_geocoding_error(const QString& /*message*/)
{
    // The notice appears only when there is no address to show. The spins are left alone, as a
    // failed lookup says nothing about the point itself.
    if (m_address_edit->text().trimmed().isEmpty()) {
        m_approximate_label->setText(
            QStringLiteral("Dirección aproximada no disponible; las coordenadas siguen siendo válidas"));
    }
    m_reverse_for_saved = false;
}

void GeofenceEditor::refresh_preview()
{
    m_map->set_geofence(
        m_latitude_spin->value(), m_longitude_spin->value(), m_radius_spin->value(), m_require_box->isChecked());
}

} // namespace velmora::ui
