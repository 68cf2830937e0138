#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "velmora/application/services/kiosk/kiosk_station_client.h"
#include "velmora/application/services/people/employee_service.h"

namespace velmora::central_link {
class HybridAttendanceService;
}

namespace velmora::application {

/// The station a worker process runs.
struct LocalKioskStation
{
    std::string station_id;
    std::string branch_id;
    /// The signal file replaced after each accepted marking (absolute).
    std::filesystem::path notify_path;
};

/// Seconds a station challenge stays valid.
inline constexpr int kStationChallengeLifetimeSeconds = 30;

/// The station client of the kiosk worker: the local mobile marking authority over the shared database, the
/// employee lookup for the confirmation, and the signal file that tells the desktop of each accepted marking.
class LocalKioskStationClient final : public KioskStationClient
{
public:
    using EmployeeLookup = std::function<std::optional<EmployeeRecord>(std::int64_t employee_id)>;

    /// The service must outlive the client.
    LocalKioskStationClient(central_link::HybridAttendanceService& service,
                            EmployeeLookup lookup,
                            LocalKioskStation station);

    StationChallenge create_challenge() override;
    /// Once the service has stored the marking, nothing undoes the confirmation: a failing employee lookup is
    /// logged and the service's name is kept, and the signal file is replaced either way.
    StationMarking consume_response(const std::string& camera_text) override;
    std::optional<StationMarking> latest_confirmation() override;
    void close() override {}

    const LocalKioskStation& station() const
    {
        return m_station;
    }

private:
    void notify_parent() const;

    central_link::HybridAttendanceService& m_service;
    EmployeeLookup m_lookup;
    LocalKioskStation m_station;
};

/// Replaces the signal file with the current time as nanoseconds since the Unix epoch in ASCII digits, through a
/// temporary sibling renamed over it (its folder created when missing). Throws on failure.
void write_kiosk_signal_file(const std::filesystem::path& path);

} // namespace velmora::application
