/*
 * Checks the two building blocks that decide when a backup may run. The schedule functions form a
 * chain of plain values: stored text becomes a time of day, a raw number becomes a usable
 * interval, and both together with the current time give the latest slot that has come due, which
 * is compared with the last slot done. BackupActivity is the second block: it hands out an object
 * for a running backup or restore and refuses a conflicting request while that object lives.
 */
#include "velmora/application/services/backups/backup_schedule.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "error_text.h"
#include "velmora/application/services/backups/backup_activity.h"
#include "velmora/domain/errors.h"

namespace velmora::test {
namespace {

using domain::LocalDateTime;
using domain::LocalTime;
using domain::make_date_time;

TEST(BackupScheduleTest, IntervalsAreRaisedRoundedUpAndCapped)
{
    // The results are multiples of 30 between 30 and 1440: 45 goes up to 60, 61 up to 90, while
    // 2000 is cut to a full day. Negative and zero input is raised to the minimum and not
    // rejected.
    const std::pair<std::int64_t, int> cases[] = {
        {-5, 30}, {0, 30}, {10, 30}, {30, 30}, {45, 60}, {61, 90}, {1440, 1440}, {2000, 1440}, {5000, 1440}};
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(application::normalize_backup_interval(given), expected);
    }
}

TEST(BackupScheduleTest, ScheduleTimeTextFallsBackTo2300)
{
    // An hour needs two digits, so "07" reads as 07:00 but "7" falls back. Seconds are accepted
    // and dropped.
    const std::pair<const char*, LocalTime> cases[] = {
        {"06:30", {6, 30}}, {"06:30:45", {6, 30}}, {"07", {7, 0}}, {"7", {23, 0}}, {"25:00", {23, 0}}, {"", {23, 0}}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(application::read_backup_schedule_time(text), expected);
    }
}

TEST(BackupScheduleTest, LatestDueSlotRestartsEveryDayAtTheScheduleTime)
{
    struct Case
    {
        const char* name;
        LocalDateTime now;
        LocalTime schedule;
        int interval;
        LocalDateTime slot;
    };
    // With a 23:00 schedule and 360 minutes the slots are 23:00, 05:00, 11:00 and 17:00, so
    // 17:59:59 still belongs to 17:00. Before the first slot of the day the answer lies on the
    // previous date, which may also be in the previous year.
    const Case cases[] = {
        {"daily, just after", make_date_time(2026, 3, 2, 23, 0, 30), {23, 0}, 1440, make_date_time(2026, 3, 2, 23, 0)},
        {"daily, next morning", make_date_time(2026, 3, 3, 14, 0), {23, 0}, 1440, make_date_time(2026, 3, 2, 23, 0)},
        {"daily, a minute early", make_date_time(2026, 3, 3, 22, 59), {23, 0}, 1440, make_date_time(2026, 3, 2, 23, 0)},
        {"six hours, before 05:00", make_date_time(2026, 3, 3, 4, 59), {23, 0}, 360, make_date_time(2026, 3, 2, 23, 0)},
        {"six hours, at 05:00", make_date_time(2026, 3, 3, 5, 0), {23, 0}, 360, make_date_time(2026, 3, 3, 5, 0)},
        {"six hours, afternoon",
         make_date_time(2026, 3, 3, 17, 59, 59),
         {23, 0},
         360,
         make_date_time(2026, 3, 3, 17, 0)},
        {"half hourly", make_date_time(2026, 3, 3, 8, 44), {8, 15}, 30, make_date_time(2026, 3, 3, 8, 15)},
        {"year boundary", make_date_time(2026, 1, 1, 1, 0), {23, 0}, 1440, make_date_time(2025, 12, 31, 23, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(application::latest_due_backup_slot(c.now, c.schedule, c.interval), c.slot);
    }
}

TEST(BackupScheduleTest, LastSlotDonePrefersTheMarkerOverTheOlderDateForm)
{
    const LocalTime schedule{23, 0};
    // The marker wins although the date form is readable too, and its 41 seconds are dropped so
    // that it compares equal to a computed slot.
    EXPECT_EQ(application::last_completed_backup_slot("2026-03-02T23:00:41", "2026-01-01", schedule),
              make_date_time(2026, 3, 2, 23, 0));
    // The older form holds a date alone, so the schedule time completes it: 2026-03-01 becomes
    // 23:00 on that day.
    EXPECT_EQ(application::last_completed_backup_slot("", "2026-03-01", schedule), make_date_time(2026, 3, 1, 23, 0));
    EXPECT_EQ(application::last_completed_backup_slot("garbage", "2026-03-01", schedule),
              make_date_time(2026, 3, 1, 23, 0));
    EXPECT_EQ(application::last_completed_backup_slot("", "", schedule), std::nullopt);
    EXPECT_EQ(application::format_backup_slot(make_date_time(2026, 3, 2, 5, 0, 12)), "2026-03-02T05:00");
}

TEST(BackupActivityTest, RestoreAndBackupExcludeEachOther)
{
    application::BackupActivity activity;
    const auto restore_message = [&] {
        return message_of<domain::ValueError>([&] { (void)activity.begin_restore(); });
    };
    const auto backup_message = [&] {
        return message_of<domain::ValueError>([&] { (void)activity.begin_backup(); });
    };
    {
        // The returned object has to be kept in a variable, because the activity ends when it is
        // destroyed at the closing brace.
        const auto backup = activity.begin_backup();
        EXPECT_EQ(restore_message(), application::kBackupRunningMessage);
    }
    {
        const auto restore = activity.begin_restore();
        EXPECT_EQ(backup_message(), application::kRestoreRunningMessage);
        // A restore also excludes a second restore, with the same text that a backup gets.
        EXPECT_EQ(restore_message(), application::kRestoreRunningMessage);
    }
    // Both ended, so either may start again.
    EXPECT_EQ(restore_message(), "");
    // The successful restore just above dropped its object inside the lambda, so it does not block
    // this backup.
    EXPECT_EQ(backup_message(), "");
}

} // namespace
} // namespace velmora::test
