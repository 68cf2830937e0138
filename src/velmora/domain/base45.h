#pragma once

#include <string>
#include <string_view>

#include "velmora/domain/bytes.h"

namespace velmora::domain {

/// Base45 of RFC 9285 (the QR alphanumeric alphabet).
std::string base45_encode(const Bytes& data);
/// Throws ValueError on a length that leaves a remainder of 1 by 3, a character outside the alphabet or a group above
/// its limit. An empty text decodes to no bytes.
Bytes base45_decode(std::string_view text);

} // namespace velmora::domain
