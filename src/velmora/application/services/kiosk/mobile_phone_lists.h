#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::application {

// The phone options are stored as JSON arrays of codes; the page reads and writes them as lists through these.

/// The event types of a stored list: its items as text; CLOCK_IN, CLOCK_OUT, LUNCH_START and LUNCH_END when the
/// text is no JSON array.
std::vector<std::string> decode_mobile_event_types(std::string_view stored);
/// The methods of a stored list, trimmed and upper-cased, only QR_ONLINE, QR_OFFLINE and GEOFENCE_ONLINE, each
/// once; GEOFENCE_ONLINE and QR_OFFLINE when the text is no JSON array.
std::vector<std::string> decode_mobile_methods(std::string_view stored);
/// A JSON array of the codes sorted by character code, without repeats or blanks ("[\"A\",\"B\"]").
std::string sorted_code_array(std::vector<std::string> codes);

} // namespace velmora::application
