/*
 * Keeps the emergency check-out mark inside the observation text itself, as a line of its own.
 * Reading splits the text into lines, trims them, drops blank ones and turns a tag line into a
 * flag. Building runs the same reading first and then adds the tag at the end, so repeated saves
 * neither lose the text nor pile up tags.
 */
#include "velmora/domain/event_annotations.h"

#include <vector>

#include "velmora/domain/text.h"

namespace velmora::domain {
namespace {

// Every line boundary a text editor or phone may send, not only "\n".
bool is_line_boundary(char32_t code_point)
{
    switch (code_point) {
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\x1c':
    case U'\x1d':
    case U'\x1e':
    case U'\x85':
    case U'\u2028':
    case U'\u2029':
        return true;
    default:
        return false;
    }
}

// The lines are views into the caller's text and must not outlive it. A "\r\n" pair yields an
// extra empty line, which the parser drops; invalid bytes stay part of their line.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t line_start = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const CodePoint point = decode_code_point(text, offset);
        if (point.valid && is_line_boundary(point.value)) {
            lines.push_back(text.substr(line_start, offset - line_start));
            line_start = offset + point.length;
        }
        offset += point.length;
    }
    // The last line has no boundary after it, so it is added here, even when empty.
    lines.push_back(text.substr(line_start));
    return lines;
}

} // namespace

ParsedEventObservation parse_event_observation(const std::optional<std::string>& observation)
{
    ParsedEventObservation parsed;
    if (!observation || observation->empty()) {
        return parsed;
    }
    std::string joined;
    for (const std::string_view line : split_lines(*observation)) {
        const std::string trimmed = trim(line);
        if (trimmed.empty()) {
            continue;
        }
        if (trimmed == EMERGENCY_CHECKOUT_TAG) {
            parsed.emergency_checkout = true;
            continue;
        }
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += trimmed;
    }
    if (!joined.empty()) {
        parsed.observation = std::move(joined);
    }
    return parsed;
}

std::optional<std::string>
build_event_observation(const std::optional<std::string>& observation, EventType event_type, bool emergency_checkout)
{
    // Cleaning removes a tag already present, so changing the event type or clearing the flag also
    // clears the old mark.
    std::optional<std::string> cleaned = parse_event_observation(observation).observation;
    if (event_type != EventType::CHECK_OUT || !emergency_checkout) {
        return cleaned;
    }
    if (!cleaned) {
        return std::string(EMERGENCY_CHECKOUT_TAG);
    }
    return *cleaned + "\n" + std::string(EMERGENCY_CHECKOUT_TAG);
}

bool is_emergency_checkout_observation(const std::optional<std::string>& observation)
{
    return parse_event_observation(observation).emergency_checkout;
}

} // namespace velmora::domain
