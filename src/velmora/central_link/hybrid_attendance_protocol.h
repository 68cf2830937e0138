#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

// The protocol helpers that both halves of the mobile marking authority share. The phone's marking words and methods
// are the domain's (attendance_enums.h, mobile_policy.h).
namespace velmora::central_link {

inline constexpr std::string_view kPlatformAndroid = "ANDROID";
inline constexpr std::string_view kPlatformPwa = "PWA";
inline constexpr std::string_view kMethodQrOnline = "QR_ONLINE";
inline constexpr std::string_view kMethodQrOffline = "QR_OFFLINE";
inline constexpr std::string_view kMethodGeofenceOnline = "GEOFENCE_ONLINE";

inline constexpr const char* kProtocolTimeInvalidMessage = "La fecha del protocolo no es valida";
inline constexpr const char* kTimeZoneInvalidMessage = "ATTENDANCE_TIMEZONE no identifica una zona horaria valida";
inline constexpr const char* kDefaultTimeZone = "America/Bogota";

/// An ISO 8601 date and time: "Z" means UTC, an offset is converted, none is UTC already. Naive UTC out.
/// Throws domain::ValueError(kProtocolTimeInvalidMessage).
domain::LocalDateTime read_protocol_time(const domain::Json& value);
/// "YYYY-MM-DDTHH:MM:SS[.ffffff]Z".
std::string write_protocol_time(const domain::LocalDateTime& utc);

/// Naive UTC to the wall time of ATTENDANCE_TIMEZONE (read at every call; unset or blank is America/Bogota).
/// Throws domain::ValueError(kTimeZoneInvalidMessage) for a zone the time-zone database does not know, and
/// domain::ValueError(kProtocolTimeInvalidMessage) when the wall time falls outside years 1 to 9999.
domain::LocalDateTime utc_to_local_zone(const domain::LocalDateTime& utc);

/// An integer, an integral real or a text holding a decimal integer; nothing for anything else.
std::optional<std::int64_t> read_protocol_integer(const domain::Json& value);
/// A number, or a text holding one; nothing for anything else.
std::optional<double> read_protocol_number(const domain::Json& value);

/// The names of `required` that the object lacks (absent or null), sorted, joined by ", "; empty when none lacks.
std::string missing_members(const domain::Json& object, std::span<const char* const> required);

/// The member's text form (a string's content, else its compact JSON); empty text when absent or null.
std::string member_text(const domain::Json& object, std::string_view key);

/// Great-circle distance in metres on a sphere of radius 6371000 m (haversine).
double great_circle_distance_meters(double latitude_a, double longitude_a, double latitude_b, double longitude_b);

} // namespace velmora::central_link
