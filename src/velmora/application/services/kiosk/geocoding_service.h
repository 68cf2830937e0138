#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::application {

/// A place an address search found.
struct GeocodedPlace
{
    std::string label;
    double latitude = 0;
    double longitude = 0;
};

/// The approximate address of a point.
struct ApproximateAddress
{
    std::string label;
    std::string city;
    std::string country;
};

struct GeocodingReply
{
    int status = 0;
    std::string body;
};

/// One GET to the geocoder. Throws domain::ConnectionError when the transfer fails and domain::TimeoutError when
/// it runs past its time-out; any status is a reply. Safe from several threads.
class GeocodingTransport
{
public:
    virtual ~GeocodingTransport() = default;
    virtual GeocodingReply get(const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& headers) = 0;
};

inline constexpr const char* kGeocodingNotHttpsMessage = "El servicio de búsqueda geográfica debe usar HTTPS";
inline constexpr const char* kGeocodingNothingToSearchMessage = "Indique país, ciudad o dirección";
inline constexpr const char* kGeocodingNetworkMessage =
    "No se pudo consultar la dirección. Revise Internet e intente nuevamente.";
inline constexpr const char* kGeocodingUnexpectedMessage = "El buscador devolvió una respuesta inesperada";
inline constexpr const char* kGeocodingNotFoundMessage =
    "No se encontraron lugares. Pruebe agregando ciudad y país, o seleccione el punto directamente en el mapa.";
inline constexpr const char* kReverseNotHttpsMessage = "El servicio de mapa debe usar HTTPS";
inline constexpr const char* kReverseNetworkMessage = "No se pudo obtener la dirección aproximada";
inline constexpr const char* kReverseUnexpectedMessage = "El mapa devolvió una respuesta inesperada";
inline constexpr const char* kReverseNotFoundMessage = "No se encontró una dirección aproximada";

/// Address search (structured query first, then free-form) and reverse lookup against a geocoder answering JSON.
/// Every call blocks on the transport, so the UI runs it in a job. Failures are domain::ValueError carrying the text
/// for the user.
class GeocodingService
{
public:
    /// `endpoint` is the search address (".../search"); `version` goes into the User-Agent.
    GeocodingService(std::shared_ptr<GeocodingTransport> transport, std::string endpoint, std::string version);

    const std::string& endpoint() const
    {
        return m_endpoint;
    }

    /// Blank runs collapsed, ends trimmed, and a single letter joined to the number before it ("45 A #" → "45A #").
    static std::string normalize_address(std::string_view address);
    /// The structured search address; throws domain::ValueError for a non-https endpoint or nothing to search.
    static std::string build_url(std::string_view endpoint,
                                 std::string_view country,
                                 std::string_view city,
                                 std::string_view address);
    static std::string build_freeform_url(std::string_view endpoint,
                                          std::string_view country,
                                          std::string_view city,
                                          std::string_view address);
    /// The endpoint with a final "/search" or "/search/" turned into "/reverse".
    static std::string reverse_endpoint(std::string_view endpoint);
    static std::string build_reverse_url(std::string_view endpoint, double latitude, double longitude);

    /// At most 6 places in the answer's order; the free-form query runs after an empty answer or a network error
    /// of the structured one, never after an answer that is not a list.
    std::vector<GeocodedPlace> search(const std::string& country, const std::string& city, const std::string& address);
    ApproximateAddress reverse(double latitude, double longitude);

private:
    std::vector<std::pair<std::string, std::string>> headers(std::string_view purpose) const;

    std::shared_ptr<GeocodingTransport> m_transport;
    std::string m_endpoint;
    std::string m_version;
};

} // namespace velmora::application
