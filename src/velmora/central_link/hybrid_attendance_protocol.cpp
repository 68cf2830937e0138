#include "velmora/central_link/hybrid_attendance_protocol.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include "velmora/central_link/payload_fields.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::central_link {

namespace {

constexpr double kEarthRadiusMeters = 6371000.0;
constexpr double kInt64Lowest = -9223372036854775808.0; // -2^63
constexpr double kInt64End = 9223372036854775808.0;     // 2^63

double radians(double degrees)
{
    return degrees * M_PI / 180.0;
}

} // namespace

domain::LocalDateTime read_protocol_time(const domain::Json& value)
{
    if (value.is_string()) {
        if (auto parsed = domain::parse_date_time_utc(value.get_ref<const std::string&>())) {
            return *parsed;
        }
    }
    throw domain::ValueError(kProtocolTimeInvalidMessage);
}

std::string write_protocol_time(const domain::LocalDateTime& utc)
{
    return domain::format_iso(utc) + "Z";
}

domain::LocalDateTime utc_to_local_zone(const domain::LocalDateTime& utc)
{
    const char* configured = std::getenv("ATTENDANCE_TIMEZONE");
    std::string name = configured ? domain::trim(configured) : std::string();
    if (name.empty()) {
        name = kDefaultTimeZone;
    }
    // Building a zone reads the system's zone database: each thread keeps the last one it built, by name.
    thread_local std::string zone_name;
    thread_local QTimeZone built;
    if (zone_name != name || !built.isValid()) {
        built = QTimeZone(QByteArray::fromStdString(name));
        zone_name = name;
    }
    const QTimeZone& zone = built;
    if (!zone.isValid()) {
        throw domain::ValueError(kTimeZoneInvalidMessage);
    }
    // The offset is taken at the whole second and added to the naive value, so microseconds stay exact.
    const std::int64_t micros = domain::to_micros(utc);
    const std::int64_t seconds = micros >= 0 ? micros / domain::kMicrosPerSecond
                                             : -((-micros + domain::kMicrosPerSecond - 1) / domain::kMicrosPerSecond);
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    const domain::LocalDateTime local = domain::add_seconds(utc, zone.offsetFromUtc(instant));
    // A time at the calendar's edge can leave it once the offset is applied; such a marking is refused here,
    // before anything is stored, since a stored time outside the calendar cannot be read back.
    if (!domain::in_calendar(local)) {
        throw domain::ValueError(kProtocolTimeInvalidMessage);
    }
    return local;
}

std::optional<std::int64_t> read_protocol_integer(const domain::Json& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // Both bounds are exact doubles; a real outside them has no integer of ours.
        const double number = value.get<double>();
        if (std::isfinite(number) && std::trunc(number) == number && number >= kInt64Lowest && number < kInt64End) {
            return static_cast<std::int64_t>(number);
        }
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string text = domain::trim(value.get_ref<const std::string&>());
        char* end = nullptr;
        errno = 0;
        const long long number = std::strtoll(text.c_str(), &end, 10);
        if (!text.empty() && end == text.c_str() + text.size() && errno == 0) {
            return number;
        }
    }
    return std::nullopt;
}

std::optional<double> read_protocol_number(const domain::Json& value)
{
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        return decimal_of_text(domain::trim(value.get_ref<const std::string&>()));
    }
    return std::nullopt;
}

std::string missing_members(const domain::Json& object, std::span<const char* const> required)
{
    std::vector<std::string> missing;
    for (const char* name : required) {
        if (member_of(object, name) == nullptr) {
            missing.emplace_back(name);
        }
    }
    std::sort(missing.begin(), missing.end());
    std::string joined;
    for (const auto& name : missing) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += name;
    }
    return joined;
}

std::string member_text(const domain::Json& object, std::string_view key)
{
    const domain::Json* value = member_of(object, key);
    return value ? text_of(*value) : std::string();
}

double great_circle_distance_meters(double latitude_a, double longitude_a, double latitude_b, double longitude_b)
{
    const double phi_a = radians(latitude_a);
    const double phi_b = radians(latitude_b);
    const double half_phi = radians(latitude_b - latitude_a) / 2.0;
    const double half_lambda = radians(longitude_b - longitude_a) / 2.0;
    // Rounding can push `a` a hair past 1 for antipodal points; the square root below must stay real.
    const double a = std::clamp(std::sin(half_phi) * std::sin(half_phi) +
                                    std::cos(phi_a) * std::cos(phi_b) * std::sin(half_lambda) * std::sin(half_lambda),
                                0.0,
                                1.0);
    return kEarthRadiusMeters * 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
}

} // namespace velmora::central_link
