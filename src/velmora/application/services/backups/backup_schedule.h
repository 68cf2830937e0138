#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/date_time.h"

namespace velmora::application {

inline constexpr int kMinBackupIntervalMinutes = 30;
inline constexpr int kMaxBackupIntervalMinutes = 1440;
inline constexpr domain::LocalTime kDefaultBackupScheduleTime{23, 0};

/// At least 30, rounded up to the next multiple of 30, at most 1440: 0 gives 30, 45 gives 60, 2000 gives 1440.
int normalize_backup_interval(std::int64_t minutes);

/// "HH:MM", "HH:MM:SS" or a bare "HH"; anything else gives 23:00. Seconds are dropped.
domain::LocalTime read_backup_schedule_time(std::string_view text);

/// The latest slot at or before `now`: slots restart every day at the schedule time and follow each other every
/// `interval_minutes`; before today's schedule time they count from yesterday's. Seconds cleared.
domain::LocalDateTime
latest_due_backup_slot(const domain::LocalDateTime& now, const domain::LocalTime& schedule_time, int interval_minutes);

/// The last slot done: the marker read as an ISO date-time with seconds cleared; when it is empty or unreadable,
/// the older date-only form combined with the schedule time; otherwise none.
std::optional<domain::LocalDateTime>
last_completed_backup_slot(std::string_view marker, std::string_view slot_date, const domain::LocalTime& schedule_time);

/// "YYYY-MM-DDTHH:MM".
std::string format_backup_slot(const domain::LocalDateTime& slot);

} // namespace velmora::application
