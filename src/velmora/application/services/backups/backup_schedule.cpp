/*
 * Turns the stored schedule text and interval into concrete backup slots and reads back which slot
 * was last done. The functions keep no state: a caller takes the schedule time, asks for the slot
 * due at a given moment and compares it with the one recovered from the stored marker. Seconds are
 * cleared on both sides, so slots compare by whole minutes.
 */
#include "velmora/application/services/backups/backup_schedule.h"

#include <algorithm>
#include <cstdio>

#include "velmora/application/services/settings/settings_service.h"

namespace velmora::application {

namespace {

domain::LocalDateTime without_seconds(domain::LocalDateTime value)
{
    value.second = 0;
    value.microsecond = 0;
    return value;
}

} // namespace

int normalize_backup_interval(std::int64_t minutes)
{
    const std::int64_t at_least = std::max<std::int64_t>(minutes, kMinBackupIntervalMinutes);
    // Rounded up before the cap, so a huge value cannot overflow.
    const std::int64_t capped = std::min<std::int64_t>(at_least, kMaxBackupIntervalMinutes);
    // The cap is itself a multiple of 30, so rounding up after it cannot pass it: 1440 gives 1469
    // / 30 = 48 steps, 1440 again, while 31 gives 60 / 30 = 2 steps, 60.
    const std::int64_t steps = (capped + kMinBackupIntervalMinutes - 1) / kMinBackupIntervalMinutes;
    return static_cast<int>(steps * kMinBackupIntervalMinutes);
}

domain::LocalTime read_backup_schedule_time(std::string_view text)
{
    const auto time = read_setting_time(text);
    if (!time) {
        return kDefaultBackupScheduleTime;
    }
    return domain::LocalTime{time->hour, time->minute};
}

domain::LocalDateTime
latest_due_backup_slot(const domain::LocalDateTime& now, const domain::LocalTime& schedule_time, int interval_minutes)
{
    const int interval = normalize_backup_interval(interval_minutes);
    domain::LocalDateTime anchor =
        domain::combine(now.date, domain::LocalTime{schedule_time.hour, schedule_time.minute});
    if (now < anchor) {
        anchor = domain::combine(domain::add_days(now.date, -1),
                                 domain::LocalTime{schedule_time.hour, schedule_time.minute});
    }
    // With a 23:00 schedule, a 420-minute interval and now at 08:10, the anchor is yesterday
    // 23:00, 550 minutes have passed and 550 / 420 leaves one whole step, so the slot is 06:00.
    const std::int64_t elapsed_minutes = domain::seconds_between(anchor, now) / 60;
    return without_seconds(domain::add_minutes(anchor, (elapsed_minutes / interval) * interval));
}

std::optional<domain::LocalDateTime>
last_completed_backup_slot(std::string_view marker, std::string_view slot_date, const domain::LocalTime& schedule_time)
{
    if (const auto slot = domain::parse_date_time(marker)) {
        return without_seconds(*slot);
    }
    if (const auto date = domain::parse_date(slot_date)) {
        return domain::combine(*date, domain::LocalTime{schedule_time.hour, schedule_time.minute});
    }
    return std::nullopt;
}

std::string format_backup_slot(const domain::LocalDateTime& slot)
{
    char text[32];
    std::snprintf(text,
                  sizeof text,
                  "%04d-%02d-%02dT%02d:%02d",
                  slot.date.year,
                  slot.date.month,
                  slot.date.day,
                  slot.hour,
                  slot.minute);
    return text;
}

} // namespace velmora::application
