/*
 * Checks how marks read from the database tell which attendance inputs changed between two reads.
 * The fixture stores two employees with a day each, a schedule and a setting; a table of writes
 * then runs between pairs of reads, and the employee marks and the shared mark are compared by
 * inequality, so their actual values do not matter. A second test follows raw markings, where the
 * highest id from one read is passed to the next to learn who was marked in between.
 */
#include "velmora/persistence/repositories/results_input_marks.h"

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "manual_clock.h"
#include "people_seed.h"
#include "raw_marking_seed.h"
#include "table_reads.h"
#include "test_database.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/projected_day_rows.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::persistence {
namespace {

using test::at;
using test::day;

class ResultsInputMarksTest : public ::testing::Test
{
protected:
    // The members are already initialised when this body runs, so both employees exist. Storing
    // their days and the rate here makes later writes of the same keys changes to existing data.
    ResultsInputMarksTest()
    {
        store_day(m_ana, day(2026, 3, 2));
        store_day(m_beto, day(2026, 3, 2));
        m_settings.set("overtime_rate", "1.25");
    }

    // The worked minutes are stored as passed, not derived from the two times: 08:00 to 17:00
    // spans 540 minutes while the default is 480. Passing 500 for a stored day therefore changes
    // that one value.
    void store_day(std::int64_t employee, const domain::LocalDate& date, int worked_minutes = 480)
    {
        AttendanceResultValues values;
        values.first_check_in = domain::combine(date, {8, 0, 0, 0});
        values.last_check_out = domain::combine(date, {17, 0, 0, 0});
        values.worked_minutes = worked_minutes;
        m_results.upsert(employee, date, values);
    }

    /// Runs `sql` on a connection of its own, as another process would.
    void elsewhere(const std::string& sql)
    {
        // The connection lives only for this call and bypasses the repositories, so a mark that
        // moves here cannot depend on their code.
        Connection other(m_database.database_path());
        other.execute_script(sql);
    }

    std::string ana() const
    {
        return std::to_string(m_ana);
    }

    // Members initialise in declaration order: this one precedes the database, and the factory and
    // clock precede the repositories built from them. Moving the employee ids above their
    // repository would use it before construction.
    test::TableReads m_day_result_reads{"attendance_results"};
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>(at(2026, 3, 10, 18));
    AttendanceResultRepository m_results{m_factory, m_clock};
    EmployeeRepository m_employees{m_factory};
    SettingsRepository m_settings{m_factory, m_database.folder()};
    std::int64_t m_ana = m_employees.create(test::employee_values("E-1", "Ana"), std::nullopt).id;
    std::int64_t m_beto = m_employees.create(test::employee_values("E-2", "Beto"), std::nullopt).id;
    std::int64_t m_schedule = ScheduleRepository(m_factory).create(test::schedule_values("Diurno"), std::nullopt).id;
    ResultsInputMarksReader m_reader{m_factory};
};

// Every write of what the rows are valued from moves the mark it concerns, and only that one, whoever writes it
// and however; a write that changes nothing valued moves none.
TEST_F(ResultsInputMarksTest, EachWriteMovesTheMarkOfWhatItChanges)
{
    // The mark a case is expected to move: Ana's own, the shared one, or neither. Beto's is
    // expected to stay still in every case.
    enum class Moves
    {
        NOTHING,
        ANA,
        EVERYONE,
    };
    struct Case
    {
        const char* name;
        std::function<void()> write;
        Moves moves;
    };
    // The cases share one database and run in this order, so later ones build on earlier ones. The
    // day stored first is rewritten by the third case, and the last case saves back the 1.5 set
    // just before it.
    const std::vector<Case> cases{
        {"a new day of Ana", [&] { store_day(m_ana, day(2026, 3, 3)); }, Moves::ANA},
        // An update in place marks the employee whether or not the values moved: no trigger tells them apart
        // without costing every rewritten day.
        {"Ana's day written again", [&] { store_day(m_ana, day(2026, 3, 2), 500); }, Moves::ANA},
        {"Ana's days rewritten in place as reprocessing rewrites them",
         [&] {
             // Both days are read once and then written back through the same rows object and
             // session, a different path from the repository's upsert.
             m_factory.write([&](Session& session) {
                 ProjectedDayRows rows =
                     ProjectedDayRows::read_for_range(session, m_ana, day(2026, 3, 2), day(2026, 3, 3));
                 for (const int date : {2, 3}) {
                     AttendanceResultValues values;
                     values.first_check_in = at(2026, 3, date, 9);
                     values.last_check_out = at(2026, 3, date, 17);
                     rows.write(session, day(2026, 3, date), values, at(2026, 3, 10, 20));
                 }
             });
         },
         Moves::ANA},
        {"Ana's day put in review",
         [&] { m_results.force_status(m_ana, day(2026, 3, 2), domain::AttendanceStatus::IN_REVIEW); },
         Moves::ANA},
        {"Ana's day deleted", [&] { m_results.delete_by_employee_date(m_ana, day(2026, 3, 2)); }, Moves::ANA},
        // The conflict clause of the statement that fires a trigger overrides those inside it.
        {"a correction of Ana applied elsewhere with INSERT OR IGNORE",
         [&] {
             elsewhere("INSERT OR IGNORE INTO adjustments (employee_id, work_date, adjustment_type, reason, status) "
                       "VALUES (" +
                       ana() + ", '2026-03-04', 'EVENT_VOID', 'Error', 'APPLIED')");
         },
         Moves::ANA},
        {"a correction of Ana requested",
         [&] {
             // The request needs the id of an existing marking, so one is stored within the
             // measured write. The loop compares only employee and shared marks, so the new
             // marking id is not itself checked here.
             const std::int64_t marking =
                 test::seed_raw_marking(m_factory, m_ana, at(2026, 3, 2, 8), domain::EventType::CHECK_IN).id;
             elsewhere("INSERT INTO attendance_adjustment_requests (employee_id, work_date, target_raw_event_id, "
                       "request_kind, reason) VALUES (" +
                       ana() + ", '2026-03-02', " + std::to_string(marking) + ", 'VOID', 'Error')");
         },
         Moves::ANA},
        {"a correction of Ana applied",
         [&] {
             elsewhere("INSERT INTO adjustments (employee_id, work_date, adjustment_type, reason, status) VALUES (" +
                       ana() + ", '2026-03-02', 'EVENT_VOID', 'Error', 'APPLIED')");
         },
         Moves::ANA},
        {"a leave of Ana",
         [&] {
             elsewhere("INSERT INTO employee_leave_periods (employee_id, leave_type, starts_on, ends_on, is_active) "
                       "VALUES (" +
                       ana() + ", 'VACATION', '2026-03-09', '2026-03-13', 1)");
         },
         Moves::ANA},
        {"a schedule assigned to Ana",
         [&] {
             AssignmentRepository(m_factory).assign(m_ana, m_schedule, 6, day(2026, 3, 1), std::nullopt, std::nullopt);
         },
         Moves::ANA},
        {"Ana renamed",
         [&] { m_employees.update(m_ana, test::employee_values("E-1", "Ana Maria"), std::nullopt); },
         Moves::ANA},
        {"Ana's photo changed",
         [&] { elsewhere("UPDATE employees SET photo_data = 'cGhvdG8=' WHERE id = " + ana()); },
         Moves::NOTHING},
        {"an employee added",
         [&] { m_employees.create(test::employee_values("E-3", "Carla"), std::nullopt); },
         Moves::EVERYONE},
        {"a schedule edited",
         [&] { elsewhere("UPDATE work_schedules SET lateness_tolerance_minutes = 10"); },
         Moves::EVERYONE},
        {"a setting changed", [&] { m_settings.set("overtime_rate", "1.5"); }, Moves::EVERYONE},
        {"a setting saved with its value",
         [&] { m_settings.set("overtime_rate", m_settings.get("overtime_rate")->value); },
         Moves::NOTHING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read afresh for each case, so marks moved by earlier cases are already in the baseline.
        const ResultsInputMarks before = m_reader.read(std::nullopt);
        c.write();
        const ResultsInputMarks after = m_reader.read(before.last_marking_id);
        std::set<std::int64_t> moved;
        for (const std::int64_t employee : {m_ana, m_beto}) {
            const auto was = before.employees.find(employee);
            const auto now = after.employees.find(employee);
            // An employee may have no mark yet, so gaining or losing one counts as moving. That
            // test comes first for safety too: when it is false and `now` is present, `was` is
            // present as well and can be dereferenced.
            if ((was == before.employees.end()) != (now == after.employees.end()) ||
                (now != after.employees.end() && was->second != now->second)) {
                moved.insert(employee);
            }
        }
        // The set must be empty both for NOTHING and for EVERYONE; the shared mark below tells
        // those two apart. An added employee, for example, moves neither Ana nor Beto.
        EXPECT_EQ(moved, c.moves == Moves::ANA ? std::set<std::int64_t>{m_ana} : std::set<std::int64_t>{});
        EXPECT_EQ(after.shared != before.shared, c.moves == Moves::EVERYONE);
    }
}

// Markings are append-only: the highest id stands for them and a later read lists who was marked since; the read
// itself never lists the markings of the whole file, nor reads a day result.
TEST_F(ResultsInputMarksTest, MarkingsAreToldByTheirHighestIdAndNothingReadsTheDayResults)
{
    test::seed_raw_marking(m_factory, m_beto, at(2026, 3, 2, 8), domain::EventType::CHECK_IN);
    // Clears what the fixture and seeding caused, so the final count covers only what follows.
    m_day_result_reads.reset();
    const ResultsInputMarks first = m_reader.read(std::nullopt);
    // Without an earlier id there is nothing to compare with, so Beto's marking goes unlisted
    // although its id is reported.
    EXPECT_TRUE(first.marked_since.empty());
    EXPECT_GT(first.last_marking_id, 0);

    test::seed_raw_marking(m_factory, m_ana, at(2026, 3, 3, 8), domain::EventType::CHECK_IN);
    const ResultsInputMarks second = m_reader.read(first.last_marking_id);
    // Beto's marking is not past the first id, so only Ana is listed; reading from the second id
    // then lists nobody.
    EXPECT_EQ(second.marked_since, std::set<std::int64_t>{m_ana});
    EXPECT_GT(second.last_marking_id, first.last_marking_id);
    EXPECT_EQ(m_reader.read(second.last_marking_id).marked_since, std::set<std::int64_t>{});
    EXPECT_EQ(m_day_result_reads.statements(), 0);
}

} // namespace
} // namespace velmora::persistence
