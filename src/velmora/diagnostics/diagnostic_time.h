#pragma once

#include <chrono>
#include <string>

namespace velmora::diagnostics {

/// "2026-03-10T13:15:02.125000+00:00"; the fraction only when the microseconds are not zero.
std::string utc_iso(std::chrono::system_clock::time_point when);
std::string utc_iso_now();

} // namespace velmora::diagnostics
