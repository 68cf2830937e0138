#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

// Reading the members of a JSON document sent by a loosely typed peer (a phone, a station, the central service).
namespace velmora::central_link {

/// The text form of a JSON value: a string's own content, anything else its compact JSON.
std::string text_of(const domain::Json& value);

/// A decimal number written as text ("-74.2973", "+1e3", "inf"), read the same whatever the process locale (a
/// comma is never its decimal point) and never as hexadecimal. A magnitude past the largest double reads as an
/// infinity and one below the smallest as zero, as strtod gives them. Nothing when the whole text is not one number
/// (blanks included: the caller trims).
std::optional<double> decimal_of_text(std::string_view text);

/// The member of an object, or null when the value is no object or lacks the member (or holds null).
const domain::Json* member_of(const domain::Json& object, std::string_view key);

/// The member; throws domain::ValueError("<what> no contiene: <key>") when it is missing or null.
const domain::Json& required_member(const domain::Json& object, std::string_view key, std::string_view what);

/// The member's text; throws domain::ValueError naming `what` and the member when it is missing or null.
std::string required_text(const domain::Json& object, std::string_view key, std::string_view what);

/// Reads a protocol time ("Z", an offset, or none meaning UTC already; a date alone is its midnight) as naive UTC.
/// Throws domain::ValueError on anything else.
domain::LocalDateTime parse_protocol_datetime(const domain::Json& value);

} // namespace velmora::central_link
