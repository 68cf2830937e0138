#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "velmora/application/services/kiosk/geocoding_service.h"

namespace velmora::ui {

class ManagedTaskRunner;
class ManagedTaskScope;
class ServiceJobs;

/// The geofence editor's address search and reverse lookup: each call runs the geocoder in a job and reports
/// through a signal on the UI thread. Only the latest request of each kind is answered; after `shutdown` nothing is
/// requested or reported.
class GeocodingSearchService : public QObject
{
    Q_OBJECT

public:
    /// Without a runner every call runs on the spot (tests of the tab, screenshots).
    GeocodingSearchService(application::GeocodingService& geocoding,
                           ManagedTaskRunner* runner,
                           QObject* parent = nullptr);
    ~GeocodingSearchService() override;

    void search(const QString& country, const QString& city, const QString& address);
    void reverse(double latitude, double longitude);
    void shutdown();
    bool closing() const
    {
        return m_closing;
    }

Q_SIGNALS:
    void results_ready(const std::vector<velmora::application::GeocodedPlace>& places);
    void failed(const QString& message);
    void reverse_ready(const velmora::application::ApproximateAddress& address);
    void reverse_failed(const QString& message);

private:
    application::GeocodingService& m_geocoding;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    quint64 m_search_generation = 0;
    quint64 m_reverse_generation = 0;
    bool m_closing = false;
};

} // namespace velmora::ui
