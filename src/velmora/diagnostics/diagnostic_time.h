#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace velmora::diagnostics {

/// Wall clock in UTC; injectable so tests control the times written into diagnostics files.
using UtcClock = std::function<std::chrono::system_clock::time_point()>;
/// Monotonic clock for intervals; injectable so tests never wait for real.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

/// "2026-03-10T13:15:02.125000+00:00"; the fraction only when the microseconds are not zero.
std::string utc_iso(std::chrono::system_clock::time_point when);
std::string utc_iso_now();

} // namespace velmora::diagnostics
