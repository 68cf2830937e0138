/*
 * Checks the rules that decide which markings belong to a day: the time windows to search, the
 * selection used when there is no schedule, and the date range and workday helpers around them.
 * The selection is tested twice, first on hand-made timelines and then on random histories
 * compared with a slow, direct walk written in this file. Its entry points take events, rows with
 * a key function, or bare marking keys, and must agree on one ordering, by time and then by id.
 */
#include "velmora/domain/attendance_rules.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The day under test; most times below are given as an offset from it, and so are the dates passed
// to the selection.
const LocalDate kDay = {2025, 3, 10};

// Negative offsets reach earlier days: on(-1, 22, 0) is 22:00 on 9 March. Large ones work too,
// such as 91 for the edge of the search window.
LocalDateTime on(int day_offset, int hour, int minute)
{
    return combine(add_days(kDay, day_offset), LocalTime{hour, minute});
}

constexpr auto CI = EventType::CHECK_IN;
constexpr auto CO = EventType::CHECK_OUT;
constexpr auto BS = EventType::BREAK_START;
constexpr auto BE = EventType::BREAK_END;

TEST(AttendanceRulesTest, DateRangeIsInclusiveAndEmptyWhenReversed)
{
    EXPECT_EQ(daterange(kDay, kDay), (std::vector<LocalDate>{kDay}));
    // 2024 is a leap year, so 29 February has to appear between the ends.
    EXPECT_EQ(daterange(make_date(2024, 2, 28), make_date(2024, 3, 1)),
              (std::vector<LocalDate>{make_date(2024, 2, 28), make_date(2024, 2, 29), make_date(2024, 3, 1)}));
    // A reversed range is an ordinary empty result, not an error.
    EXPECT_TRUE(daterange(kDay, add_days(kDay, -1)).empty());
}

TEST(AttendanceRulesTest, EventWindowsFollowTheSchedule)
{
    // Window ends are inclusive, so a full day closes at its last microsecond and not at the next
    // midnight.
    const EventWindow whole_day{on(0, 0, 0), make_date_time(2025, 3, 10, 23, 59, 59, 999999)};
    struct Case
    {
        const char* name;
        std::optional<ScheduleWindowFields> schedule;
        EventWindow expected;
    };
    // An overnight window opens 4 hours before the start and closes 8 hours after the end: 22:00
    // to 06:00 gives 18:00 to 14:00 the next day, and a 02:00 start reaches back to 22:00 the day
    // before. This needs both the overnight flag and an end earlier than the start; otherwise the
    // plain day is used.
    const Case cases[] = {
        {"no schedule", std::nullopt, whole_day},
        {"overnight 22:00 to 06:00", ScheduleWindowFields{{22, 0}, {6, 0}, true}, {on(0, 18, 0), on(1, 14, 0)}},
        {"overnight shift near midnight", ScheduleWindowFields{{2, 0}, {1, 0}, true}, {on(-1, 22, 0), on(1, 9, 0)}},
        {"22:00 to 06:00 without overnight", ScheduleWindowFields{{22, 0}, {6, 0}, false}, whole_day},
        {"day shift with overnight set", ScheduleWindowFields{{8, 0}, {17, 0}, true}, whole_day},
        {"equal times", ScheduleWindowFields{{22, 0}, {22, 0}, true}, whole_day},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_event_window(kDay, c.schedule), c.expected);
    }
    // The window reaches 90 days back and ends at the midnight 91 days ahead, which is 90 days
    // after the day itself is over.
    EXPECT_EQ(build_schedule_free_window(kDay),
              (EventWindow{at_midnight(make_date(2024, 12, 10)), at_midnight(make_date(2025, 6, 9))}));

    // Near the ends of the calendar the windows stop at its bounds.
    const LocalDateTime first = make_date_time(1, 1, 1);
    const LocalDateTime last = make_date_time(9999, 12, 31, 23, 59, 59, 999999);
    EXPECT_EQ(build_schedule_free_window(make_date(1, 1, 2)), (EventWindow{first, at_midnight(make_date(1, 4, 3))}));
    EXPECT_EQ(build_schedule_free_window(make_date(9999, 12, 30)),
              (EventWindow{at_midnight(make_date(9999, 10, 1)), last}));
    // Four hours before 02:00 on the first day would fall outside the calendar, so only the start
    // is cut; the end keeps its normal 09:00.
    EXPECT_EQ(build_event_window(make_date(1, 1, 1), ScheduleWindowFields{{2, 0}, {1, 0}, true}),
              (EventWindow{first, make_date_time(1, 1, 2, 9)}));
    // Here the shift's end lies on a day that does not exist, so the end is replaced by the last
    // moment and the start stays at 18:00.
    EXPECT_EQ(build_event_window(make_date(9999, 12, 31), ScheduleWindowFields{{22, 0}, {6, 0}, true}),
              (EventWindow{make_date_time(9999, 12, 31, 18), last}));
    EXPECT_EQ(build_event_window(make_date(9999, 12, 31), std::nullopt),
              (EventWindow{at_midnight(make_date(9999, 12, 31)), last}));
}

struct Mark
{
    std::int64_t id;
    LocalDateTime time;
    EventType type;
};

// A shift belongs to the day of its check-in. The day takes its own markings and, if a shift is
// still open at midnight, follows it to its check-out; markings that finish a shift begun earlier
// are left to that earlier day.
TEST(AttendanceRulesTest, ScheduleFreeSelectionLinksShiftsToTheDayTheyStarted)
{
    struct Case
    {
        const char* name;
        std::vector<Mark> marks;
        int day_offset;
        std::vector<std::int64_t> expected_ids;
    };
    // Used for two neighbouring days, to show that the check-out at 06:00 goes to exactly one of
    // them.
    const std::vector<Mark> two_shifts = {{1, on(0, 8, 0), CI},
                                          {2, on(0, 17, 0), CO},
                                          {3, on(0, 22, 0), CI},
                                          {4, on(1, 6, 0), CO},
                                          {5, on(1, 8, 0), CI},
                                          {6, on(1, 12, 0), CO}};
    // Two edges are easy to break. A check-in and a check-out both at 17:00 the day before count
    // as closed, so the next day's 06:00 check-out is kept. And the horizon is inclusive: a break
    // at midnight 91 days ahead is selected, the check-out one minute later is not.
    const Case cases[] = {
        {"no markings", {}, 0, {}},
        {"a night shift started on the day keeps its check-out", two_shifts, 0, {1, 2, 3, 4}},
        {"the next day skips that check-out", two_shifts, 1, {5, 6}},
        {"a shift carried from the day before drops its break and check-out",
         {{1, on(-1, 22, 0), CI},
          {2, on(0, 2, 0), BS},
          {3, on(0, 2, 30), BE},
          {4, on(0, 6, 0), CO},
          {5, on(0, 9, 0), CI},
          {6, on(0, 10, 0), CO}},
         0,
         {5, 6}},
        {"the day before owns the carried shift",
         {{1, on(-1, 22, 0), CI},
          {2, on(0, 2, 0), BS},
          {3, on(0, 2, 30), BE},
          {4, on(0, 6, 0), CO},
          {5, on(0, 9, 0), CI}},
         -1,
         {1, 2, 3, 4}},
        {"a shift closed three days later is selected whole",
         {{1, on(0, 8, 0), CI}, {2, on(1, 3, 0), BS}, {3, on(2, 3, 0), BE}, {4, on(3, 8, 0), CO}, {5, on(3, 9, 0), CI}},
         0,
         {1, 2, 3, 4}},
        {"a check-in of the next day ends the continuation",
         {{1, on(0, 8, 0), CI}, {2, on(1, 7, 0), CI}, {3, on(3, 8, 0), CO}},
         0,
         {1}},
        {"a shift left open the day before hides a later check-in",
         {{1, on(-1, 8, 0), CI}, {2, on(2, 8, 0), CI}, {3, on(2, 16, 0), CO}},
         0,
         {}},
        {"check-out and check-in at the same minute before the day are not open",
         {{1, on(-1, 8, 0), CI}, {2, on(-1, 17, 0), CO}, {3, on(-1, 17, 0), CI}, {4, on(0, 6, 0), CO}},
         0,
         {4}},
        {"a carried shift's check-in on the day restarts the selection",
         {{1, on(-1, 22, 0), CI}, {2, on(0, 8, 0), CI}, {3, on(0, 9, 0), BS}, {4, on(0, 17, 0), CO}},
         0,
         {2, 3, 4}},
        {"a carried shift closed on a later day lets the day's markings count once closed",
         {{1, on(-2, 22, 0), CI}, {2, on(0, 1, 0), BE}, {3, on(0, 5, 0), CO}, {4, on(0, 7, 0), BS}},
         0,
         {4}},
        {"markings of the day with no open shift stop at the next day",
         {{1, on(0, 9, 0), BS}, {2, on(0, 10, 0), CO}, {3, on(1, 1, 0), BE}},
         0,
         {1, 2}},
        {"equal times order by id",
         {{7, on(0, 8, 0), CO}, {3, on(0, 8, 0), CI}, {9, on(0, 20, 0), CI}, {8, on(1, 2, 0), CO}},
         0,
         {3, 7, 9, 8}},
        {"the continuation stops at the horizon",
         {{1, on(0, 8, 0), CI}, {2, on(91, 0, 0), BS}, {3, on(91, 0, 1), CO}},
         0,
         {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EffectiveAttendanceEvent> events;
        for (const auto& m : c.marks) {
            events.push_back({m.id, 1, m.time, m.type, std::nullopt});
        }
        std::vector<std::int64_t> ids;
        // The ids are collected in the order returned, so the comparison checks the ordering as
        // well as the choice.
        for (const auto& event : select_schedule_free_events_for_day(events, add_days(kDay, c.day_offset))) {
            ids.push_back(event.id());
        }
        EXPECT_EQ(ids, c.expected_ids);
    }
}

TEST(AttendanceRulesTest, ScheduleFreeSelectionReadsKindsGivenAsText)
{
    struct RawRow
    {
        std::int64_t id;
        LocalDateTime event_time;
        std::string event_type;
    };
    // Row 1 must be read as a check-in despite its blanks and lower case; it carries a shift into
    // the day, and row 2 closes it and is dropped. Row 3 opens the day's own shift, row 4 has no
    // known kind but is kept as a marking of the day, and row 5 closes the shift after midnight.
    const std::vector<RawRow> rows = {
        {1, on(-1, 22, 0), " check_in "},
        {2, on(0, 6, 0), "CHECK_OUT"},
        {3, on(0, 8, 0), "check_in"},
        {4, on(0, 12, 0), "PAUSA"},
        {5, on(1, 1, 0), "CHECK_OUT"},
    };
    // The selection sees only this key, yet returns the rows themselves, with their original text.
    const auto selected = select_schedule_free_events_for_day(rows, kDay, [](const RawRow& row) {
        return MarkingKey{row.id, row.event_time, normalize_event_kind(row.event_type)};
    });
    std::vector<std::int64_t> ids;
    for (const auto& row : selected) {
        ids.push_back(row.id);
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 4, 5}));
}

// The day's selection read straight from its description: every marking before the day tells whether a shift is
// carried open into it, then the markings from the day's start on are walked until the selection ends.
std::vector<std::int64_t> selected_by_walking_every_marking(std::vector<MarkingKey> markings, const LocalDate& day)
{
    // The loops below stop at the first marking past a limit, so they depend on this order. The
    // list was taken by value, which leaves the caller's order alone.
    std::stable_sort(markings.begin(), markings.end(), [](const MarkingKey& a, const MarkingKey& b) {
        return std::tie(a.event_time, a.id) < std::tie(b.event_time, b.id);
    });
    const LocalDateTime start = at_midnight(day);
    std::optional<LocalDateTime> check_in;
    std::optional<LocalDateTime> check_out;
    // Only the last check-in and the last check-out before the day are needed; breaks and markings
    // without a kind can't open or close a shift.
    for (const auto& marking : markings) {
        if (marking.event_time >= start) {
            break;
        }
        if (marking.event_type == CI) {
            check_in = marking.event_time;
        } else if (marking.event_type == CO) {
            check_out = marking.event_time;
        }
    }
    // The comparison is strict, so a check-in at the same time as the last check-out leaves
    // nothing open.
    bool carried = check_in && (!check_out || *check_in > *check_out);
    bool open = false;
    std::vector<std::int64_t> ids;
    for (const auto& marking : markings) {
        if (marking.event_time < start) {
            continue;
        }
        // A marking exactly at the window's end still counts.
        if (marking.event_time > build_schedule_free_window(day).end) {
            break;
        }
        const bool today = marking.event_time.date == day;
        // While a carried shift is pending, a check-out on any date ends it and is not selected. A
        // check-in on the day ends it too, but is selected, because it starts the day's own shift.
        if (carried) {
            if (marking.event_type == CO || (marking.event_type == CI && today)) {
                carried = false;
                if (marking.event_type == CI) {
                    ids.push_back(marking.id);
                    open = true;
                }
                continue;
            }
            // Anything else on the day, such as a break, is part of the carried shift and is
            // passed over.
            if (today) {
                continue;
            }
            break;
        }
        // Every marking of the day is taken, even without a kind. A check-in opens a shift, a
        // check-out closes it, and the rest leave it as it was.
        if (today) {
            ids.push_back(marking.id);
            open = marking.event_type == CI || (open && marking.event_type != CO);
            continue;
        }
        // Beyond the day only an open shift goes on, and a new check-in belongs to the later day.
        if (!open || marking.event_type == CI) {
            break;
        }
        ids.push_back(marking.id);
        // The closing check-out is selected before the walk ends.
        if (marking.event_type == CO) {
            break;
        }
    }
    return ids;
}

// Random histories around the day, with markings sharing a time and markings of no kind, handed in time order (as
// the range reprocessing keeps them) and shuffled.
TEST(AttendanceRulesTest, ScheduleFreeSelectionInOrderSelectsWhatAWalkOverEveryMarkingSelects)
{
    // The fixed seed makes a failing history repeat on the same standard library; the
    // distributions and shuffles may give other values on another one.
    std::mt19937 random(20261215);
    const auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const std::optional<EventType> kinds[] = {CI, CO, BS, BE, std::nullopt};
    for (int history = 0; history < 400; ++history) {
        SCOPED_TRACE("history " + std::to_string(history));
        // Ids in no relation to the times, so markings of one time are ordered by id.
        std::vector<std::int64_t> ids(static_cast<std::size_t>(uniform(0, 40)));
        std::iota(ids.begin(), ids.end(), std::int64_t{1});
        std::shuffle(ids.begin(), ids.end(), random);
        std::vector<MarkingKey> markings;
        LocalDateTime time = on(-uniform(0, 120), uniform(0, 23), 0);
        for (const std::int64_t id : ids) {
            markings.push_back(MarkingKey{id, time, kinds[uniform(0, 4)]});
            // One marking in six leaves the time unchanged, so the next shares it. Otherwise one
            // gap in four may last up to 8 days and the rest up to 14 hours, mixing normal shifts
            // with long open ones.
            if (uniform(0, 5) > 0) {
                time = add_minutes(time, uniform(0, 3) == 0 ? uniform(1, 8 * 24 * 60) : uniform(1, 14 * 60));
            }
        }
        std::vector<MarkingKey> ordered = markings;
        std::stable_sort(ordered.begin(), ordered.end(), [](const MarkingKey& a, const MarkingKey& b) {
            return std::tie(a.event_time, a.id) < std::tie(b.event_time, b.id);
        });
        std::shuffle(markings.begin(), markings.end(), random);
        // The seven days are centred on the middle marking, where history lies on both sides; an
        // empty history falls back to the fixed day.
        for (int offset = -3; offset <= 3; ++offset) {
            const LocalDate day =
                add_days(ordered.empty() ? kDay : ordered[ordered.size() / 2].event_time.date, offset);
            SCOPED_TRACE(format_date(day));
            const auto expected = selected_by_walking_every_marking(markings, day);
            std::vector<std::int64_t> in_order;
            // Indices refer to the list that was passed in: these go into ordered, and the ones
            // below into the shuffled markings.
            for (const std::size_t index : select_schedule_free_indices_for_ordered_day(ordered, day)) {
                in_order.push_back(ordered[index].id);
            }
            EXPECT_EQ(in_order, expected);
            std::vector<std::int64_t> shuffled;
            for (const std::size_t index : select_schedule_free_indices_for_day(markings, day)) {
                shuffled.push_back(markings[index].id);
            }
            EXPECT_EQ(shuffled, expected);
        }
    }
}

// A configured value outside 1 to 7, or none, yields the default; both ends of the range are
// accepted as they are.
TEST(AttendanceRulesTest, WorkdaysPerWeekFallBackToTheDefault)
{
    struct Case
    {
        std::optional<std::int64_t> configured;
        std::int64_t default_value;
        int expected;
    };
    const Case cases[] = {
        {std::nullopt, 6, 6},
        {0, 6, 6},
        {8, 6, 6},
        {5, 6, 5},
        {1, 6, 1},
        {7, 6, 7},
        {-3, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured ? std::to_string(*c.configured) : "empty");
        EXPECT_EQ(resolve_employee_workdays_per_week(c.configured, c.default_value), c.expected);
    }
    // The configured 5 is valid and would make the default unnecessary, yet the call must still
    // throw: the default is checked whether or not it is used.
    for (const std::int64_t bad_default : {0, 8, -1}) {
        SCOPED_TRACE(bad_default);
        EXPECT_THAT(
            [&] { resolve_employee_workdays_per_week(5, bad_default); },
            ThrowsMessage<ValueError>(StrEq("El valor predeterminado de dias laborales debe estar entre 1 y 7")));
    }
}

} // namespace
} // namespace velmora::domain
