/*
 * Checks how the markings of a day become one stored result: worked and break minutes, lateness,
 * overtime, status and notes, under a schedule or under the weekly legal limit. Most tests place
 * markings directly and then call project, while those about stored neighbouring days use append,
 * which projects as it goes. Settings, schedules and clocks are shared inputs that are set before
 * the projection runs. The later tests run ranges of days and compare the faster range writer with
 * a reference that reads each day on its own.
 */
#include "velmora/persistence/attendance_projection_writer.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"
#include "write_paths_fixture.h"

namespace velmora::persistence {
namespace {

using domain::AttendanceStatus;
using domain::EventType;
using test::at;
using test::day;

// Adds nothing to the shared fixture; the separate type gives these tests their own suite name.
class AttendanceProjectionWriterTest : public test::WritePathsTest
{
};

struct Marking
{
    domain::LocalDateTime time;
    EventType type;
};

// One row of the worked examples. The table fills the fields by position, so their order here must
// match the order there.
struct DayCase
{
    const char* name;
    // Without a schedule there is no lateness, and overtime is measured against a daily target
    // taken from the weekly limit.
    std::optional<test::ScheduleShape> schedule;
    // Written just before the case and removed after it, so an empty list means the default
    // settings.
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<Marking> markings;
    domain::LocalDate work_date;
    // Time from check-in to check-out less breaks, in whole minutes: 06:00 to 20:00 is 840, less a
    // 45-minute break gives 795. Seconds are cut off, so 08:05:59 to 17:00 gives 534.
    int worked;
    int breaks;
    // Minutes beyond the tolerance, not beyond the start: 08:07 with a tolerance of 5 is 2 minutes
    // late, and 09:00 is 55. At 08:05:59 the seconds do not count, so the result is 0.
    int lateness;
    // With a schedule that applies overtime it is the excess over the plan: 570 worked against 540
    // less 60 gives 90. Without a schedule, 44 hours over six days make a target of 440, so 900
    // worked gives 460.
    int overtime;
    AttendanceStatus status;
    // Null when there is nothing to report. Several notes are joined with a semicolon, the one
    // about the marking sequence ahead of the one about the limit.
    std::optional<std::string> notes;
    // Counts the markings used, so a repeated check-in is counted although it adds no minutes.
    int source_count;
};

TEST_F(AttendanceProjectionWriterTest, StoresTheWorkedExamplesOfOneDay)
{
    const auto d = day(2026, 3, 10); // a Tuesday
    test::ScheduleShape office;      // 08:00 to 17:00, 60-minute break, tolerance 5
    // Differs from the first shape in one flag. Under the plain one no overtime is stored, as the
    // case with the unrecognised flag shows.
    test::ScheduleShape office_overtime = office;
    office_overtime.apply_overtime = true;
    // 22:00 to 06:00 is 480 minutes, less the 60-minute break a plan of 420; the shift below works
    // 480, so 60 are overtime.
    test::ScheduleShape night{{22, 0, 0, 0}, {6, 0, 0, 0}, 60, 5, true, true};
    // Same times with the overnight flag off: an end before the start then plans nothing, and all
    // 480 worked minutes turn into overtime.
    test::ScheduleShape night_not_overnight = night;
    night_not_overnight.allow_overnight = false;
    // Starts on the work date and ends on the next, yet the whole shift counts for the day of its
    // check-in: nine hours less one of break.
    const std::vector<Marking> night_shift = {{at(2026, 3, 10, 22), EventType::CHECK_IN},
                                              {at(2026, 3, 11, 2), EventType::BREAK_START},
                                              {at(2026, 3, 11, 3), EventType::BREAK_END},
                                              {at(2026, 3, 11, 7), EventType::CHECK_OUT}};

    // clang-format off
    const DayCase cases[] = {
        {"late beyond tolerance", office, {},
         {{at(2026, 3, 10, 8, 7), EventType::CHECK_IN}, {at(2026, 3, 10, 17), EventType::CHECK_OUT}},
         d, 533, 0, 2, 0, AttendanceStatus::COMPLETE, std::nullopt, 2},
        {"inside tolerance to the second", office, {},
         {{at(2026, 3, 10, 8, 5, 59), EventType::CHECK_IN}, {at(2026, 3, 10, 17), EventType::CHECK_OUT}},
         d, 534, 0, 0, 0, AttendanceStatus::COMPLETE, std::nullopt, 2},
        {"overtime over the plan", office_overtime, {},
         {{at(2026, 3, 10, 8), EventType::CHECK_IN}, {at(2026, 3, 10, 12), EventType::BREAK_START},
          {at(2026, 3, 10, 13), EventType::BREAK_END}, {at(2026, 3, 10, 18, 30), EventType::CHECK_OUT}},
         d, 570, 60, 0, 90, AttendanceStatus::COMPLETE, std::nullopt, 4},
        {"overnight shift plans 420", night, {}, night_shift,
         d, 480, 60, 0, 60, AttendanceStatus::COMPLETE, std::nullopt, 4},
        {"same times without overnight plan nothing", night_not_overnight, {}, night_shift,
         d, 480, 60, 0, 480, AttendanceStatus::COMPLETE, std::nullopt, 4},
        {"open check-in", office, {},
         {{at(2026, 3, 10, 8), EventType::CHECK_IN}},
         d, 0, 0, 0, 0, AttendanceStatus::INCOMPLETE, "CHECK_IN sin CHECK_OUT", 1},
        {"informative-only schedule counts no lateness", office, {{"schedule_informative_only_mode", " YES "}},
         {{at(2026, 3, 10, 9), EventType::CHECK_IN}, {at(2026, 3, 10, 17), EventType::CHECK_OUT}},
         d, 480, 0, 0, 40, AttendanceStatus::COMPLETE, std::nullopt, 2},
        {"a flag of si reads false", office, {{"schedule_informative_only_mode", "si"}},
         {{at(2026, 3, 10, 9), EventType::CHECK_IN}, {at(2026, 3, 10, 17), EventType::CHECK_OUT}},
         d, 480, 0, 55, 0, AttendanceStatus::COMPLETE, std::nullopt, 2},
        {"shift limit note keeps the status", std::nullopt, {},
         {{at(2026, 3, 10, 6), EventType::CHECK_IN}, {at(2026, 3, 10, 21), EventType::CHECK_OUT}},
         d, 900, 0, 0, 460, AttendanceStatus::COMPLETE, "Jornada supera límite global de 14h", 2},
        {"consecutive check-in note comes first", std::nullopt, {},
         {{at(2026, 3, 10, 6), EventType::CHECK_IN}, {at(2026, 3, 10, 7), EventType::CHECK_IN},
          {at(2026, 3, 10, 21), EventType::CHECK_OUT}},
         d, 900, 0, 0, 460, AttendanceStatus::INCONSISTENT,
         "CHECK_IN consecutivo; Jornada supera límite global de 14h", 3},
        {"fractional and padded limits truncate", std::nullopt,
         {{"max_shift_hours", " 12.5 "}, {"max_break_minutes", "30.9"}},
         {{at(2026, 3, 10, 6), EventType::CHECK_IN}, {at(2026, 3, 10, 12), EventType::BREAK_START},
          {at(2026, 3, 10, 12, 45), EventType::BREAK_END}, {at(2026, 3, 10, 20), EventType::CHECK_OUT}},
         d, 795, 45, 0, 355, AttendanceStatus::COMPLETE,
         "Jornada supera límite global de 12h; Descanso supera límite global de 30 minutos", 4},
        {"unreadable limits fall back", std::nullopt, {{"max_shift_hours", "doce"}, {"max_break_minutes", "inf"}},
         {{at(2026, 3, 10, 6), EventType::CHECK_IN}, {at(2026, 3, 10, 19), EventType::CHECK_OUT}},
         d, 780, 0, 0, 340, AttendanceStatus::COMPLETE, std::nullopt, 2},
        {"law step of 48 hours in early 2023", std::nullopt, {},
         {{at(2023, 3, 7, 8), EventType::CHECK_IN}, {at(2023, 3, 7, 17), EventType::CHECK_OUT}},
         day(2023, 3, 7), 540, 0, 0, 60, AttendanceStatus::COMPLETE, std::nullopt, 2},
        {"law step of 47 hours from mid 2023", std::nullopt, {},
         {{at(2024, 3, 5, 8), EventType::CHECK_IN}, {at(2024, 3, 5, 17), EventType::CHECK_OUT}},
         day(2024, 3, 5), 540, 0, 0, 70, AttendanceStatus::COMPLETE, std::nullopt, 2},
        {"manual weekly limit wins", std::nullopt, {{"weekly_hours_limit", "36"}},
         {{at(2026, 3, 10, 8), EventType::CHECK_IN}, {at(2026, 3, 10, 17), EventType::CHECK_OUT}},
         d, 540, 0, 0, 180, AttendanceStatus::COMPLETE, std::nullopt, 2},
    };
    // clang-format on

    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the projection, which reads these values while it computes the day.
        for (const auto& [key, value] : c.settings) {
            set_setting(key, value);
        }
        // A new employee for each case keeps the markings and stored minutes of earlier cases out
        // of the weekly sum.
        const auto employee = add_employee("EMP-" + std::to_string(++index));
        if (c.schedule) {
            // The assignment starts years before the work date, so the schedule is in force on
            // that day.
            assign_schedule(employee, *c.schedule, day(2020, 1, 1));
        }
        for (const auto& marking : c.markings) {
            insert_marking(employee, marking.time, marking.type);
        }
        const auto row = project(employee, c.work_date);
        // Stops the test when no row came back, because the lines below dereference it.
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->worked_minutes, c.worked);
        EXPECT_EQ(row->break_minutes, c.breaks);
        EXPECT_EQ(row->lateness_minutes, c.lateness);
        EXPECT_EQ(row->overtime_minutes, c.overtime);
        EXPECT_EQ(row->status, c.status);
        EXPECT_EQ(row->novelty_notes, c.notes);
        EXPECT_EQ(row->source_event_count, c.source_count);
        EXPECT_EQ(row->processor_version, "1.0.0");
        // The fixed time of the projection clock, not the time of the marking.
        EXPECT_EQ(row->processed_at, at(2026, 12, 1, 9));
        // The returned row must be the stored one, so its id is compared with a fresh read.
        EXPECT_EQ(result(employee, c.work_date)->id, row->id);
        for (const auto& [key, value] : c.settings) {
            // Settings apply to all employees, so one left behind would change the next case; a
            // weekly limit of 36, for instance, would lower the target from 440 to 360.
            m_factory.write([&](Session& session) { session.execute("DELETE FROM app_settings WHERE key = ?", key); });
        }
    }
}

// Overtime without a schedule looks at the day and at the week up to that day, and the weekly
// limit in force depends on the date.
TEST_F(AttendanceProjectionWriterTest, WeeklyOvertimeAccumulatesAcrossTheWeekAndTheCutover)
{
    struct WeekDay
    {
        domain::LocalDate date;
        // The shift starts at 07:00 without a break, so this also sets the check-out: 10 hours end
        // at 17:00.
        int hours;
        // In the first week four days of 480 and one of 600 make 2520, still under 2640, so Friday
        // has its daily excess of 160. Saturday brings the total to 3000, and the 360 above 2640
        // outweigh the daily 40. In the second week Saturday reaches 2880 against 2520, again 360.
        int overtime;
    };
    struct WeekCase
    {
        const char* name;
        std::vector<WeekDay> days;
    };
    // Six workdays: 44 h give a daily target of 440, 42 h of 420.
    const WeekCase cases[] = {
        {"44 hours all week",
         {{day(2026, 6, 1), 8, 40},
          {day(2026, 6, 2), 8, 40},
          {day(2026, 6, 3), 8, 40},
          {day(2026, 6, 4), 8, 40},
          {day(2026, 6, 5), 10, 160},
          {day(2026, 6, 6), 8, 360}}},
        {"week crossing 15 July 2026",
         {{day(2026, 7, 13), 8, 40},
          {day(2026, 7, 14), 8, 40},
          {day(2026, 7, 15), 8, 60},
          {day(2026, 7, 16), 8, 60},
          {day(2026, 7, 17), 8, 60},
          {day(2026, 7, 18), 8, 360}}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second week gets its own employee, so nothing stored for the first can enter its
        // sums.
        const auto employee = add_employee("WEEK-" + std::to_string(++index));
        // The days have to be added in date order, because a day's weekly sum uses the results
        // already stored for the days before it.
        for (const auto& d : c.days) {
            SCOPED_TRACE(domain::format_date(d.date));
            append(employee, domain::combine(d.date, {7, 0, 0, 0}), EventType::CHECK_IN);
            // The check-out projects the day again and replaces the open result that the check-in
            // left.
            append(employee, domain::combine(d.date, {7 + d.hours, 0, 0, 0}), EventType::CHECK_OUT);
            EXPECT_EQ(result(employee, d.date)->overtime_minutes, d.overtime);
        }
    }
}

TEST_F(AttendanceProjectionWriterTest, ChoosesTheScheduleOfTheLastCreatedAssignment)
{
    const auto employee = add_employee("EMP-A");
    test::ScheduleShape early{{6, 0, 0, 0}, {14, 0, 0, 0}, 0, 0, false, false};
    test::ScheduleShape late{{9, 0, 0, 0}, {17, 0, 0, 0}, 0, 0, false, false};
    // Both assignments start on the same date, so the date cannot decide between them and the
    // order of creation must.
    assign_schedule(employee, early, day(2026, 3, 1));
    assign_schedule(employee, late, day(2026, 3, 1));
    insert_marking(employee, at(2026, 3, 10, 9, 30), EventType::CHECK_IN);

    // Against the later assignment, 09:30 is 30 minutes past 09:00; against the first one it would
    // be 210 minutes past 06:00.
    EXPECT_EQ(project(employee, day(2026, 3, 10))->lateness_minutes, 30);
}

TEST_F(AttendanceProjectionWriterTest, KeepsARowOnlyWhileTheDayHasMarkingsOrAPendingRequest)
{
    const auto employee = add_employee("EMP-R");
    const auto check_in = append(employee, at(2026, 5, 5, 8), EventType::CHECK_IN).event.id;
    ASSERT_TRUE(result(employee, day(2026, 5, 5)).has_value());

    // Pending void: the day stays, in review.
    EventChangeRequest change;
    // A void needs neither a new time nor a new type, so just the target, kind and reason are set.
    change.event_id = check_in;
    change.request_kind = "void";
    change.reason = "Marcación duplicada";
    const auto request = m_workflow.request_event_change(change);
    // The check-in still counts until the review, and the pending request decides the status.
    EXPECT_EQ(result(employee, day(2026, 5, 5))->status, AttendanceStatus::IN_REVIEW);

    // Once the void applies nothing is left and the row goes.
    (void)m_workflow.approve(request.request.id, std::nullopt);
    // The approval must delete the stored row, not merely skip writing a new one, or the result
    // from the review would stay.
    EXPECT_FALSE(result(employee, day(2026, 5, 5)).has_value());
    // Projecting the empty day again also returns nothing, so the row does not come back.
    EXPECT_FALSE(project(employee, day(2026, 5, 5)).has_value());
}

TEST_F(AttendanceProjectionWriterTest, RefusesAnUnknownEmployeeAndWorkdaysOutOfRange)
{
    // The inner block checks the message and throws again, so that the outer macro can check the
    // type; without the rethrow it would see no exception.
    EXPECT_THROW(
        {
            try {
                project(999, day(2026, 5, 5));
            } catch (const domain::ValueError& error) {
                EXPECT_STREQ(error.what(), "Empleado no encontrado");
                throw;
            }
        },
        domain::ValueError);

    const auto employee = add_employee("EMP-W");
    insert_marking(employee, at(2026, 5, 5, 8), EventType::CHECK_IN);
    // Changed after the insert. Seven days is the most a week can hold, and the value is refused
    // rather than cut down to fit.
    set_setting("workdays_per_week", "9");
    EXPECT_THROW(project(employee, day(2026, 5, 5)), domain::ValueError);
    // The employee's own value does not rescue a broken default.
    const auto own = add_employee("EMP-W5", 5);
    insert_marking(own, at(2026, 5, 5, 8), EventType::CHECK_IN);
    EXPECT_THROW(project(own, day(2026, 5, 5)), domain::ValueError);
}

TEST_F(AttendanceProjectionWriterTest, ProjectsDaysAtBothEndsOfTheCalendar)
{
    // Each case is a closed shift near a limit of the calendar, so a window that ran past year 1
    // or year 9999 would show as an error or a missing marking.
    struct Case
    {
        const char* name;
        domain::LocalDateTime check_in;
        domain::LocalDateTime check_out;
        // Found from the times alone: on the last day 08:00 to 23:30 is 930 minutes, which shows
        // that markings late on that day are still read.
        int worked;
    };
    // The marking window of a day reaches 90 days either side; it may not leave the calendar.
    const Case cases[] = {
        {"first day", at(1, 1, 1, 8), at(1, 1, 1, 16), 480},
        {"last days", at(9999, 12, 30, 8), at(9999, 12, 30, 16), 480},
        {"ninety-one days before the end", at(9999, 10, 2, 8), at(9999, 10, 2, 9), 60},
        {"last day", at(9999, 12, 31, 8), at(9999, 12, 31, 23, 30), 930},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto employee = add_employee("EDGE-" + std::to_string(++index));
        insert_marking(employee, c.check_in, EventType::CHECK_IN);
        insert_marking(employee, c.check_out, EventType::CHECK_OUT);
        // The work date is taken from the check-in, so the window is built around the date at the
        // edge.
        const auto row = project(employee, c.check_in.date);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->source_event_count, 2);
        EXPECT_EQ(row->worked_minutes, c.worked);
        EXPECT_EQ(result(employee, c.check_in.date)->id, row->id);
    }
}

// A range run rewrites each stored day through one prepared statement; every row must end as the full write of the
// day (the reference that reads and upserts each day on its own) leaves it, whatever the row held before: each case
// changes one column of a stored day, also to a value of another type that reads back alike.
TEST_F(AttendanceProjectionWriterTest, ARangeRunLeavesEveryRowAsTheFullWriteOfItsDay)
{
    const auto employee = add_employee("EMP-S");
    // The empty braces give the default shape, 08:00 to 17:00 with a 60-minute break and a
    // tolerance of 5.
    assign_schedule(employee, {}, day(2026, 5, 1));
    // Two equal days: 08:10 is 5 minutes beyond the tolerance, so the lateness that a case alters
    // is not zero to begin with.
    for (const int d : {4, 5}) {
        insert_marking(employee, at(2026, 5, d, 8, 10), EventType::CHECK_IN);
        insert_marking(employee, at(2026, 5, d, 17, 30), EventType::CHECK_OUT);
    }
    // A last day left open: its status differs from the days before it.
    insert_marking(employee, at(2026, 5, 6, 8), EventType::CHECK_IN);
    // One entry for each day from 4 May, so the range ends on 6 May; the entries are left at their
    // defaults.
    const std::vector<ReprocessingTerms> terms(3);
    const auto sql = [&](const std::string& statement) {
        m_factory.write([&](Session& session) { session.execute(statement); });
    };
    // Uses the same clock as the writer under test, so the stamps cannot account for a difference
    // between them.
    AttendanceProjectionWriter reference(m_projection_clock, ProjectionDefaults{.shared_day_reads = false});
    const auto run = [&](const AttendanceProjectionWriter& writer) {
        m_factory.write([&](Session& session) {
            const auto outcome = writer.reproject_range(session, employee, day(2026, 5, 4), terms);
            // A range run reports a failing day in its outcome, so this has to be checked here.
            EXPECT_FALSE(outcome.failure);
        });
    };
    const auto rows = [&] {
        // SQLite's quote renders a value as an SQL literal and so keeps its type visible: the
        // number 5, the text '5 ', a blob and null all come out differently. Reading through the
        // typed row would hide such differences.
        auto session = m_factory.open();
        auto row = session.query("SELECT id || ' ' || work_date || ' ' || quote(schedule_id) || ' ' || "
                                 "quote(first_check_in) || ' ' || quote(last_check_out) || ' ' || "
                                 "quote(worked_minutes) || ' ' || quote(break_minutes) || ' ' || "
                                 "quote(lateness_minutes) || ' ' || quote(overtime_minutes) || ' ' || quote(status) || "
                                 "' ' || quote(novelty_notes) || ' ' || quote(source_event_count) || ' ' || "
                                 "quote(processed_at) || ' ' || quote(processor_version) FROM attendance_results "
                                 "ORDER BY id");
        std::vector<std::string> out;
        while (row.step()) {
            out.push_back(row.column_text(0));
        }
        return out;
    };
    // The stored days as the first run leaves them, then changed and run again an hour later.
    const auto after_change = [&](const std::string& change, const AttendanceProjectionWriter& writer) {
        sql("DELETE FROM attendance_results");
        m_projection_clock->set_local(at(2026, 12, 1, 9));
        run(m_projection);
        // The empty change stands for an untouched row; an UPDATE with nothing after SET would be
        // a syntax error.
        if (!change.empty()) {
            // Changes the middle day, so the rows before and after it show whether a neighbour was
            // disturbed.
            sql("UPDATE attendance_results SET " + change + " WHERE work_date = '2026-05-05'");
        }
        // The later hour makes a rewritten row recognisable by its stamp.
        m_projection_clock->set_local(at(2026, 12, 1, 10));
        run(writer);
        return rows();
    };

    const std::vector<std::string> changes = {
        "",
        "worked_minutes = worked_minutes + 0.5",
        "lateness_minutes = lateness_minutes + 1",
        "overtime_minutes = CAST(overtime_minutes AS TEXT) || ' '",
        "break_minutes = 7",
        "source_event_count = 3",
        "schedule_id = NULL",
        "first_check_in = '2026-05-05 08:10:01'",
        "last_check_out = CAST(last_check_out AS BLOB)",
        "first_check_in = NULL",
        "status = 'ABSENT'",
        "novelty_notes = coalesce(novelty_notes, '') || 'x'",
        "novelty_notes = ''",
        "processor_version = '0.9'",
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change);
        // The reference result is computed anew for each change, because the table is emptied and
        // rebuilt each time.
        const auto expected = after_change(change, reference);
        // Guards the two indexed reads that follow.
        ASSERT_EQ(expected.size(), 3u);
        // The last row is 6 May, the open day, whose status must not be taken over from the closed
        // days before it.
        EXPECT_NE(expected[2].find("'INCOMPLETE'"), std::string::npos) << expected[2];
        // Proves that the second run rewrote 5 May, even when nothing had been changed; a row that
        // was skipped would still show 09:00.
        EXPECT_NE(expected[1].find("'2026-12-01 10:00:00'"), std::string::npos) << expected[1];
        EXPECT_EQ(after_change(change, m_projection), expected);
    }
}

// The days of one call rewritten with the clock read for each: every row gets its own stamp, not the first one's.
TEST_F(AttendanceProjectionWriterTest, DaysRewrittenInOneCallEachGetTheirOwnStamp)
{
    // Moves on one second with each local read, which makes it visible how often the projection
    // asks for the time and which row got which answer.
    class TickingClock final : public support::Clock
    {
    public:
        std::chrono::system_clock::time_point wall_now() const override
        {
            // The other two clocks return a fixed default, since the stamps tested here come from
            // local time.
            return {};
        }
        std::chrono::steady_clock::time_point monotonic_now() const override
        {
            return {};
        }
        domain::LocalDateTime local_now() const override
        {
            // The count goes up before it is used, so the first read gives 09:00:01.
            return domain::add_seconds(at(2026, 12, 1, 9), ++m_reads);
        }

    private:
        // Mutable because the clock interface declares its reads const.
        mutable int m_reads = 0;
    };
    const auto employee = add_employee("EMP-T");
    for (const int d : {4, 5}) {
        // These rows are first stored with the fixture's own clock, so the call below rewrites
        // existing rows.
        append(employee, at(2026, 5, d, 8), EventType::CHECK_IN);
        append(employee, at(2026, 5, d, 16), EventType::CHECK_OUT);
    }
    const AttendanceProjectionWriter ticking(std::make_shared<TickingClock>());
    const auto rows = m_factory.write([&](Session& session) {
        return ticking.project_days(session, employee, {day(2026, 5, 4), day(2026, 5, 5)});
    });
    ASSERT_EQ(rows.size(), 2u);
    // Either day could have come back without a row, so both are checked before they are
    // dereferenced.
    ASSERT_TRUE(rows[0] && rows[1]);
    // One second for the first day and two for the second: a stamp taken once for the whole call
    // would give both rows the same time.
    EXPECT_EQ(rows[0]->processed_at, domain::add_seconds(at(2026, 12, 1, 9), 1));
    EXPECT_EQ(rows[1]->processed_at, domain::add_seconds(at(2026, 12, 1, 9), 2));
    // The stored rows are read as well, in case the right stamp were returned but another one
    // written.
    EXPECT_EQ(result(employee, day(2026, 5, 4))->processed_at, rows[0]->processed_at);
    EXPECT_EQ(result(employee, day(2026, 5, 5))->processed_at, rows[1]->processed_at);
}

// A range starting mid-week: a schedule-free day's weekly sum counts the days stored before the range in its week,
// as the reference that sums each day from the table does.
TEST_F(AttendanceProjectionWriterTest, ARangeStartingMidWeekCountsTheDaysStoredBeforeIt)
{
    // Five workdays, set on the employee, match the Monday to Friday added below.
    const auto employee = add_employee("EMP-W", 5);
    for (int d = 4; d <= 8; ++d) {
        // 07:00 to 16:00 is 540 minutes a day, and append stores a result for each, including the
        // two days before the range.
        append(employee, at(2026, 5, d, 7), EventType::CHECK_IN);
        append(employee, at(2026, 5, d, 16), EventType::CHECK_OUT);
    }
    // Three entries starting on Wednesday 6 May cover Wednesday, Thursday and Friday.
    std::vector<ReprocessingTerms> terms(3);
    for (auto& day_terms : terms) {
        // 20 hours are 1200 minutes. Monday and Tuesday make 1080, and Wednesday brings the sum to
        // 1620, so the weekly limit is crossed on the first day of the range.
        day_terms.weekly_hours_limit = 20;
    }
    AttendanceProjectionWriter reference(m_projection_clock, ProjectionDefaults{.shared_day_reads = false});
    // Each day's worked and overtime minutes.
    const auto run = [&](const AttendanceProjectionWriter& writer) {
        // The write call hands back what the function returns, so the minutes can be collected
        // inside the transaction.
        return m_factory.write([&](Session& session) {
            const auto outcome = writer.reproject_range(session, employee, day(2026, 5, 6), terms);
            EXPECT_FALSE(outcome.failure);
            std::vector<std::pair<int, int>> minutes;
            for (const auto& row : outcome.rows) {
                minutes.emplace_back(row.worked_minutes, row.overtime_minutes);
            }
            return minutes;
        });
    };
    const auto expected = run(reference);
    // Confirms one row per entry before the first one is read.
    ASSERT_EQ(expected.size(), 3u);
    // The limit is passed on the Wednesday: the Monday and Tuesday count.
    EXPECT_GT(expected[0].second, 0);
    // The second run meets rows that the reference has just rewritten, and must count each day of
    // the range once to arrive at the same minutes.
    EXPECT_EQ(run(m_projection), expected);
}

} // namespace
} // namespace velmora::persistence
