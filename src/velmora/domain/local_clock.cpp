/*
 * Reads the system clock once and splits that reading into local calendar fields and microseconds,
 * so both parts belong to the same instant.
 */
#include "velmora/domain/local_clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace velmora::domain {

LocalDateTime system_local_now()
{
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    auto seconds = micros / kMicrosPerSecond;
    auto fraction = micros % kMicrosPerSecond;
    // Division truncates toward zero, so an instant before the epoch leaves a negative remainder:
    // -1 microsecond becomes second -1 with fraction 999999.
    if (fraction < 0) {
        fraction += kMicrosPerSecond;
        --seconds;
    }
    const auto stamp = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&stamp, &local);
    LocalDateTime result;
    result.date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = std::min(local.tm_sec, 59);
    result.microsecond = static_cast<int>(fraction);
    return result;
}

} // namespace velmora::domain
