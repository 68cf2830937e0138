#pragma once

namespace velmora::config {

/// The program's version text.
inline constexpr const char* APP_VERSION = "0.2.57";

} // namespace velmora::config
