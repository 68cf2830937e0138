/*
 * Checks AppClock on top of a real clock that the tests move by hand. In real mode it passes that
 * clock through; in development mode it shows a chosen time that runs on with the real clock or
 * stands still while paused. One test plays tables of steps, and others install the clock as the
 * active one and read it through app_now(), the repositories or the active hook. The active clock
 * is shared by the whole process, so those tests keep the previous one and put it back. The last
 * test reads the system clock itself.
 */
#include "velmora/application/app_clock.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manual_clock.h"
#include "test_database.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/support/clock.h"

namespace velmora::application {
namespace {

using domain::LocalDateTime;
using domain::make_date_time;

// The real clock, moved by hand.
std::shared_ptr<test::ManualClock> make_real_clock()
{
    // Starts at 08:00 on 10 March 2025. The EXPECT_TODAY step relies on that date, which leaves a
    // case less than 16 hours to advance.
    return std::make_shared<test::ManualClock>(make_date_time(2025, 3, 10, 8, 0, 0, 250000));
}

// Steps that change a clock and steps that check it share one list, so a case can look at the time
// between two changes. A new step also needs a branch in the switch below, which has no default.
enum class Step
{
    ADVANCE_REAL_MINUTES,
    DEVELOPMENT_ON,
    DEVELOPMENT_OFF,
    PAUSE,
    RESUME,
    SET_DATETIME,
    EXPECT_NOW,
    EXPECT_REAL_NOW,
    EXPECT_PAUSED,
    EXPECT_RUNNING,
    EXPECT_TODAY,
};

// The minutes matter only when advancing the real clock, and the value only for SET_DATETIME,
// EXPECT_NOW and EXPECT_TODAY, the last of which uses just its date. The tables fill the fields by
// position, so their order must stay.
struct Action
{
    Step step;
    int minutes = 0;
    LocalDateTime value{};
};

TEST(AppClockTest, FollowsItsModesOverTheRealClock)
{
    // Lies weeks before the start of the real clock, so the two times cannot be mistaken for each
    // other.
    const LocalDateTime night = make_date_time(2025, 1, 1, 22, 0);
    const auto plus = [](LocalDateTime value, int minutes) {
        return domain::add_minutes(value, minutes);
    };
    struct Case
    {
        const char* name;
        bool development_at_start;
        std::vector<Action> actions;
    };
    // Pausing twice runs like this: 22:00 is set, one minute passes, and the pause freezes 22:01.
    // The ten real minutes that follow do not count, nor does the second pause. After resuming,
    // one minute gives 22:02, the needless resume changes nothing, and another minute gives 22:03,
    // three minutes after the set time. In the midnight case, 23:59:30 plus one minute is 00:00:30
    // on the next day, so the date turns although the real clock is still in the morning.
    const Case cases[] = {
        {"real mode follows the real clock and ignores the development controls",
         false,
         {{Step::EXPECT_REAL_NOW},
          {Step::SET_DATETIME, 0, night},
          {Step::PAUSE},
          {Step::EXPECT_RUNNING},
          {Step::ADVANCE_REAL_MINUTES, 5},
          {Step::EXPECT_REAL_NOW}}},
        {"starting in development mode does not jump",
         true,
         {{Step::EXPECT_REAL_NOW}, {Step::ADVANCE_REAL_MINUTES, 3}, {Step::EXPECT_REAL_NOW}}},
        {"a set time runs on with the real clock",
         true,
         {{Step::SET_DATETIME, 0, night},
          {Step::EXPECT_NOW, 0, night},
          {Step::ADVANCE_REAL_MINUTES, 1},
          {Step::EXPECT_NOW, 0, plus(night, 1)}}},
        {"a paused clock shows exactly the set value until resumed",
         true,
         {{Step::PAUSE},
          {Step::SET_DATETIME, 0, night},
          {Step::EXPECT_PAUSED},
          {Step::ADVANCE_REAL_MINUTES, 30},
          {Step::EXPECT_NOW, 0, night},
          {Step::RESUME},
          {Step::EXPECT_RUNNING},
          {Step::ADVANCE_REAL_MINUTES, 2},
          {Step::EXPECT_NOW, 0, plus(night, 2)}}},
        {"pausing twice and resuming a running clock change nothing",
         true,
         {{Step::SET_DATETIME, 0, night},
          {Step::ADVANCE_REAL_MINUTES, 1},
          {Step::PAUSE},
          {Step::ADVANCE_REAL_MINUTES, 5},
          {Step::PAUSE},
          {Step::ADVANCE_REAL_MINUTES, 5},
          {Step::EXPECT_NOW, 0, plus(night, 1)},
          {Step::RESUME},
          {Step::ADVANCE_REAL_MINUTES, 1},
          {Step::RESUME},
          {Step::ADVANCE_REAL_MINUTES, 1},
          {Step::EXPECT_NOW, 0, plus(night, 3)}}},
        {"switching off returns to the real time and on again starts from it",
         true,
         {{Step::SET_DATETIME, 0, night},
          {Step::PAUSE},
          {Step::DEVELOPMENT_OFF},
          {Step::EXPECT_REAL_NOW},
          {Step::EXPECT_RUNNING},
          {Step::ADVANCE_REAL_MINUTES, 1},
          {Step::DEVELOPMENT_ON},
          {Step::EXPECT_REAL_NOW},
          {Step::ADVANCE_REAL_MINUTES, 4},
          {Step::EXPECT_REAL_NOW}}},
        {"switching on again while paused resumes from the frozen value",
         true,
         {{Step::SET_DATETIME, 0, night},
          {Step::PAUSE},
          {Step::ADVANCE_REAL_MINUTES, 10},
          {Step::DEVELOPMENT_ON},
          {Step::EXPECT_RUNNING},
          {Step::EXPECT_NOW, 0, night},
          {Step::ADVANCE_REAL_MINUTES, 2},
          {Step::EXPECT_NOW, 0, plus(night, 2)}}},
        {"today turns at midnight of the application time",
         true,
         {{Step::SET_DATETIME, 0, make_date_time(2025, 12, 31, 23, 59, 30)},
          {Step::EXPECT_TODAY, 0, make_date_time(2025, 12, 31)},
          {Step::ADVANCE_REAL_MINUTES, 1},
          {Step::EXPECT_TODAY, 0, make_date_time(2026, 1, 1)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto real = make_real_clock();
        // Shares the manual clock with the loop, so that advancing it below is what moves the
        // application time.
        AppClock clock(c.development_at_start, real);
        EXPECT_EQ(clock.is_development_mode(), c.development_at_start);
        for (std::size_t i = 0; i < c.actions.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Action& action = c.actions[i];
            switch (action.step) {
            case Step::ADVANCE_REAL_MINUTES:
                real->advance(std::chrono::minutes(action.minutes));
                break;
            case Step::DEVELOPMENT_ON:
                clock.set_development_mode(true);
                break;
            case Step::DEVELOPMENT_OFF:
                clock.set_development_mode(false);
                break;
            case Step::PAUSE:
                clock.set_paused(true);
                break;
            case Step::RESUME:
                clock.set_paused(false);
                break;
            case Step::SET_DATETIME:
                clock.set_datetime(action.value);
                break;
            case Step::EXPECT_NOW:
                // Compared as ISO text, which makes a failure readable.
                EXPECT_EQ(domain::format_iso(clock.local_now()), domain::format_iso(action.value));
                break;
            case Step::EXPECT_REAL_NOW:
                // Both sides read the same manual clock, which stands still between the two calls,
                // so exact equality is fair.
                EXPECT_EQ(domain::format_iso(clock.local_now()), domain::format_iso(real->local_now()));
                break;
            case Step::EXPECT_PAUSED:
                EXPECT_TRUE(clock.is_paused());
                break;
            case Step::EXPECT_RUNNING:
                EXPECT_FALSE(clock.is_paused());
                break;
            case Step::EXPECT_TODAY:
                EXPECT_EQ(clock.today(), action.value.date);
                EXPECT_EQ(real->today(), domain::make_date(2025, 3, 10)) << "the real date never moved";
                break;
            }
        }
    }
}

TEST(AppClockTest, ActiveClockServesAppNowAndToday)
{
    // A clock is active even before anything is installed. The check stands ahead of the
    // installation because a failed ASSERT leaves the test at once and would otherwise skip
    // putting the old clock back.
    const auto previous = get_active_clock();
    ASSERT_NE(previous, nullptr);

    const auto real = make_real_clock();
    auto clock = std::make_shared<AppClock>(true, real);
    clock->set_datetime(make_date_time(2024, 2, 29, 23, 30));
    set_active_clock(clock);
    EXPECT_EQ(get_active_clock(), clock);
    EXPECT_EQ(app_now(), make_date_time(2024, 2, 29, 23, 30));
    // 23:30 plus 45 minutes is 00:15 on the next day. As 2024 is a leap year, 29 February is
    // followed by 1 March.
    real->advance(std::chrono::minutes(45));
    EXPECT_EQ(app_today(), domain::make_date(2024, 3, 1));

    set_active_clock(previous);
}

TEST(AppClockTest, RepositoriesWithoutAClockStampTheActiveApplicationTime)
{
    const auto previous = get_active_clock();
    const auto real = make_real_clock();
    auto clock = std::make_shared<AppClock>(true, real);
    clock->set_datetime(make_date_time(2031, 5, 6, 7, 8, 9));
    // Pausing pins the time, so that both writes below carry exactly the same stamp.
    clock->set_paused(true);
    // The repositories below are built without a clock of their own, so the active one has to be
    // in place before they write.
    set_active_clock(clock);

    test::TestDatabase db;
    persistence::EmployeeValues employee;
    employee.employee_id = "E-1";
    employee.full_name = "Reloj";
    employee.document_id = "1";
    const std::int64_t id = persistence::EmployeeRepository(db.session_factory()).create(employee, std::nullopt).id;
    persistence::AttendanceResultRepository results(db.session_factory());
    const auto saved = results.upsert(id, domain::make_date(2031, 5, 6), persistence::AttendanceResultValues{});
    // Forces the status of the same employee and day that upsert has just saved, so there is a row
    // to find. The result is optional and is checked before it is read.
    const auto forced = results.force_status(id, domain::make_date(2031, 5, 6), domain::AttendanceStatus::IN_REVIEW);
    // Put back before the checks, since the ASSERT below can end the test early. The results are
    // already held in local variables.
    set_active_clock(previous);

    EXPECT_EQ(saved.processed_at, make_date_time(2031, 5, 6, 7, 8, 9));
    ASSERT_TRUE(forced.has_value());
    EXPECT_EQ(forced->processed_at, make_date_time(2031, 5, 6, 7, 8, 9));
}

TEST(AppClockTest, AClockTakenFromTheActiveHookFollowsALaterInstallation)
{
    // Services built before the application installs its clock keep the clock they were given.
    const auto previous = get_active_clock();
    // Taken before the new clock is installed. It must therefore look up the active clock on each
    // call; if it held on to the one active at this moment, the readings below would show the old
    // time.
    const auto active = support::active_clock();
    auto clock = std::make_shared<AppClock>(true, make_real_clock());
    clock->set_datetime(make_date_time(2030, 12, 31, 23, 59));
    clock->set_paused(true);
    set_active_clock(clock);
    // Both readings are made while the new clock is active and are compared only after the old one
    // is back.
    const LocalDateTime now = active->local_now();
    const domain::LocalDate today = active->today();
    set_active_clock(previous);

    EXPECT_EQ(now, make_date_time(2030, 12, 31, 23, 59));
    EXPECT_EQ(today, domain::make_date(2030, 12, 31));
}

TEST(AppClockTest, DevelopmentTimeNeverReachesWallAndMonotonicTime)
{
    // Lockout, sessions and tokens read these, so a moved or paused application time must not shift them.
    const auto real = make_real_clock();
    AppClock clock(true, real);
    clock.set_datetime(make_date_time(2031, 5, 6, 7, 8, 9));
    clock.set_paused(true);
    // Moves the real clock while the application time is paused. The local time must stay at the
    // set value, while the wall and monotonic readings must include these ten minutes.
    real->advance(std::chrono::minutes(10));

    EXPECT_EQ(clock.local_now(), make_date_time(2031, 5, 6, 7, 8, 9));
    EXPECT_EQ(clock.wall_now(), real->wall_now());
    EXPECT_EQ(clock.monotonic_now(), real->monotonic_now());
}

TEST(AppClockTest, SystemClockReadsLocalWallTime)
{
    // Read before the tested clock, so that the difference below cannot be negative unless the
    // system time itself is set back.
    const std::time_t before = std::time(nullptr);
    const LocalDateTime now = support::system_local_now();
    std::tm local{};
    ::localtime_r(&before, &local);
    // The struct counts years from 1900 and months from 0, hence the two additions.
    const LocalDateTime expected = make_date_time(
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // The expected time has no fraction: with a start at 12:00:00.7 it is 12:00:00, and the drift
    // is at least 0.7 seconds. The limit of five seconds leaves room for that and for a slow
    // machine, yet a wrong time zone would exceed it.
    const auto drift = domain::micros_between(expected, now);
    EXPECT_GE(drift, 0);
    EXPECT_LT(drift, 5 * domain::kMicrosPerSecond);
}

} // namespace
} // namespace velmora::application
