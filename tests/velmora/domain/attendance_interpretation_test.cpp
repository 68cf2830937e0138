/*
 * Feeds short lists of markings to interpret_attendance_events and checks the cycles, minutes,
 * statuses and issues that come out. A large table covers the day as a whole and each cycle's
 * totals; a second test looks at the break and work intervals behind those totals, and a third at
 * issue texts and minute rounding. Small builders turn hours and ids into events, so a case reads
 * as a timeline. An open cycle depends on the optional reference time: without one it has no end
 * and counts no minutes.
 */
#include "velmora/domain/attendance_interpretation.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

using Time = std::optional<LocalDateTime>;

// The fixed date lets cases differ by clock time alone; the seconds exist for the rounding cases.
LocalDateTime at(int hour, int minute, int second = 0)
{
    return make_date_time(2025, 3, 10, hour, minute, second);
}

// For shifts that cross midnight and for reference times on the following day.
LocalDateTime next_day(int hour, int minute)
{
    return make_date_time(2025, 3, 11, hour, minute);
}

constexpr auto CI = EventType::CHECK_IN;
constexpr auto CO = EventType::CHECK_OUT;
constexpr auto BS = EventType::BREAK_START;
constexpr auto BE = EventType::BREAK_END;

// The id matters when times are equal: at 08:00, a check-out with id 1 comes before a check-in
// with id 2 and is an orphan, while the reverse ids give a complete cycle of 0 minutes.
struct Mark
{
    std::int64_t id;
    LocalDateTime time;
    EventType type;
};

// Keeps the order of the list and does not sort, so the case with shuffled input really reaches
// the interpreter shuffled. The second and last fields are the same for every event and play no
// part in the expectations.
std::vector<EffectiveAttendanceEvent> stream(const std::vector<Mark>& marks)
{
    std::vector<EffectiveAttendanceEvent> events;
    for (const auto& m : marks) {
        events.push_back({m.id, 1, m.time, m.type, std::nullopt});
    }
    return events;
}

// The detail is always filled in, so comparing issues also pins the Spanish text. The time may be
// empty, as it is for a missing check-out when no reference time was given.
AttendanceIssue issue(const char* code, Time when, const char* detail)
{
    return AttendanceIssue{code, when, std::string(detail)};
}

// An empty evaluation_end means that the cycle was not counted up to any moment; its worked
// minutes are then 0.
struct CycleExpectation
{
    AttendanceStatus status;
    std::int64_t worked;
    Time evaluation_end;
};

// Cases name their fields with designated initialisers, which C++ requires in declaration order,
// so moving a field here means moving it in every case. The status, minutes and issues describe
// the whole day; cycles holds the parts, in the order they must come out.
struct Case
{
    const char* name;
    std::vector<Mark> marks;
    Time reference_now;
    bool allow_multiple_breaks;
    AttendanceStatus status;
    std::int64_t worked;
    std::int64_t breaks;
    std::vector<AttendanceIssue> issues;
    std::vector<CycleExpectation> cycles;
    Time first_check_in;
    Time last_check_out;
};

// Local names for the three statuses expected in the table; the fourth, IN_REVIEW, is ruled out in
// the loop below.
constexpr auto COMPLETE = AttendanceStatus::COMPLETE;
constexpr auto INCOMPLETE = AttendanceStatus::INCOMPLETE;
constexpr auto INCONSISTENT = AttendanceStatus::INCONSISTENT;

// A cycle runs from a check-in to the next check-out, or to the next check-in if that comes first.
// Its breaks are cut out of it: 08:00 to 17:00 with a break from 12:00 to 13:00 leaves 240 + 240 =
// 480 worked minutes and 60 of break. A check-out with no open cycle makes a cycle of its own with
// 0 minutes.
TEST(AttendanceInterpretationTest, BuildsCyclesStatusesMinutesAndIssues)
{
    // Reference times that precede a marking are the subtle cases. With a check-in at 08:00 and a
    // reference of 07:00, the cycle's end is raised to 08:00 and 0 minutes count, yet the issue
    // keeps 07:00. With a break opened at 10:00 and a reference of 09:00, work counts from 08:00
    // to 09:00, 60 minutes, and the break adds nothing but a NEGATIVE_BREAK issue.
    const Case cases[] = {
        {.name = "no markings",
         .marks = {},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 0,
         .breaks = 0,
         .issues = {},
         .cycles = {},
         .first_check_in = {},
         .last_check_out = {}},
        {.name = "full day with one break",
         .marks = {{1, at(8, 0), CI}, {2, at(12, 0), BS}, {3, at(13, 0), BE}, {4, at(17, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = COMPLETE,
         .worked = 480,
         .breaks = 60,
         .issues = {},
         .cycles = {{COMPLETE, 480, at(17, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(17, 0)},
        {.name = "input order does not matter",
         .marks = {{4, at(17, 0), CO}, {3, at(13, 0), BE}, {1, at(8, 0), CI}, {2, at(12, 0), BS}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = COMPLETE,
         .worked = 480,
         .breaks = 60,
         .issues = {},
         .cycles = {{COMPLETE, 480, at(17, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(17, 0)},
        {.name = "break left open is closed at the check-out",
         .marks = {{1, at(8, 0), CI}, {2, at(12, 0), BS}, {3, at(17, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 240,
         .breaks = 300,
         .issues = {issue("BREAK_END_MISSING", at(17, 0), "BREAK_START sin BREAK_END; se cerró en CHECK_OUT")},
         .cycles = {{INCONSISTENT, 240, at(17, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(17, 0)},
        {.name = "lone check-in without reference time",
         .marks = {{1, at(8, 0), CI}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = INCOMPLETE,
         .worked = 0,
         .breaks = 0,
         .issues = {issue("CHECK_OUT_MISSING", {}, "CHECK_IN sin CHECK_OUT")},
         .cycles = {{INCOMPLETE, 0, {}}},
         .first_check_in = at(8, 0),
         .last_check_out = {}},
        {.name = "lone check-in counted up to the reference time",
         .marks = {{1, at(8, 0), CI}},
         .reference_now = at(11, 30),
         .allow_multiple_breaks = true,
         .status = INCOMPLETE,
         .worked = 210,
         .breaks = 0,
         .issues = {issue("CHECK_OUT_MISSING", at(11, 30), "CHECK_IN sin CHECK_OUT")},
         .cycles = {{INCOMPLETE, 210, at(11, 30)}},
         .first_check_in = at(8, 0),
         .last_check_out = {}},
        {.name = "reference time before the check-in is raised to it",
         .marks = {{1, at(8, 0), CI}},
         .reference_now = at(7, 0),
         .allow_multiple_breaks = true,
         .status = INCOMPLETE,
         .worked = 0,
         .breaks = 0,
         .issues = {issue("CHECK_OUT_MISSING", at(7, 0), "CHECK_IN sin CHECK_OUT")},
         .cycles = {{INCOMPLETE, 0, at(8, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = {}},
        {.name = "reference time before the open break's start",
         .marks = {{1, at(8, 0), CI}, {2, at(10, 0), BS}},
         .reference_now = at(9, 0),
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 60,
         .breaks = 0,
         .issues = {issue("NEGATIVE_BREAK", at(9, 0), "Fin de descanso anterior a su inicio"),
                    issue("OPEN_BREAK", at(9, 0), "BREAK_START abierto al tiempo de referencia"),
                    issue("CHECK_OUT_MISSING", at(9, 0), "CHECK_IN sin CHECK_OUT")},
         .cycles = {{INCONSISTENT, 60, at(9, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = {}},
        {.name = "open break counted up to the reference time",
         .marks = {{1, at(8, 0), CI}, {2, at(12, 0), BS}},
         .reference_now = at(12, 30),
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 240,
         .breaks = 30,
         .issues = {issue("OPEN_BREAK", at(12, 30), "BREAK_START abierto al tiempo de referencia"),
                    issue("CHECK_OUT_MISSING", at(12, 30), "CHECK_IN sin CHECK_OUT")},
         .cycles = {{INCONSISTENT, 240, at(12, 30)}},
         .first_check_in = at(8, 0),
         .last_check_out = {}},
        {.name = "consecutive check-ins",
         .marks = {{1, at(8, 0), CI}, {2, at(9, 0), CI}, {3, at(17, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 540,
         .breaks = 0,
         .issues = {issue("CONSECUTIVE_CHECK_IN", at(9, 0), "CHECK_IN consecutivo")},
         .cycles = {{INCONSISTENT, 60, at(9, 0)}, {COMPLETE, 480, at(17, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(17, 0)},
        {.name = "consecutive check-in closes an open break",
         .marks = {{1, at(8, 0), CI}, {2, at(12, 0), BS}, {3, at(13, 0), CI}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 240,
         .breaks = 60,
         .issues = {issue("CONSECUTIVE_CHECK_IN", at(13, 0), "CHECK_IN consecutivo"),
                    issue("BREAK_END_MISSING", at(13, 0), "BREAK_START sin BREAK_END antes del siguiente CHECK_IN"),
                    issue("CHECK_OUT_MISSING", {}, "CHECK_IN sin CHECK_OUT")},
         .cycles = {{INCONSISTENT, 240, at(13, 0)}, {INCOMPLETE, 0, {}}},
         .first_check_in = at(8, 0),
         .last_check_out = {}},
        {.name = "orphan check-out then an open check-in",
         .marks = {{1, at(6, 0), CO}, {2, at(22, 0), CI}},
         .reference_now = next_day(10, 0),
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 0,
         .breaks = 0,
         .issues = {issue("CHECK_OUT_WITHOUT_CHECK_IN", at(6, 0), "CHECK_OUT sin CHECK_IN"),
                    issue("OPEN_CHECK_IN_AFTER_ORPHAN_CHECK_OUT",
                          at(22, 0),
                          "CHECK_IN abierto posterior a un CHECK_OUT huérfano"),
                    issue("CHECK_OUT_MISSING", next_day(10, 0), "CHECK_IN sin CHECK_OUT")},
         .cycles = {{INCONSISTENT, 0, at(6, 0)}, {INCONSISTENT, 0, {}}},
         .first_check_in = at(22, 0),
         .last_check_out = {}},
        {.name = "orphan check-out then an open check-in without reference time",
         .marks = {{1, at(6, 0), CO}, {2, at(22, 0), CI}, {3, at(23, 0), BS}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 0,
         .breaks = 0,
         .issues = {issue("CHECK_OUT_WITHOUT_CHECK_IN", at(6, 0), "CHECK_OUT sin CHECK_IN"),
                    issue("OPEN_CHECK_IN_AFTER_ORPHAN_CHECK_OUT",
                          at(22, 0),
                          "CHECK_IN abierto posterior a un CHECK_OUT huérfano"),
                    issue("CHECK_OUT_MISSING", {}, "CHECK_IN sin CHECK_OUT")},
         .cycles = {{INCONSISTENT, 0, at(6, 0)}, {INCONSISTENT, 0, {}}},
         .first_check_in = at(22, 0),
         .last_check_out = {}},
        {.name = "after an orphan check-out a closed cycle counts, one closed by a check-in does not",
         .marks = {{1, at(6, 0), CO}, {2, at(8, 0), CI}, {3, at(9, 0), CI}, {4, at(12, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 180,
         .breaks = 0,
         .issues = {issue("CHECK_OUT_WITHOUT_CHECK_IN", at(6, 0), "CHECK_OUT sin CHECK_IN"),
                    issue("CONSECUTIVE_CHECK_IN", at(9, 0), "CHECK_IN consecutivo")},
         .cycles = {{INCONSISTENT, 0, at(6, 0)}, {INCONSISTENT, 0, at(9, 0)}, {COMPLETE, 180, at(12, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(12, 0)},
        {.name = "same minute, check-out with the lower id is an orphan",
         .marks = {{2, at(8, 0), CI}, {1, at(8, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 0,
         .breaks = 0,
         .issues = {issue("CHECK_OUT_WITHOUT_CHECK_IN", at(8, 0), "CHECK_OUT sin CHECK_IN"),
                    issue("OPEN_CHECK_IN_AFTER_ORPHAN_CHECK_OUT",
                          at(8, 0),
                          "CHECK_IN abierto posterior a un CHECK_OUT huérfano"),
                    issue("CHECK_OUT_MISSING", {}, "CHECK_IN sin CHECK_OUT")},
         .cycles = {{INCONSISTENT, 0, at(8, 0)}, {INCONSISTENT, 0, {}}},
         .first_check_in = at(8, 0),
         .last_check_out = {}},
        {.name = "same minute, check-in with the lower id closes normally",
         .marks = {{2, at(8, 0), CO}, {1, at(8, 0), CI}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = COMPLETE,
         .worked = 0,
         .breaks = 0,
         .issues = {},
         .cycles = {{COMPLETE, 0, at(8, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(8, 0)},
        {.name = "second break refused when only one is allowed",
         .marks = {{1, at(8, 0), CI},
                   {2, at(10, 0), BS},
                   {3, at(10, 15), BE},
                   {4, at(12, 0), BS},
                   {5, at(13, 0), BE},
                   {6, at(17, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = false,
         .status = INCONSISTENT,
         .worked = 525,
         .breaks = 15,
         .issues = {issue("MULTIPLE_BREAKS_NOT_ALLOWED", at(12, 0), "Múltiples descansos no permitidos"),
                    issue("BREAK_END_WITHOUT_START", at(13, 0), "BREAK_END sin BREAK_START")},
         .cycles = {{INCONSISTENT, 525, at(17, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(17, 0)},
        {.name = "second break accepted by default",
         .marks = {{1, at(8, 0), CI},
                   {2, at(10, 0), BS},
                   {3, at(10, 15), BE},
                   {4, at(12, 0), BS},
                   {5, at(13, 0), BE},
                   {6, at(17, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = COMPLETE,
         .worked = 465,
         .breaks = 75,
         .issues = {},
         .cycles = {{COMPLETE, 465, at(17, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(17, 0)},
        {.name = "duplicate break start keeps the first",
         .marks = {{1, at(8, 0), CI}, {2, at(10, 0), BS}, {3, at(11, 0), BS}, {4, at(12, 0), BE}, {5, at(17, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 420,
         .breaks = 120,
         .issues = {issue("DUPLICATE_BREAK_START", at(11, 0), "BREAK_START duplicado sin cierre")},
         .cycles = {{INCONSISTENT, 420, at(17, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(17, 0)},
        {.name = "breaks outside a cycle are standalone and come first",
         .marks = {{1, at(7, 0), BS}, {2, at(7, 30), BE}, {3, at(8, 0), CI}, {4, at(17, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 540,
         .breaks = 0,
         .issues = {issue("BREAK_START_WITHOUT_CHECK_IN", at(7, 0), "BREAK_START sin CHECK_IN"),
                    issue("BREAK_END_WITHOUT_START", at(7, 30), "BREAK_END sin BREAK_START")},
         .cycles = {{COMPLETE, 540, at(17, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(17, 0)},
        {.name = "break end without an open break inside a cycle",
         .marks = {{1, at(8, 0), CI}, {2, at(9, 0), BE}, {3, at(10, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = INCONSISTENT,
         .worked = 120,
         .breaks = 0,
         .issues = {issue("BREAK_END_WITHOUT_START", at(9, 0), "BREAK_END sin BREAK_START")},
         .cycles = {{INCONSISTENT, 120, at(10, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(10, 0)},
        {.name = "two 90-second intervals count 2 minutes, a 30-second break 0",
         .marks = {{1, at(8, 0, 0), CI}, {2, at(8, 1, 30), BS}, {3, at(8, 2, 0), BE}, {4, at(8, 3, 30), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = COMPLETE,
         .worked = 2,
         .breaks = 0,
         .issues = {},
         .cycles = {{COMPLETE, 2, at(8, 3, 30)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(8, 3, 30)},
        {.name = "zero-length break leaves one work interval",
         .marks = {{1, at(8, 0), CI}, {2, at(10, 0), BS}, {3, at(10, 0), BE}, {4, at(12, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = COMPLETE,
         .worked = 240,
         .breaks = 0,
         .issues = {},
         .cycles = {{COMPLETE, 240, at(12, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(12, 0)},
        {.name = "overnight shift",
         .marks = {{1, at(22, 0), CI}, {2, next_day(6, 0), CO}},
         .reference_now = {},
         .allow_multiple_breaks = true,
         .status = COMPLETE,
         .worked = 480,
         .breaks = 0,
         .issues = {},
         .cycles = {{COMPLETE, 480, next_day(6, 0)}},
         .first_check_in = at(22, 0),
         .last_check_out = next_day(6, 0)},
        {.name = "last check-out skips a trailing open cycle",
         .marks = {{1, at(8, 0), CI}, {2, at(12, 0), CO}, {3, at(13, 0), CI}},
         .reference_now = at(14, 0),
         .allow_multiple_breaks = true,
         .status = INCOMPLETE,
         .worked = 300,
         .breaks = 0,
         .issues = {issue("CHECK_OUT_MISSING", at(14, 0), "CHECK_IN sin CHECK_OUT")},
         .cycles = {{COMPLETE, 240, at(12, 0)}, {INCOMPLETE, 60, at(14, 0)}},
         .first_check_in = at(8, 0),
         .last_check_out = at(12, 0)},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference time serves only a cycle still open at the end: a lone check-in at 08:00
        // counts 0 minutes without it and 210 with 11:30. Closed cycles end at their own markings.
        const auto result = interpret_attendance_events(stream(c.marks), c.reference_now, c.allow_multiple_breaks);
        // Counts the markings received, not those used, so a refused second break or a break
        // outside a cycle is still included.
        EXPECT_EQ(result.source_event_count, static_cast<std::int64_t>(c.marks.size()));
        // The day can be worse than its cycles: breaks before the check-in leave the one cycle
        // COMPLETE but make the day INCONSISTENT. An empty day is INCONSISTENT too, although it
        // has no issues, so the status can't be judged from the issue list alone.
        EXPECT_EQ(result.status(), c.status);
        // Seconds are dropped per interval, before adding: two intervals of 90 seconds give 1 + 1
        // = 2 minutes, where their sum would give 3. Rounding the total instead would break that
        // case.
        EXPECT_EQ(result.worked_minutes(), c.worked);
        // With one break allowed, the second at 12:00 is ignored and its hour counts as work: 120
        // + 405 = 525 worked, 15 of break. With several allowed, the same markings give 120 + 105
        // + 240 = 465 and 75. A repeated break start does not move the first: 10:00 to 12:00 stays
        // 120 minutes.
        EXPECT_EQ(result.break_minutes(), c.breaks);
        // Order is part of the result. When a second check-in at 13:00 cuts off an open break,
        // CONSECUTIVE_CHECK_IN comes before BREAK_END_MISSING although both carry the same time,
        // and the missing check-out of the new cycle follows.
        EXPECT_EQ(result.issues(), c.issues);
        // An orphan check-out's cycle has no check-in and is passed over: a check-out at 06:00
        // followed by a check-in at 22:00 gives 22:00.
        EXPECT_EQ(result.first_check_in(), c.first_check_in);
        // An orphan check-out does not count here: with 06:00 as the only check-out the result is
        // empty. A trailing open cycle is skipped as well, so a check-in at 13:00 after a closed
        // morning still gives 12:00.
        EXPECT_EQ(result.last_check_out(), c.last_check_out);
        // Derived from the expected issues, so the codes must match them one for one, in the same
        // order and with repeats kept.
        std::vector<std::string> codes;
        for (const auto& i : c.issues) {
            codes.push_back(i.code);
        }
        EXPECT_EQ(result.issue_codes(), codes);
        // The loop below indexes both lists, so a wrong cycle count has to end the test here.
        ASSERT_EQ(result.cycles.size(), c.cycles.size());
        for (std::size_t i = 0; i < c.cycles.size(); ++i) {
            SCOPED_TRACE("cycle " + std::to_string(i));
            const auto& cycle = result.cycles[i];
            // A fault stays with the cycle it happened in: check-ins at 08:00 and 09:00 with a
            // check-out at 17:00 make the first cycle INCONSISTENT and leave the second COMPLETE.
            EXPECT_EQ(cycle.status, c.cycles[i].status);
            // After an orphan check-out, only a cycle closed by its own check-out counts.
            // Check-ins at 08:00 and 09:00 with a check-out at 12:00 then give 0 and 180; without
            // the orphan, the stretch up to the second check-in would count 60.
            EXPECT_EQ(cycle.worked_minutes(), c.cycles[i].worked);
            // An open cycle after an orphan check-out has no end even when a reference time is
            // given, which keeps its minutes at 0 instead of counting through the night.
            EXPECT_EQ(cycle.evaluation_end, c.cycles[i].evaluation_end);
            // Markings alone must not lead to IN_REVIEW in these cases.
            EXPECT_NE(cycle.status, AttendanceStatus::IN_REVIEW);
        }
    }
}

// The table sees only totals, which different intervals could share; here the boundaries
// themselves are compared. The calls leave out the reference time and the break rule, so they also
// run on the defaults.
TEST(AttendanceInterpretationTest, CyclesKeepTheirBreaksAndWorkIntervals)
{
    const auto full = interpret_attendance_events(
        stream({{1, at(8, 0), CI}, {2, at(12, 0), BS}, {3, at(13, 0), BE}, {4, at(17, 0), CO}}));
    // Guards the cycles[0] reads that follow.
    ASSERT_EQ(full.cycles.size(), 1U);
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(full.cycles[0].breaks, (std::vector<TimeInterval>{{at(12, 0), at(13, 0)}}));
    EXPECT_EQ(full.cycles[0].work_intervals,
              (std::vector<TimeInterval>{{at(8, 0), at(12, 0)}, {at(13, 0), at(17, 0)}}));
    EXPECT_FALSE(full.cycles[0].is_open());

    // The break that was never ended takes the rest of the shift, 12:00 to 17:00. Nothing is left
    // after it, and no empty work interval may appear at the end.
    const auto unclosed =
        interpret_attendance_events(stream({{1, at(8, 0), CI}, {2, at(12, 0), BS}, {3, at(17, 0), CO}}));
    EXPECT_EQ(unclosed.cycles[0].breaks, (std::vector<TimeInterval>{{at(12, 0), at(17, 0)}}));
    EXPECT_EQ(unclosed.cycles[0].work_intervals, (std::vector<TimeInterval>{{at(8, 0), at(12, 0)}}));

    // With no reference time there is no end to measure to, so the list of work intervals is empty
    // instead of holding one of zero length.
    const auto open = interpret_attendance_events(stream({{1, at(8, 0), CI}}));
    EXPECT_TRUE(open.cycles[0].is_open());
    EXPECT_TRUE(open.cycles[0].work_intervals.empty());

    // A cycle without a check-in is not open: it lacks its beginning, and no later marking is
    // awaited to close it.
    const auto orphan = interpret_attendance_events(stream({{1, at(6, 0), CO}}));
    EXPECT_FALSE(orphan.cycles[0].is_open());
    EXPECT_EQ(orphan.cycles[0].check_in, std::nullopt);
    EXPECT_EQ(orphan.cycles[0].check_out, at(6, 0));
}

// These helpers are called directly because the table always supplies a detail and compares
// minutes only after they have been added up.
TEST(AttendanceInterpretationTest, IssueDisplayFallsBackToTheCodeAndMinutesNeverGoNegative)
{
    EXPECT_EQ((AttendanceIssue{"X_CODE", {}, std::nullopt}).display(), "X_CODE");
    // A detail that is present but empty is treated like an absent one, so a display never comes
    // out blank.
    EXPECT_EQ((AttendanceIssue{"X_CODE", {}, std::string()}).display(), "X_CODE");
    EXPECT_EQ((AttendanceIssue{"X_CODE", {}, std::string("Detalle")}).display(), "Detalle");

    // A reversed pair gives 0, not -60, so it can't take minutes away from a total.
    EXPECT_EQ(whole_minutes_between(at(8, 0), at(7, 0)), 0);
    // The difference is 59 minutes 29 seconds: the count comes from elapsed time, cut down to
    // whole minutes.
    EXPECT_EQ(whole_minutes_between(at(8, 0, 30), at(8, 59, 59)), 59);
    // One microsecond short of a minute is still 0; nothing is rounded up.
    EXPECT_EQ(whole_minutes_between(at(8, 0), make_date_time(2025, 3, 10, 8, 0, 59, 999999)), 0);
}

} // namespace
} // namespace velmora::domain
