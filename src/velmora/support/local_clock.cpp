/*
 * Keeps one process-wide source of local time behind a mutex and falls back to the system clock
 * when none is set. Setter and getter meet in a shared pointer, so a call in progress keeps its
 * source alive after another thread replaces it.
 */
#include "velmora/support/local_clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora::support {

namespace {

// The source is copied out under the lock and called outside it, so a slow or re-entrant source blocks no one.
std::mutex s_source_mutex;
std::shared_ptr<const std::function<domain::LocalDateTime()>> s_source;

} // namespace

domain::LocalDateTime system_local_now()
{
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    auto seconds = micros / domain::kMicrosPerSecond;
    auto fraction = micros % domain::kMicrosPerSecond;
    // Division truncates toward zero, so an instant before 1970 leaves a negative remainder: -1 µs
    // gives seconds 0 and fraction -1, corrected here to -1 and 999999.
    if (fraction < 0) {
        fraction += domain::kMicrosPerSecond;
        --seconds;
    }
    const auto stamp = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&stamp, &local);
    domain::LocalDateTime result;
    result.date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = std::min(local.tm_sec, 59);
    result.microsecond = static_cast<int>(fraction);
    return result;
}

void set_active_local_now(std::function<domain::LocalDateTime()> source)
{
    // An empty function becomes a null pointer, the state that active_local_now reads as "use the
    // system clock"; the allocation happens before the lock is taken.
    auto installed =
        source ? std::make_shared<const std::function<domain::LocalDateTime()>>(std::move(source)) : nullptr;
    std::lock_guard lock(s_source_mutex);
    s_source = std::move(installed);
}

domain::LocalDateTime active_local_now()
{
    std::shared_ptr<const std::function<domain::LocalDateTime()>> source;
    {
        std::lock_guard lock(s_source_mutex);
        source = s_source;
    }
    return source ? (*source)() : system_local_now();
}

} // namespace velmora::support
