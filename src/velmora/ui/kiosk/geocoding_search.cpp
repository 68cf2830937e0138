/*
 * Turns geocoder calls into jobs and their outcomes into signals. search and reverse each number
 * their requests with a counter of their own, and an outcome is emitted only while its number is
 * still the latest of its kind. shutdown raises a flag that stops new requests and silences
 * outcomes still to come, then closes the task scope.
 */
#include "velmora/ui/kiosk/geocoding_search.h"

#include <string>
#include <vector>

#include "velmora/application/services/kiosk/geocoding_service.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"

namespace velmora::ui {
namespace {

// Above the transport's own 20 s limit, so the job never ends before the request it waits for.
constexpr int kGeocodingJobTimeoutMs = 45000;

} // namespace

// m_jobs is built from the scope's raw pointer, so m_scope must stay declared before m_jobs. That
// order also destroys the jobs before the scope. Without a runner the pointer is null.
GeocodingSearchService::GeocodingSearchService(application::GeocodingService& geocoding,
                                               ManagedTaskRunner* runner,
                                               QObject* parent)
    : QObject(parent)
    , m_geocoding(geocoding)
    , m_scope(runner != nullptr ? std::make_unique<ManagedTaskScope>(*runner, QStringLiteral("geocoding"))
                                : nullptr)
    , m_jobs(std::make_unique<ServiceJobs>(m_scope.get(), this))
{}

GeocodingSearchService::~GeocodingSearchService()
{
    shutdown();
}

void GeocodingSearchService::search(const QString& country, const QString& city, const QString& address)
{
    if (m_closing) {
        return;
    }
    // If two searches follow each other, they get numbers 1 and 2. When the outcome of 1 arrives
    // the counter is 2, so both its results and its failure are dropped.
    const quint64 generation = ++m_search_generation;
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("geocoding");
    handlers.timeout_ms = kGeocodingJobTimeoutMs;
    handlers.failed = [this, generation](const application::ErrorInfo& error) {
        if (!m_closing && generation == m_search_generation) {
            Q_EMIT failed(QString::fromStdString(error.message));
        }
    };
    // The work captures the geocoder by reference and the texts as its own strings, not this
    // object. The geocoder must therefore outlive the running jobs.
    m_jobs->run(
        QStringLiteral("geocoding-search-%1").arg(generation),
        [&geocoding = m_geocoding,
         country = country.toStdString(),
         city = city.toStdString(),
         address = address.toStdString()] { return geocoding.search(country, city, address); },
        [this, generation](const std::vector<application::GeocodedPlace>& places) {
            if (m_closing || generation != m_search_generation) {
                return;
            }
            Q_EMIT results_ready(places);
        },
        std::move(handlers));
}

void GeocodingSearchService::reverse(double latitude, double longitude)
{
    if (m_closing) {
        return;
    }
    // Counted apart from searches, so looking up a point does not discard a search still under
    // way.
    const quint64 generation = ++m_reverse_generation;
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("geocoding");
    handlers.timeout_ms = kGeocodingJobTimeoutMs;
    handlers.failed = [this, generation](const application::ErrorInfo& error) {
        if (!m_closing && generation == m_reverse_generation) {
            Q_EMIT reverse_failed(QString::fromStdString(error.message));
        }
    };
    m_jobs->run(
        QStringLiteral("geocoding-reverse-%1").arg(generation),
        [&geocoding = m_geocoding, latitude, longitude] { return geocoding.reverse(latitude, longitude); },
        [this, generation](const application::ApproximateAddress& address) {
            if (m_closing || generation != m_reverse_generation) {
                return;
            }
            Q_EMIT reverse_ready(address);
        },
        std::move(handlers));
}

void GeocodingSearchService::shutdown()
{
    if (m_closing) {
        return;
    }
    // Set before the scope closes, so a handler that runs during the closing already sees it and
    // emits nothing.
    m_closing = true;
    if (m_scope) {
        m_scope->shutdown();
    }
}

} // namespace velmora::ui
