/*
 * Tests the storage of daily attendance results, one row per employee and date. Rows are written
 * through upserts, a batch rewriter or plain SQL, then read back by range, page, day, open state
 * or as reduced day facts. Several reads are checked against a broader read of the same data
 * instead of fixed answers, with tables drawn from seeded random generators, so list_between and
 * list_open_rows_before act as references for the narrower reads. A manual clock shared with the
 * repository makes the processing time predictable.
 */
#include "velmora/persistence/repositories/attendance_result_repository.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "manual_clock.h"
#include "people_seed.h"
#include "test_database.h"

namespace velmora::persistence {
namespace {

using domain::AttendanceStatus;
using test::at;
using test::count_rows;
using test::day;

class AttendanceResultRepositoryTest : public ::testing::Test
{
protected:
    // These members initialise in order, and the later ones use the earlier: the repositories need
    // the factory, and the ids need the repositories. The first employee is created before the
    // second, and the expected orders rely on its id being the lower one.
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    // The test and the repository hold the same clock object, so moving it here changes the
    // processed_at of the next write.
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>(at(2025, 3, 10, 18));
    AttendanceResultRepository m_results{m_factory, m_clock};
    EmployeeRepository m_employees{m_factory};
    std::int64_t m_first = m_employees.create(test::employee_values("EMP-1", "Uno"), std::nullopt).id;
    std::int64_t m_second = m_employees.create(test::employee_values("EMP-2", "Dos"), std::nullopt).id;
    std::int64_t m_schedule = ScheduleRepository(m_factory).create(test::schedule_values("Diurno"), std::nullopt).id;

    // Stores a day from 08:00 to 17:00, or without the check-out when open is set. The status
    // stays COMPLETE even for an open day unless the caller passes another one, so the open-row
    // tests depend on the times and not on the status.
    AttendanceResult store(std::int64_t employee,
                           const domain::LocalDate& date,
                           bool open = false,
                           AttendanceStatus status = AttendanceStatus::COMPLETE)
    {
        AttendanceResultValues values;
        values.first_check_in = domain::combine(date, {8, 0, 0, 0});
        if (!open) {
            values.last_check_out = domain::combine(date, {17, 0, 0, 0});
        }
        values.status = status;
        return m_results.upsert(employee, date, values);
    }

    /// The fixture's two employees and four more.
    std::vector<std::int64_t> six_employees()
    {
        // Ids are listed in creation order, the fixture's two first and then EMP-3 to EMP-6.
        std::vector<std::int64_t> staff = {m_first, m_second};
        for (int index = 3; index <= 6; ++index) {
            staff.push_back(
                m_employees.create(test::employee_values("EMP-" + std::to_string(index), "Persona"), std::nullopt).id);
        }
        return staff;
    }

    // Reduces rows to date and employee, the pair that identifies a day, and keeps their order so
    // that comparisons also check the sorting.
    static std::vector<std::pair<domain::LocalDate, std::int64_t>> keys(const std::vector<AttendanceResult>& rows)
    {
        std::vector<std::pair<domain::LocalDate, std::int64_t>> out;
        for (const auto& row : rows) {
            out.emplace_back(row.work_date, row.employee_id);
        }
        return out;
    }
};

// The first call fills the fields and the second passes defaults for the same employee and day.
// The row keeps its id while its values are replaced, not merged: 510 worked minutes become 0 and
// the notes and schedule become null.
TEST_F(AttendanceResultRepositoryTest, UpsertKeepsOneRowHoldingTheLastCallsValues)
{
    AttendanceResultValues values;
    values.schedule_id = m_schedule;
    values.first_check_in = at(2025, 3, 10, 8);
    values.last_check_out = at(2025, 3, 10, 17, 30);
    values.worked_minutes = 510;
    values.break_minutes = 60;
    values.lateness_minutes = 3;
    values.overtime_minutes = 30;
    values.status = AttendanceStatus::COMPLETE;
    values.novelty_notes = "LATE_ARRIVAL";
    values.source_event_count = 4;
    values.processor_version = "2.0.0";
    const auto first = m_results.upsert(m_first, day(2025, 3, 10), values);
    EXPECT_EQ(first.processed_at, at(2025, 3, 10, 18));
    EXPECT_EQ(first.novelty_notes, "LATE_ARRIVAL");

    // Carries seconds and a fraction, so the comparison of processed_at below also shows that the
    // stored time is not rounded.
    const auto later = domain::make_date_time(2025, 3, 11, 7, 15, 2, 500);
    m_clock->set_local(later);
    const auto second = m_results.upsert(m_first, day(2025, 3, 10), {});
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(count_rows(m_factory, "attendance_results"), 1);
    EXPECT_FALSE(second.first_check_in) << "null times clear the earlier ones";
    EXPECT_FALSE(second.last_check_out);
    EXPECT_FALSE(second.schedule_id);
    EXPECT_FALSE(second.novelty_notes);
    EXPECT_EQ(second.worked_minutes, 0);
    // Status and processor version have defaults instead of nulls, so an empty set of values
    // resets them to INCOMPLETE and 1.0.0.
    EXPECT_EQ(second.status, AttendanceStatus::INCOMPLETE);
    EXPECT_EQ(second.processor_version, "1.0.0");
    EXPECT_EQ(second.processed_at, later);
}

// The rewriter leaves the schedule column alone for a day that keeps its schedule and falls back to a full update
// for one whose schedule changed: every transition must end with all the new values, through one rewriter whose
// bindings carry over from row to row.
TEST_F(AttendanceResultRepositoryTest, RewritesStoreEveryValueWhetherTheDayKeepsOrChangesItsSchedule)
{
    const std::int64_t other = ScheduleRepository(m_factory).create(test::schedule_values("Nocturno"), std::nullopt).id;
    // stored is the schedule the day has before the rewrite and written the one it must have
    // afterwards.
    struct Case
    {
        const char* label;
        std::optional<std::int64_t> stored;
        std::optional<std::int64_t> written;
    };
    // The order mixes the two kinds of update: two days that keep their schedule, three that
    // change it, then one that keeps it again. A binding left over from the previous row would
    // therefore show up in the checks.
    const std::vector<Case> cases = {
        {"keeps none", std::nullopt, std::nullopt},
        {"keeps its schedule", m_schedule, m_schedule},
        {"gets a schedule", std::nullopt, m_schedule},
        {"changes schedule", m_schedule, other},
        {"loses its schedule", other, std::nullopt},
        {"keeps its schedule after a change", other, other},
    };
    std::vector<std::int64_t> ids;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        AttendanceResultValues values;
        values.schedule_id = cases[index].stored;
        values.worked_minutes = 1;
        // The case index is also the day offset from 3 March, so the fifth case lands on 7 March
        // and no two cases share a row.
        ids.push_back(m_results.upsert(m_first, domain::add_days(day(2025, 3, 3), static_cast<int>(index)), values).id);
    }
    const auto stamp = domain::make_date_time(2025, 3, 12, 9, 30, 0, 250);
    m_factory.write([&](Session& session) {
        // One rewriter serves the whole batch inside a single write, so its statements are reused
        // across the cases.
        AttendanceResultRewriter rewriter(session);
        for (std::size_t index = 0; index < cases.size(); ++index) {
            AttendanceResultValues values;
            values.schedule_id = cases[index].written;
            // Minute, worked minutes and status vary with the index: case 3 writes 08:03, 103
            // minutes and INCOMPLETE. Values carried over from a neighbouring row would differ
            // from these.
            values.first_check_in = at(2025, 3, 3, 8, static_cast<int>(index));
            values.worked_minutes = 100 + static_cast<int>(index);
            values.status = index % 2 == 0 ? AttendanceStatus::COMPLETE : AttendanceStatus::INCOMPLETE;
            EXPECT_TRUE(rewriter.rewrite(ids[index], values, stamp)) << cases[index].label;
        }
        // The id lies beyond the ones just stored. The rewriter reports that nothing matched
        // instead of inserting a row, which the count after the write confirms.
        EXPECT_FALSE(rewriter.rewrite(ids.back() + 100, {}, stamp)) << "no such row";
        return 0;
    });
    EXPECT_EQ(count_rows(m_factory, "attendance_results"), static_cast<std::int64_t>(cases.size()));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].label);
        const auto row =
            m_results.get_by_employee_date(m_first, domain::add_days(day(2025, 3, 3), static_cast<int>(index)));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->schedule_id, cases[index].written);
        EXPECT_EQ(row->first_check_in, at(2025, 3, 3, 8, static_cast<int>(index)));
        EXPECT_EQ(row->worked_minutes, 100 + static_cast<int>(index));
        EXPECT_EQ(row->status, index % 2 == 0 ? AttendanceStatus::COMPLETE : AttendanceStatus::INCOMPLETE);
        // The time comes from the stamp passed to the rewriter and not from the manual clock,
        // which still stands at 10 March.
        EXPECT_EQ(row->processed_at, stamp);
    }
}

// Both calls report through their result whether the day existed. Forcing a status on a missing
// day yields no value, and deleting the same day twice gives true and then false.
TEST_F(AttendanceResultRepositoryTest, ForceStatusAndDeleteOnlyTouchAnExistingDay)
{
    EXPECT_FALSE(m_results.force_status(m_first, day(2025, 3, 10), AttendanceStatus::IN_REVIEW));
    EXPECT_EQ(count_rows(m_factory, "attendance_results"), 0) << "nothing is created";

    store(m_first, day(2025, 3, 10));
    // Moved forward so that the new processing time can be told from that of the first write,
    // while the 17:00 check-out must survive the forced status.
    m_clock->set_local(at(2025, 3, 12, 9));
    const auto forced = m_results.force_status(m_first, day(2025, 3, 10), AttendanceStatus::IN_REVIEW);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->status, AttendanceStatus::IN_REVIEW);
    EXPECT_EQ(forced->processed_at, at(2025, 3, 12, 9));
    EXPECT_EQ(forced->last_check_out, at(2025, 3, 10, 17));

    EXPECT_TRUE(m_results.delete_by_employee_date(m_first, day(2025, 3, 10)));
    EXPECT_FALSE(m_results.delete_by_employee_date(m_first, day(2025, 3, 10)));
}

TEST_F(AttendanceResultRepositoryTest, RangeListsOrderByDateDescendingThenEmployeeAndLoadRelations)
{
    AttendanceResultValues with_schedule;
    with_schedule.schedule_id = m_schedule;
    // Written before the first employee's row of the same date, so insertion order cannot pass for
    // the expected employee order.
    m_results.upsert(m_second, day(2025, 3, 10), with_schedule);
    store(m_first, day(2025, 3, 10), false, AttendanceStatus::INCOMPLETE);
    store(m_first, day(2025, 3, 11), false, AttendanceStatus::IN_REVIEW);
    store(m_second, day(2025, 3, 12));
    store(m_first, day(2025, 3, 13));

    // Both ends of the range are inclusive: 10 and 12 March appear, and 13 March does not.
    const auto rows = m_results.list_between(day(2025, 3, 10), day(2025, 3, 12));
    EXPECT_EQ(keys(rows),
              (std::vector<std::pair<domain::LocalDate, std::int64_t>>{{day(2025, 3, 12), m_second},
                                                                       {day(2025, 3, 11), m_first},
                                                                       {day(2025, 3, 10), m_first},
                                                                       {day(2025, 3, 10), m_second}}));
    ASSERT_TRUE(rows.back().employee);
    EXPECT_EQ(rows.back().employee->employee_id, "EMP-2");
    // The last row is the second employee's 10 March, the only one stored with a schedule. The
    // first row has none and must come back with an empty relation, not be dropped.
    ASSERT_TRUE(rows.back().schedule);
    EXPECT_EQ(rows.back().schedule->name, "Diurno");
    EXPECT_FALSE(rows.front().schedule);
    EXPECT_EQ(m_results.list_between(day(2025, 3, 10), day(2025, 3, 13), m_first).size(), 3u);
    EXPECT_EQ(keys(m_results.list_by_date(day(2025, 3, 10))),
              (std::vector<std::pair<domain::LocalDate, std::int64_t>>{{day(2025, 3, 10), m_first},
                                                                       {day(2025, 3, 10), m_second}}));
    const auto one = m_results.get_by_employee_date(m_second, day(2025, 3, 10));
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->schedule);

    struct Case
    {
        std::vector<AttendanceStatus> statuses;
        std::int64_t count;
    };
    // On 10 March there are two rows, both INCOMPLETE: one stored that way, the other by default.
    // The IN_REVIEW and COMPLETE rows are on other dates, so naming those statuses adds nothing,
    // and an empty status list counts zero instead of everything.
    const Case cases[] = {
        {{}, 0},
        {{AttendanceStatus::INCOMPLETE}, 2},
        {{AttendanceStatus::INCOMPLETE, AttendanceStatus::COMPLETE, AttendanceStatus::IN_REVIEW}, 2},
        {{AttendanceStatus::COMPLETE}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statuses.size());
        EXPECT_EQ(m_results.count_by_status(day(2025, 3, 10), c.statuses), c.count);
    }
}

TEST_F(AttendanceResultRepositoryTest, PagedRangeClampsThePageAndCountsAllMatches)
{
    m_factory.write([&](Session& session) {
        // Writes 260 rows, 130 days for two employees, with one prepared statement in one write
        // instead of 260 separate upserts.
        auto insert =
            session.prepare("INSERT INTO attendance_results (employee_id, work_date, worked_minutes, break_minutes, "
                            "lateness_minutes, overtime_minutes, status, source_event_count, processor_version) "
                            "VALUES (?, ?, 0, 0, 0, 0, 'COMPLETE', 0, '1.0.0')");
        for (int i = 0; i < 130; ++i) {
            for (const auto employee : {m_first, m_second}) {
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so this has to come before the bind.
                insert.reset(true);
                insert.bind_all(employee, domain::add_days(day(2025, 1, 1), i));
                insert.execute();
            }
        }
    });
    struct Case
    {
        int page;
        int page_size;
        std::optional<std::int64_t> employee;
        std::size_t rows;
        std::int64_t total;
    };
    // Page numbers below 1 are read as 1, and page sizes are held between 1 and 200. With 260
    // matches, page 2 of 200 holds the remaining 60; with 130 for one employee, page 3 of 50 holds
    // 30. The total counts the matches before paging.
    const Case cases[] = {
        {1, 1000, std::nullopt, 200, 260},
        {0, 1000, std::nullopt, 200, 260},
        {2, 200, std::nullopt, 60, 260},
        {1, 0, m_second, 1, 130},
        {3, 50, m_first, 30, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " size " << c.page_size);
        const auto page =
            m_results.list_between_page(day(2025, 1, 1), day(2025, 12, 31), c.page, c.page_size, c.employee);
        EXPECT_EQ(page.rows.size(), c.rows);
        EXPECT_EQ(page.total, c.total);
    }
    // The last day written is 1 January plus 129 days, 10 May, so the newest page of two holds
    // both employees on that date.
    const auto first = m_results.list_between_page(day(2025, 1, 1), day(2025, 12, 31), 1, 2);
    EXPECT_EQ(keys(first.rows),
              (std::vector<std::pair<domain::LocalDate, std::int64_t>>{{day(2025, 5, 10), m_first},
                                                                       {day(2025, 5, 10), m_second}}));
}

// An open row has a check-in and no check-out. The window covers the given number of days before
// the target and leaves out the target itself.
TEST_F(AttendanceResultRepositoryTest, OpenRowsBeforeLookOnlyAtTheLookbackDaysBeforeTheTarget)
{
    store(m_first, day(2025, 3, 10), true); // the target itself
    store(m_first, day(2025, 3, 9), true);
    // This closed day must not hide the same employee's open row of 5 March, which the 7-day case
    // expects.
    store(m_second, day(2025, 3, 9)); // closed
    store(m_second, day(2025, 3, 5), true);
    store(m_second, day(2025, 3, 1), true);         // beyond a 7-day lookback
    m_results.upsert(m_first, day(2025, 3, 8), {}); // no check-in at all

    struct Case
    {
        int lookback;
        std::vector<std::pair<domain::LocalDate, std::int64_t>> rows;
    };
    // A lookback of zero or less gives an empty window. Seven days before 10 March reach back to 3
    // March, so 5 March is found and 1 March is not; 180 days take in both.
    const Case cases[] = {
        {0, {}},
        {-3, {}},
        {1, {{day(2025, 3, 9), m_first}}},
        {7, {{day(2025, 3, 9), m_first}, {day(2025, 3, 5), m_second}}},
        {180, {{day(2025, 3, 9), m_first}, {day(2025, 3, 5), m_second}, {day(2025, 3, 1), m_second}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lookback);
        EXPECT_EQ(keys(m_results.list_open_rows_before(day(2025, 3, 10), c.lookback)), c.rows);
    }
}

// The per-employee read must give, for every asked employee, the newest row of the company-wide read: random
// tables of open, closed and empty rows, look-backs and employee lists.
TEST_F(AttendanceResultRepositoryTest, LatestOpenRowsAreTheNewestOfTheFullWindowRead)
{
    // The fixed seed gives the same number sequence on each run, so a failing round can be
    // repeated, and the trace names it.
    std::mt19937 random(51);
    const std::vector<std::int64_t> staff = six_employees();
    const domain::LocalDate target = day(2025, 3, 10);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        m_factory.write([](Session& session) { session.execute("DELETE FROM attendance_results"); });
        // Runs from 420 days before the target to 3 days after it, past the longest lookback of
        // 400 on one side and past the excluded target on the other.
        std::uniform_int_distribution<int> offset(-420, 3);
        std::uniform_int_distribution<int> kind(0, 9);
        for (const auto employee : staff) {
            // Between 0 and 11 writes per employee, so some have no rows. A date drawn twice is
            // upserted onto the same row.
            for (int row = random() % 12; row > 0; --row) {
                const auto date = domain::add_days(target, offset(random));
                const int k = kind(random);
                // Of the ten values, 0 stores a day without times, 1 to 4 an open day and 5 to 9 a
                // closed one.
                if (k == 0) {
                    m_results.upsert(employee, date, {});
                } else {
                    store(employee, date, k <= 4);
                }
            }
        }
        const int lookbacks[] = {0, 1, 7, 90, 365, 400};
        const int lookback = lookbacks[random() % std::size(lookbacks)];
        std::vector<std::int64_t> asked;
        for (const auto employee : staff) {
            if (random() % 3 != 0) {
                asked.push_back(employee);
            }
        }
        // Repeating an employee in the request must not repeat that employee's row in the result.
        if (random() % 4 == 0 && !asked.empty()) {
            asked.push_back(asked.front()); // asked twice
        }
        std::vector<std::pair<domain::LocalDate, std::int64_t>> expected;
        std::set<std::int64_t> seen;
        for (const auto& row : m_results.list_open_rows_before(target, lookback)) {
            const bool is_asked = std::find(asked.begin(), asked.end(), row.employee_id) != asked.end();
            // The company read runs from newest to oldest, so the first row met for an employee is
            // that employee's latest. The insert succeeds only on that first meeting, and older
            // rows are passed over. What remains is also in the order the narrower read must
            // return.
            if (is_asked && seen.insert(row.employee_id).second) {
                expected.emplace_back(row.work_date, row.employee_id);
            }
        }
        const auto latest = m_results.list_latest_open_rows_before(target, lookback, asked);
        EXPECT_EQ(keys(latest), expected);
        for (const auto& row : latest) {
            EXPECT_TRUE(row.employee) << "with relations";
        }
    }
}

// The read of some employees gives the company read's rows of those employees, in its order (date descending, then
// employee), including dates past the end of the calendar month and employees asked without rows.
TEST_F(AttendanceResultRepositoryTest, RowsOfSomeEmployeesAreThoseOfTheCompanyRead)
{
    std::mt19937 random(5151);
    const std::vector<std::int64_t> staff = six_employees();
    const domain::LocalDate from = day(2025, 3, 24);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        m_factory.write([](Session& session) { session.execute("DELETE FROM attendance_results"); });
        // Dates fall between 21 March and 9 April, while the range ends on 6 April at the latest,
        // so rows can lie outside it on both sides.
        std::uniform_int_distribution<int> offset(-3, 16);
        for (const auto employee : staff) {
            for (int row = random() % 10; row > 0; --row) {
                store(employee, domain::add_days(from, offset(random)), random() % 2 == 0);
            }
        }
        const domain::LocalDate to = domain::add_days(from, static_cast<int>(random() % 14));
        // Each employee is asked for with even odds, so the set can also be empty, in which case
        // the read must return nothing.
        std::set<std::int64_t> asked;
        for (const auto employee : staff) {
            if (random() % 2 == 0) {
                asked.insert(employee);
            }
        }
        std::vector<std::pair<domain::LocalDate, std::int64_t>> expected;
        // Filtering the full range read keeps its order, so the comparison below fixes the sorting
        // of list_between_of as well as its rows.
        for (const auto& row : m_results.list_between(from, to)) {
            if (asked.contains(row.employee_id)) {
                expected.emplace_back(row.work_date, row.employee_id);
            }
        }
        const auto some = m_results.list_between_of(from, to, asked);
        EXPECT_EQ(keys(some), expected);
        for (const auto& row : some) {
            EXPECT_TRUE(row.employee) << "with relations";
        }
    }
}

// The day facts are the range list's rows read with fewer columns: the same rows in the same order, with the same
// relations, and every column they read as the full read gives it, for the company and for one employee.
TEST_F(AttendanceResultRepositoryTest, DayFactsAreTheRangeListsRowsInTheirColumns)
{
    std::mt19937 random(20261215);
    const std::vector<std::int64_t> staff = six_employees();
    ScheduleRepository schedules(m_factory);
    const std::int64_t night = schedules.create(test::schedule_values("Nocturno"), std::nullopt).id;
    const domain::LocalDate from = day(2025, 3, 24);
    for (const auto employee : staff) {
        // Every employee has a day inside the range, some also days outside it.
        for (int row = 1 + static_cast<int>(random() % 12); row > 0; --row) {
            // The loop counts down to 1, and that last write goes to 26 March, which is what gives
            // each employee a day inside the range. The other writes land between 21 March and 9
            // April and may hit the same date again, replacing the row.
            const domain::LocalDate date =
                domain::add_days(from, row == 1 ? 2 : static_cast<int>(random() % 20) - 3);
            AttendanceResultValues values;
            // Shape 0 has no schedule, 1 has the night schedule, and 2 and 3 have the fixture's.
            // Shape 3 also lacks both times, so null columns and missing relations are compared
            // too.
            const int shape = static_cast<int>(random() % 4);
            values.schedule_id = shape == 0 ? std::nullopt : std::optional<std::int64_t>(shape == 1 ? night : m_schedule);
            if (shape != 3) {
                values.first_check_in = domain::combine(date, {7, static_cast<int>(random() % 60), 0, 0});
                values.last_check_out = domain::combine(date, {16, static_cast<int>(random() % 60), 0, 0});
            }
            values.worked_minutes = static_cast<int>(random() % 600);
            values.break_minutes = static_cast<int>(random() % 90);
            values.lateness_minutes = static_cast<int>(random() % 30);
            values.overtime_minutes = static_cast<int>(random() % 120);
            values.source_event_count = static_cast<int>(random() % 6);
            values.novelty_notes = std::string("nota");
            m_results.upsert(employee, date, values);
        }
    }
    // Lists the columns that both reads must agree on. Lateness, status and notes are left out and
    // so are not compared here. A missing relation becomes an empty string, which makes a lost
    // employee or schedule show up as a difference and not as a null access.
    const auto facts_of = [](const AttendanceResult& row) {
        return std::make_tuple(row.id,
                               row.employee_id,
                               row.work_date,
                               row.schedule_id,
                               row.first_check_in,
                               row.last_check_out,
                               row.worked_minutes,
                               row.break_minutes,
                               row.overtime_minutes,
                               row.source_event_count,
                               row.employee ? row.employee->employee_id : std::string(),
                               row.schedule ? row.schedule->name : std::string());
    };
    const domain::LocalDate to = domain::add_days(from, 10);
    // No value asks for the whole company; the other two ask for one employee each, one from the
    // fixture and one created for this test.
    const std::optional<std::int64_t> asked[] = {std::nullopt, staff[0], staff[3]};
    for (const auto& employee : asked) {
        SCOPED_TRACE(employee.value_or(0));
        const auto full = m_results.list_between(from, to, employee);
        const auto facts = m_results.list_day_facts_between(from, to, employee);
        // Stops the test on different sizes, since the loop below indexes both lists with the same
        // counter. The check after it keeps an empty range from passing without comparing
        // anything.
        ASSERT_EQ(facts.size(), full.size());
        ASSERT_FALSE(full.empty());
        for (std::size_t i = 0; i < full.size(); ++i) {
            EXPECT_EQ(facts_of(facts[i]), facts_of(full[i])) << i;
        }
    }
}

TEST_F(AttendanceResultRepositoryTest, DayFactsComeByDateThenEmployeeWhateverOrderTheDaysWereWritten)
{
    const std::int64_t third = m_employees.create(test::employee_values("EMP-3", "Tres"), std::nullopt).id;
    // Each date's rows written in another order of the employees: as they run, backwards, and mixed.
    const std::vector<std::pair<domain::LocalDate, std::vector<std::int64_t>>> writes = {
        {day(2025, 3, 10), {m_first, m_second, third}},
        {day(2025, 3, 11), {third, m_second, m_first}},
        {day(2025, 3, 12), {m_second, third, m_first}},
    };
    std::vector<std::pair<domain::LocalDate, std::int64_t>> expected;
    for (const auto& [date, employees] : writes) {
        for (const auto employee : employees) {
            store(employee, date);
        }
    }
    // Built from the newest date to the oldest, with employees in the order they were created,
    // whatever the write order above. On 11 March the rows were stored backwards, so a read that
    // followed insertion order would fail there.
    for (const auto& date : {day(2025, 3, 12), day(2025, 3, 11), day(2025, 3, 10)}) {
        for (const auto employee : {m_first, m_second, third}) {
            expected.emplace_back(date, employee);
        }
    }
    // The reduced read and the full read are held to the same expected order, so neither can drift
    // from the other unnoticed.
    EXPECT_EQ(keys(m_results.list_day_facts_between(day(2025, 3, 10), day(2025, 3, 12))), expected);
    EXPECT_EQ(keys(m_results.list_between(day(2025, 3, 10), day(2025, 3, 12))), expected);
}

// A read meets each employee and schedule once and every row naming it shares that one copy: each row must still
// carry its own employee and its own schedule (or none), as stored, in every read with relations.
TEST_F(AttendanceResultRepositoryTest, RowsShareTheEmployeeAndScheduleTheyName)
{
    ScheduleRepository schedules(m_factory);
    const std::int64_t night = schedules.create(test::schedule_values("Nocturno"), std::nullopt).id;
    const domain::LocalDate monday = day(2025, 3, 3);
    struct Stored
    {
        std::int64_t employee;
        int day_offset;
        std::optional<std::int64_t> schedule;
    };
    // Both employees use both schedules, the night one twice for the second employee, and one day
    // has none. A relation attached to the wrong row would therefore change a name or fill an
    // empty schedule.
    const Stored stored[] = {{m_first, 0, m_schedule},
                             {m_first, 1, night},
                             {m_first, 2, std::nullopt},
                             {m_second, 0, night},
                             {m_second, 1, night},
                             {m_second, 2, m_schedule}};
    for (const auto& row : stored) {
        AttendanceResultValues values;
        values.schedule_id = row.schedule;
        m_results.upsert(row.employee, domain::add_days(monday, row.day_offset), values);
    }
    const auto to = domain::add_days(monday, 2);
    // The results are kept in this array for the whole check, so the raw pointers collected from
    // their rows stay valid.
    const std::pair<const char*, std::vector<AttendanceResult>> reads[] = {
        {"list_between", m_results.list_between(monday, to)},
        {"list_between of one", m_results.list_between(monday, to, m_second)},
        {"list_between_of", m_results.list_between_of(monday, to, {m_first, m_second})},
        {"list_between_page", m_results.list_between_page(monday, to, 1, 10).rows},
        {"list_by_date", m_results.list_by_date(domain::add_days(monday, 1))},
    };
    for (const auto& [name, rows] : reads) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(rows.empty());
        // Fresh maps for each read: sharing is expected among the rows of one result, not between
        // two results.
        std::map<std::int64_t, const Employee*> employee_of;
        std::map<std::int64_t, const WorkSchedule*> schedule_of;
        for (const auto& row : rows) {
            ASSERT_TRUE(row.employee);
            EXPECT_EQ(row.employee->id, row.employee_id);
            // Compared with a separate read by id, so the shared copy is checked against the
            // stored employee and not just against itself.
            EXPECT_EQ(row.employee->full_name, m_employees.get_by_id(row.employee_id)->full_name);
            // The first row of an employee stores its pointer and compares it with itself. For
            // later rows try_emplace leaves the stored pointer in place and returns it, so the
            // comparison fails if a row carries a second copy.
            EXPECT_EQ(employee_of.try_emplace(row.employee_id, row.employee.get()).first->second, row.employee.get())
                << "one copy per employee";
            // A row has a schedule object exactly when it has a schedule id. This stops the test
            // before the code below dereferences an id that is absent.
            ASSERT_EQ(row.schedule.has_value(), row.schedule_id.has_value());
            if (row.schedule) {
                EXPECT_EQ(row.schedule->id, *row.schedule_id);
                EXPECT_EQ(row.schedule->name, schedules.get_by_id(*row.schedule_id)->name);
                // The same pointer check for schedules, keyed by schedule id, so rows of different
                // employees on the night schedule must share one object as well.
                EXPECT_EQ(schedule_of.try_emplace(*row.schedule_id, row.schedule.get()).first->second,
                          row.schedule.get());
            }
        }
    }
}

} // namespace
} // namespace velmora::persistence
