#pragma once

#include <functional>

#include "velmora/domain/date_time.h"

namespace velmora::support {

/// The computer's local wall-clock time with microseconds; a leap second reads as the last regular one.
domain::LocalDateTime system_local_now();

/// Installs the process-wide source of the application's local "now" (the application layer installs its active
/// clock here, so lower layers read the same time); an empty source restores the system clock. Any thread may call.
void set_active_local_now(std::function<domain::LocalDateTime()> source);
/// The installed source's time, else system_local_now().
domain::LocalDateTime active_local_now();

} // namespace velmora::support
