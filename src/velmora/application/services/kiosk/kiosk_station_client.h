#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::application {

/// A challenge to show as the station's QR code.
struct StationChallenge
{
    std::string challenge_id;
    /// The challenge as compact ASCII JSON, members in the issuing order: the QR code's text.
    std::string qr_text;
};

/// A marking confirmed at a station: the result of a consumed answer or the station's latest confirmation.
struct StationMarking
{
    std::int64_t sequence = 0;
    std::string event_id;
    std::string event_type;
    std::optional<std::int64_t> employee_id;
    std::string employee_name;
    std::string employee_code;
    /// "PROJECTED", "NOT_APPLICABLE" or "FAILED" for a consumed answer; empty for a confirmation.
    std::string report_projection;
};

/// What the station window needs of the system: challenges, the phones' answers and the station's confirmations.
/// Calls may run on worker threads, several at once. Refusals throw with their Spanish message.
class KioskStationClient
{
public:
    virtual ~KioskStationClient() = default;
    virtual StationChallenge create_challenge() = 0;
    /// A complete answer as the camera read it (one QR text or the joined multi-part text).
    virtual StationMarking consume_response(const std::string& camera_text) = 0;
    /// None while the station has no confirmation.
    virtual std::optional<StationMarking> latest_confirmation() = 0;
    virtual void close() = 0;
};

} // namespace velmora::application
