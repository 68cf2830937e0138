// The geofence editor's address search: the point picked on the map, the geocoder's answers, and the reverse lookup
// whose address is written back alone to a saved geofence.
#include "velmora/ui/kiosk/geofence_address_search.h"

#include <cmath>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/geocoding_search.h"
#include "velmora/ui/kiosk/geofence_form.h"
#include "velmora/ui/kiosk/geofence_map_panel.h"
#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {

// Form, map and prompts are held by reference and must outlive this object. The geocoding service
// is its child, and its four signals lead to the show methods below.
GeofenceAddressSearch::GeofenceAddressSearch(application::GeocodingService& geocoding,
                                             ManagedTaskRunner* task_runner,
                                             GeofenceForm& form,
                                             GeofenceMapPanel& map,
                                             UiPrompts& prompts,
                                             QWidget* box_parent,
                                             std::function<void()> write_back)
    : QObject(box_parent)
    , m_form(form)
    , m_map(map)
    , m_prompts(prompts)
    , m_box_parent(box_parent)
    , m_write_back(std::move(write_back))
{
    m_geocoding = new GeocodingSearchService(geocoding, task_runner, this);
    connect(m_geocoding, &GeocodingSearchService::results_ready, this, &GeofenceAddressSearch::show_geocoding_results);
    connect(m_geocoding, &GeocodingSearchService::failed, this, &GeofenceAddressSearch::show_geocoding_error);
    connect(m_geocoding,
            &GeocodingSearchService::reverse_ready,
            this,
            &GeofenceAddressSearch::show_reverse_geocoding_result);
    connect(m_geocoding,
            &GeocodingSearchService::reverse_failed,
            this,
            &GeofenceAddressSearch::show_reverse_geocoding_error);
}

void GeofenceAddressSearch::shutdown()
{
    m_geocoding->shutdown();
}

// Takes the point from the form's spin boxes, so a caller with a new point must put it there
// first.
void GeofenceAddressSearch::request_reverse_geocode()
{
    const double latitude = m_form.latitude_spin()->value();
    const double longitude = m_form.longitude_spin()->value();
    if (!has_meaningful_coordinates(latitude, longitude)) {
        m_map.show_approximate_address(QStringLiteral("seleccione un punto válido"));
        return;
    }
    // Rounding to five decimals, about a metre of latitude, makes nearly equal points count as
    // one. 4.711001 and 4.711004 both give 4.711, so the second is not looked up again, while
    // 4.711006 gives 4.71101 and is. The lookup itself uses the unrounded values.
    const std::pair<double, double> key{std::round(latitude * 1e5) / 1e5, std::round(longitude * 1e5) / 1e5};
    if (m_reverse_key == key) {
        return;
    }
    m_reverse_key = key;
    // Set before the request: without a runner the answer arrives inside reverse(), and this text
    // would then replace it.
    m_map.approximate_address_label()->setText(QStringLiteral("Buscando dirección aproximada…"));
    m_geocoding->reverse(latitude, longitude);
}

void GeofenceAddressSearch::complete_stored_address()
{
    // Forgetting the last key lets the same point be asked again. The flag must be set before the
    // request, since the answer may arrive during the call.
    m_reverse_key.reset();
    m_reverse_for_saved = true;
    request_reverse_geocode();
}

void GeofenceAddressSearch::select_on_map(double latitude, double longitude)
{
    // A newly picked point belongs to the form only. Clearing the flag also keeps the answer of an
    // earlier stored lookup from being written back over it.
    m_reverse_for_saved = false;
    m_form.latitude_spin()->setValue(latitude);
    m_form.longitude_spin()->setValue(longitude);
    m_form.status_label()->setText(QStringLiteral("Ubicación seleccionada. Guárdela para aplicarla a esta sede."));
    m_map.refresh_preview();
    request_reverse_geocode();
}

// The button stays disabled until search_done, which both the results and the error handler call.
// It is disabled before the search starts, because an answer given on the spot would otherwise
// enable it first and leave it disabled.
void GeofenceAddressSearch::search_address()
{
    m_form.search_button()->setEnabled(false);
    m_form.search_button()->setText(QStringLiteral("Buscando…"));
    m_geocoding->search(m_form.country_edit()->text(), m_form.city_edit()->text(), m_form.address_edit()->text());
}

void GeofenceAddressSearch::search_done()
{
    m_form.search_button()->setText(QStringLiteral("Buscar en el mapa"));
    m_form.search_button()->setEnabled(true);
}

void GeofenceAddressSearch::show_geocoding_results(const std::vector<application::GeocodedPlace>& places)
{
    search_done();
    m_places = places;
    QComboBox* results = m_form.results_combo();
    {
        // Clearing and filling the combo changes its current index. With signals blocked,
        // listeners do not react to a half-filled list; the first place is selected explicitly
        // below.
        const QSignalBlocker blocker(results);
        results->clear();
        for (const auto& place : m_places) {
            const QString label = QString::fromStdString(place.label);
            results->addItem(label.isEmpty() ? QStringLiteral("Resultado") : label);
        }
        results->setEnabled(!m_places.empty());
        results->setCurrentIndex(m_places.empty() ? -1 : 0);
    }
    if (!m_places.empty()) {
        select_geocoding_result(0);
    }
}

void GeofenceAddressSearch::show_geocoding_error(const QString& message)
{
    search_done();
    m_prompts.warning(m_box_parent, QStringLiteral("Búsqueda de ubicación"), message);
}

void GeofenceAddressSearch::select_geocoding_result(int index)
{
    // Covers the -1 of a combo without a current entry as well as an index beyond the last
    // search's places.
    if (index < 0 || static_cast<std::size_t>(index) >= m_places.size()) {
        return;
    }
    const application::GeocodedPlace place = m_places[static_cast<std::size_t>(index)];
    const QString label = collapse_whitespace(QString::fromStdString(place.label));
    // The label goes into the form before select_on_map asks for the reverse lookup, so the
    // answer's enrichment check judges this address and not the text typed for the search.
    if (!label.isEmpty()) {
        m_form.address_edit()->setText(label);
        m_map.show_approximate_address(label);
    }
    m_map.map()->set_view_center(place.latitude, place.longitude);
    select_on_map(place.latitude, place.longitude);
}

void GeofenceAddressSearch::show_reverse_geocoding_result(const application::ApproximateAddress& address)
{
    const QString label = collapse_whitespace(QString::fromStdString(address.label));
    if (label.isEmpty()) {
        return;
    }
    m_map.show_approximate_address(label);
    QLineEdit* address_edit = m_form.address_edit();
    QLineEdit* city_edit = m_form.city_edit();
    QLineEdit* country_edit = m_form.country_edit();
    // Each field has its own rule. The address is replaced only when the check finds it wanting,
    // the city is filled only when blank, and the country takes any non-empty answer. With "Cali"
    // in the city field, an answer of "Palmira" leaves it alone. The check comes first, so it sees
    // country and city as they were before the answer.
    if (address_needs_enrichment(address_edit->text(), country_edit->text(), city_edit->text())) {
        address_edit->setText(label);
    }
    const QString city = QString::fromStdString(address.city);
    if (city_edit->text().trimmed().isEmpty() && !city.isEmpty()) {
        city_edit->setText(city);
    }
    const QString country = QString::fromStdString(address.country);
    if (!country.isEmpty()) {
        country_edit->setText(country);
    }
    // Runs after the fields are filled, so the write-back finds the completed form. For a point
    // picked on the map the answer stays in the form.
    if (m_reverse_for_saved) {
        m_write_back();
    }
    m_reverse_for_saved = false;
}

// A failed lookup opens no box, unlike a failed search; the coordinates remain usable. Clearing
// the flag keeps a later answer for another point from being written back.
void GeofenceAddressSearch::show_reverse_geocoding_error(const QString& /*message*/)
{
    if (m_form.address_edit()->text().trimmed().isEmpty()) {
        m_map.approximate_address_label()->setText(
            QStringLiteral("Dirección aproximada no disponible; las coordenadas siguen siendo válidas"));
    }
    m_reverse_for_saved = false;
}

} // namespace velmora::ui
