#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "velmora/application/services/kiosk/geocoding_service.h"

class QWidget;

namespace velmora::ui {

class GeocodingSearchService;
class GeofenceForm;
class GeofenceMapPanel;
class ManagedTaskRunner;
class UiPrompts;

/// The geofence editor's address search and reverse lookup: the places found for the typed address, the point
/// picked on the map or among them, and the approximate address of that point, which completes the form's generic
/// address and, for a stored geofence, is written back.
class GeofenceAddressSearch : public QObject
{
    Q_OBJECT

public:
    /// `write_back` is called when the answer of a lookup asked for a stored geofence completed its address; boxes
    /// open over `box_parent`.
    GeofenceAddressSearch(application::GeocodingService& geocoding,
                          ManagedTaskRunner* task_runner,
                          GeofenceForm& form,
                          GeofenceMapPanel& map,
                          UiPrompts& prompts,
                          QWidget* box_parent,
                          std::function<void()> write_back);

    GeocodingSearchService* geocoding() const
    {
        return m_geocoding;
    }

    void search_address();
    void show_geocoding_results(const std::vector<application::GeocodedPlace>& places);
    void show_geocoding_error(const QString& message);
    void select_geocoding_result(int index);
    void show_reverse_geocoding_result(const application::ApproximateAddress& address);
    void show_reverse_geocoding_error(const QString& message);
    /// The point into the form, the circle redrawn and its address looked up; nothing is stored.
    void select_on_map(double latitude, double longitude);
    /// A stored geofence's address says too little: its point is looked up again and the answer written back.
    void complete_stored_address();
    void shutdown();

private:
    void request_reverse_geocode();
    void search_done();

    GeofenceForm& m_form;
    GeofenceMapPanel& m_map;
    UiPrompts& m_prompts;
    QWidget* m_box_parent;
    std::function<void()> m_write_back;
    GeocodingSearchService* m_geocoding = nullptr;
    /// The places of the last search, in the combo's order.
    std::vector<application::GeocodedPlace> m_places;
    std::optional<std::pair<double, double>> m_reverse_key;
    bool m_reverse_for_saved = false;
};

} // namespace velmora::ui
