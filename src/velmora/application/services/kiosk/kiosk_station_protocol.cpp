#include "velmora/application/services/kiosk/kiosk_station_protocol.h"

namespace velmora::application {
namespace {

std::string text_member(const domain::Json& map, const char* key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::int64_t> integer_member(const domain::Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it != map.end() && it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    return std::nullopt;
}

} // namespace

StationChallenge station_challenge_from_map(const domain::Json& map)
{
    return {map.is_object() ? text_member(map, "challenge_id") : std::string(), domain::dump_compact_ascii(map)};
}

StationMarking station_marking_from_map(const domain::Json& map)
{
    StationMarking marking;
    if (!map.is_object()) {
        return marking;
    }
    marking.sequence =
        integer_member(map, "notification_sequence").value_or(integer_member(map, "sequence").value_or(0));
    marking.event_id = text_member(map, "event_id");
    marking.event_type = text_member(map, "event_type");
    marking.employee_id = integer_member(map, "employee_id");
    marking.employee_name = text_member(map, "employee_name");
    marking.employee_code = text_member(map, "employee_code");
    marking.report_projection = text_member(map, "report_projection");
    return marking;
}

} // namespace velmora::application
