#pragma once

#include <chrono>
#include <memory>

#include "velmora/application/services/kiosk/geocoding_service.h"

namespace velmora::infrastructure {
class HttpClient;
}

namespace velmora::bootstrap {

class AppContainer;

/// The longest a geocoder request may take, start to last byte.
inline constexpr std::chrono::seconds kGeocodingTransferTimeout{20};

/// The geocoder's GET over the HTTP client, ended by `kGeocodingTransferTimeout` however the server stalls.
std::shared_ptr<application::GeocodingTransport>
make_http_geocoding_transport(std::shared_ptr<infrastructure::HttpClient> client);

/// The kiosk tab's services: its setup over the marking authority and the central link facade, and the geocoder
/// at `ATTENDANCE_GEOCODING_URL` (a public open geocoder by default). Needs `wire_installation_link` first.
void wire_kiosk_setup(AppContainer& container);

} // namespace velmora::bootstrap
