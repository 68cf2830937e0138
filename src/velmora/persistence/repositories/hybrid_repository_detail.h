#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/json.h"

// Helpers shared by the two source files of the hybrid repository.
namespace velmora::persistence::hybrid_detail {

/// The text form of a JSON value: a string's own content, anything else its compact JSON.
std::string text_of(const domain::Json& value);

/// The member of an object, or null when the value is no object or lacks the member (or holds null).
const domain::Json* member_of(const domain::Json& object, std::string_view key);

/// The member's text; throws domain::ValueError naming `what` and the member when it is missing or null.
std::string required_text(const domain::Json& object, std::string_view key, std::string_view what);

/// The truth value of a JSON value the way a loosely typed peer means it: null, false, 0, "" and empty
/// containers are false.
bool truth_of(const domain::Json& value);

} // namespace velmora::persistence::hybrid_detail
