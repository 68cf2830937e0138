/*
 * Provides the kiosk tab with its setup service and an address lookup over HTTP. Geofences are
 * read from the hybrid attendance service as JSON maps, which are turned into typed records with
 * defaults for missing members; saving one goes through the central link facade, which also tells
 * whether it was shared. Mobile policy goes through the hybrid service's store, and the mobile
 * client code comes from the facade's secret store. The container keeps the services made here,
 * and the setup adapter only refers to the two it works on, so both must exist first.
 */
#include "velmora/bootstrap/kiosk_setup_wiring.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "velmora/application/services/kiosk/kiosk_setup_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/central_link/installation_activation_service.h"
#include "velmora/config/app_settings.h"
#include "velmora/domain/json.h"
#include "velmora/infrastructure/http_client.h"

namespace velmora::bootstrap {
namespace {

// Used when the environment gives no endpoint, or only blanks.
constexpr const char* kDefaultGeocodingEndpoint = "https://nominatim.openstreetmap.org/search";

// A missing member and one of another type both read as empty text, so callers need no checks of
// their own.
std::string text_of(const domain::Json& map, const char* name)
{
    const auto found = map.find(name);
    return found != map.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Whole and fractional numbers are both accepted, but a number written as text is not: "80" in
// quotes gives the fallback.
double number_of(const domain::Json& map, const char* name, double fallback)
{
    const auto found = map.find(name);
    return found != map.end() && found->is_number() ? found->get<double>() : fallback;
}

application::BranchGeofence geofence_of(const domain::Json& map)
{
    application::BranchGeofence geofence;
    geofence.branch_id = text_of(map, "branch_id");
    geofence.title = text_of(map, "title");
    // Falls back to the branch identifier, which is why that is read first; the title stays empty
    // only when both are.
    if (geofence.title.empty()) {
        geofence.title = geofence.branch_id;
    }
    geofence.address = text_of(map, "address");
    geofence.latitude = number_of(map, "latitude", 0);
    geofence.longitude = number_of(map, "longitude", 0);
    // A map with only {"radius_meters": 80} gives a radius of 80 and an accuracy limit of 50;
    // without the radius it would be 120.
    geofence.radius_meters = number_of(map, "radius_meters", 120);
    geofence.max_accuracy_meters = number_of(map, "max_accuracy_meters", 50);
    const auto enabled = map.find("enabled");
    // Only an explicit boolean false disables the geofence; a missing member, null or the text
    // "false" leaves it enabled.
    geofence.enabled = enabled == map.end() || !enabled->is_boolean() || enabled->get<bool>();
    geofence.updated_at = text_of(map, "updated_at");
    return geofence;
}

// Keeps the kiosk tab apart from the central link's types: JSON maps and channel records go in,
// application records and plain optionals come out.
class KioskSetupLink final : public application::KioskSetupService
{
public:
    KioskSetupLink(central_link::HybridAttendanceService& hybrid, central_link::InstallationActivationService& facade)
        : m_hybrid(hybrid)
        , m_facade(facade)
    {}

    std::vector<application::BranchGeofence> list_geofences() const override
    {
        std::vector<application::BranchGeofence> geofences;
        for (const auto& map : m_hybrid.list_geofences()) {
            geofences.push_back(geofence_of(map));
        }
        return geofences;
    }
    std::optional<application::BranchGeofence> get_geofence(const std::string& branch_id) const override
    {
        const auto map = m_hybrid.get_geofence(branch_id);
        return map ? std::optional(geofence_of(*map)) : std::nullopt;
    }
    application::SavedGeofence save_shared_geofence(const application::BranchGeofence& geofence,
                                                    std::int64_t actor_user_id) override
    {
        // Four numbers of the same type follow the branch identifier, so the compiler would accept
        // them in any order. Keep latitude, longitude, radius, accuracy.
        const domain::Json saved = m_facade.save_shared_geofence(geofence.branch_id,
                                                                 geofence.latitude,
                                                                 geofence.longitude,
                                                                 geofence.radius_meters,
                                                                 geofence.max_accuracy_meters,
                                                                 geofence.enabled,
                                                                 actor_user_id,
                                                                 geofence.title,
                                                                 geofence.address);
        const auto shared = saved.find("shared_with_central");
        // The record is built from the facade's answer and not from the argument, so the caller
        // sees the values as saved. The sharing flag is strict the other way from `enabled`:
        // anything but an explicit true counts as not shared.
        return {geofence_of(saved), shared != saved.end() && shared->is_boolean() && shared->get<bool>()};
    }
    std::optional<std::string> installation_id() const override
    {
        const auto summary = m_hybrid.get_installation_summary();
        if (!summary) {
            return std::nullopt;
        }
        const std::string id = text_of(*summary, "installation_id");
        // A summary whose identifier is missing, empty or not text counts as no installation
        // identifier.
        return id.empty() ? std::nullopt : std::optional(id);
    }
    std::optional<std::string> mobile_client_code() const override
    {
        std::optional<central_link::ChannelRecord> record;
        try {
            record = m_facade.secret_store().load();
        } catch (const std::exception&) {
            // A record that cannot be read counts as none: the tab shows the pending state.
            return std::nullopt;
        }
        // There may be no record at all, or a record without a code; both give none.
        if (!record || !record->mobile_client_code) {
            return std::nullopt;
        }
        std::string code = *record->mobile_client_code;
        const auto first = code.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) {
            return std::nullopt;
        }
        // Trims both ends. For "  AB12 \n" the first kept character is at 2 and the last at 5, so
        // 5 - 2 + 1 = 4 characters remain: "AB12". The blank case has already returned, so the
        // backward search finds a character.
        code = code.substr(first, code.find_last_not_of(" \t\r\n") - first + 1);
        return code;
    }
    domain::MobilePolicy read_mobile_policy() override
    {
        return m_hybrid.mobile_policy_store().read();
    }
    void save_mobile_event_types(const domain::MobileEventTypes& event_types, std::int64_t actor_user_id) override
    {
        (void)m_hybrid.mobile_policy_store().save_event_types(event_types, actor_user_id);
    }
    void save_mobile_methods(const domain::MobileMarkingMethods& methods, std::int64_t actor_user_id) override
    {
        (void)m_hybrid.mobile_policy_store().save_methods(methods, actor_user_id);
    }

private:
    // Neither service is owned; both must outlive this adapter.
    central_link::HybridAttendanceService& m_hybrid;
    central_link::InstallationActivationService& m_facade;
};

class HttpGeocodingTransport final : public application::GeocodingTransport
{
public:
    explicit HttpGeocodingTransport(std::shared_ptr<infrastructure::HttpClient> client)
        : m_client(std::move(client))
    {}

    // Passes on the status and body without judging them, so an error status is a normal reply
    // that the caller must check. Failures thrown by the client are not caught here.
    application::GeocodingReply get(const std::string& url,
                                    const std::vector<std::pair<std::string, std::string>>& headers) override
    {
        infrastructure::HttpRequest request;
        request.url = url;
        request.headers = headers;
        request.timeouts = infrastructure::HttpTimeouts{kGeocodingTransferTimeout, kGeocodingTransferTimeout,
                                                        kGeocodingTransferTimeout};
        // Bounds the whole request, where the timeouts above bound its single stages.
        request.deadline = kGeocodingTransferTimeout;
        // 4 MiB, or 4,194,304 bytes.
        request.max_body_bytes = 4U * 1024U * 1024U;
        const infrastructure::HttpResponse response = m_client->send(request);
        return {response.status, response.body};
    }

private:
    // Shared ownership keeps the client alive as long as this transport, although others use it
    // too.
    std::shared_ptr<infrastructure::HttpClient> m_client;
};

} // namespace

std::shared_ptr<application::GeocodingTransport>
make_http_geocoding_transport(std::shared_ptr<infrastructure::HttpClient> client)
{
    return std::make_shared<HttpGeocodingTransport>(std::move(client));
}

void wire_kiosk_setup(AppContainer& container)
{
    // Both services are dereferenced unchecked, so `wire_installation_link` must already have
    // published the facade.
    container.kiosk_setup = &container.keep(std::make_unique<KioskSetupLink>(
        *container.hybrid_attendance_service, *container.installation_activation_service));
    const char* configured = std::getenv("ATTENDANCE_GEOCODING_URL");
    std::string endpoint = configured != nullptr ? configured : "";
    // Unset, empty and blank values all select the default. Any other value is used exactly as
    // given, surrounding blanks included.
    if (endpoint.find_first_not_of(" \t\r\n") == std::string::npos) {
        endpoint = kDefaultGeocodingEndpoint;
    }
    // The geocoder uses the container's central HTTP client instead of opening its own; the
    // transport sets its own limits on each request.
    container.geocoding = &container.keep(std::make_unique<application::GeocodingService>(
        make_http_geocoding_transport(container.central_http_client), endpoint, config::APP_VERSION));
}

} // namespace velmora::bootstrap
