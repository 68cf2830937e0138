#include "velmora/application/services/kiosk/kiosk_station_protocol.h"

#include <cstdint>
#include <limits>

#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

constexpr const char* kAnswerRefused = "La respuesta del servicio del kiosco trae ";

// A NUL would cut the text short wherever it is shown or logged as a C string, so the answer is refused whole.
std::string text_member(const domain::Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) {
        return {};
    }
    std::string text = it->get<std::string>();
    if (text.find('\0') != std::string::npos) {
        throw domain::ValueError(std::string(kAnswerRefused) + "un carácter nulo en " + key);
    }
    return text;
}

// Record ids and sequences are whole numbers from 0 up; anything else would wrap or round when read as one.
std::optional<std::int64_t> integer_member(const domain::Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || !(it->is_number() || domain::is_big_integer(*it))) {
        return std::nullopt;
    }
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(it->get<std::uint64_t>());
    }
    if (it->is_number_integer() && !it->is_number_unsigned() && it->get<std::int64_t>() >= 0) {
        return it->get<std::int64_t>();
    }
    throw domain::ValueError(std::string(kAnswerRefused) + "un número no válido en " + key);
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
    // Both are read so that a refused value is refused even where the other one wins.
    const auto notification_sequence = integer_member(map, "notification_sequence");
    const auto sequence = integer_member(map, "sequence");
    marking.sequence = notification_sequence.value_or(sequence.value_or(0));
    marking.event_id = text_member(map, "event_id");
    marking.event_type = text_member(map, "event_type");
    marking.employee_id = integer_member(map, "employee_id");
    marking.employee_name = text_member(map, "employee_name");
    marking.employee_code = text_member(map, "employee_code");
    marking.report_projection = text_member(map, "report_projection");
    return marking;
}

} // namespace velmora::application
