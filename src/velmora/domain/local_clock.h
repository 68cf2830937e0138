#pragma once

#include "velmora/domain/date_time.h"

namespace velmora::domain {

/// The computer's local wall-clock time with microseconds; a leap second reads as the last regular one.
LocalDateTime system_local_now();

} // namespace velmora::domain
