#include "velmora/application/services/valuation/results_view_slices.h"

#include <algorithm>
#include <functional>

#include "report_outputs_fixture.h"
#include "table_reads.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/repositories/results_input_marks.h"

namespace velmora::application {
namespace {

using domain::LocalDate;
using test::at;

constexpr LocalDate kMonday{2026, 3, 2};

std::vector<std::string> keys_of(const ResultsDailyTexts& daily)
{
    std::vector<std::string> keys;
    for (std::size_t row = 0; row < daily.size(); ++row) {
        keys.emplace_back(daily.key(row));
    }
    return keys;
}

class ResultsSliceLoadTest : public test::ReportOutputsFixture
{
protected:
    /// Three weeks of a small company whose names test the order: two employees of one name, one of the same name
    /// in lower case, one whose name sorts last by code unit, a claim and a shift still open.
    void company(bool with_open_shift = true)
    {
        const char* names[] = {"Marta", "Ana", "Zoe", "ana", "Ana", "\xC3\x81ngel", "Beto"};
        int index = 0;
        for (const char* name : names) {
            const std::int64_t id = add_employee(name, "E-" + std::to_string(index));
            m_ids.push_back(id);
            for (int day = 0; day < 20; ++day) {
                if ((day + index) % 7 == 6) {
                    continue;
                }
                const LocalDate date = domain::add_days(kMonday, day);
                work(id, at(date, 7 + index % 3), at(date, 16 + (day + index) % 4, 10 * (index % 5)));
            }
            ++index;
        }
        if (with_open_shift) {
            open_shift(m_ids[2], at(domain::add_days(kMonday, 20), 9));
        }
        claim(m_ids[0], domain::add_days(kMonday, 3), 30);
        m_chosen = {{m_ids[0], "semi_auto"}, {m_ids[1], "auto"}, {m_ids[4], "auto"}, {m_ids[6], "auto"}};
    }

    std::vector<ResultsEmployee> employees() const
    {
        std::vector<ResultsEmployee> out;
        for (const persistence::Employee& employee : m_employees.list_all(true)) {
            out.push_back({employee.id, employee.full_name});
        }
        return out;
    }

    std::vector<std::int64_t> m_ids;
    CompensationModes m_chosen;
};

// Valued a slice at a time, a range gives the very table of the load in one go, and every table on the way lists
// its rows in that table's order.
TEST_F(ResultsSliceLoadTest, SlicesTogetherGiveTheTableOfTheWholeLoad)
{
    company();
    struct Case
    {
        const char* name;
        LocalDate from;
        LocalDate to;
        ResultsSliceBudget budget;
        bool names_backwards = false;
    };
    const LocalDate last = domain::add_days(kMonday, 20);
    const Case cases[] = {
        {"three weeks, one employee a slice", kMonday, last, {1, 1}},
        {"three weeks, growing slices", kMonday, last, {40, 90}},
        {"three weeks, slices from the last name back", kMonday, last, {1, 1}, true},
        {"a week from a Wednesday", domain::add_days(kMonday, 9), domain::add_days(kMonday, 15), {1, 1}},
        {"one day", domain::add_days(kMonday, 4), domain::add_days(kMonday, 4), {1, 1}},
        {"the whole company in one slice", kMonday, last, {}},
        {"a range with no cycles", domain::add_days(kMonday, -30), domain::add_days(kMonday, -20), {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultsTable whole = load_results_table(m_report, c.from, c.to, std::nullopt, m_chosen);
        const std::vector<std::string> whole_keys = keys_of(*whole.daily);
        const std::int64_t days = domain::days_between(c.from, c.to) + 1;
        std::vector<std::set<std::int64_t>> slices = plan_results_slices(employees(), days, c.budget);
        if (c.names_backwards) {
            std::reverse(slices.begin(), slices.end());
        }
        ResultsSliceLoad load(c.from, c.to, m_chosen, std::move(slices));
        std::shared_ptr<const ResultsTable> table;
        while (!load.finished()) {
            table = load.add_next(m_report);
            // The rows so far keep the whole table's order.
            const std::vector<std::string> keys = keys_of(*table->daily);
            auto next = whole_keys.begin();
            for (const std::string& key : keys) {
                next = std::find(next, whole_keys.end(), key);
                ASSERT_NE(next, whole_keys.end()) << key;
            }
        }
        ASSERT_TRUE(table);
        ASSERT_EQ(table->daily->size(), whole.daily->size());
        for (std::size_t row = 0; row < whole.daily->size(); ++row) {
            EXPECT_TRUE(table->daily->same_row(row, *whole.daily, row)) << row << " " << whole.daily->key(row);
        }
        EXPECT_EQ(table->summary, whole.summary);
        EXPECT_EQ(table->profiles, whole.profiles);
        EXPECT_EQ(table->modes, whole.modes);
    }
}

TEST_F(ResultsSliceLoadTest, OneEmployeesSliceGivesTheTableFilteredOnThem)
{
    company();
    const LocalDate last = domain::add_days(kMonday, 20);
    for (const std::int64_t id : {m_ids[0], m_ids[2]}) {
        SCOPED_TRACE(id);
        const ResultsTable whole = load_results_table(m_report, kMonday, last, id, m_chosen);
        ASSERT_GT(whole.daily->size(), 0u);
        ResultsSliceLoad load(kMonday, last, m_chosen, {{id}});
        const std::shared_ptr<const ResultsTable> table = load.add_next(m_report);
        EXPECT_TRUE(load.finished());
        EXPECT_EQ(compare_daily_texts(*whole.daily, *table->daily).kind, ResultsDailyChange::Kind::UNCHANGED);
        EXPECT_EQ(table->summary, whole.summary);
        EXPECT_EQ(table->modes, whole.modes);
    }
}

/// Opened before the fixture's database, so that every connection it opens is watched.
struct DayResultReads
{
    test::TableReads m_day_result_reads{"attendance_results"};
};

/// The slice load with the input marks wired, as the container wires them, and a count of what it values and of
/// the day results it reads.
class ResultsRefreshTest : protected DayResultReads, public ResultsSliceLoadTest
{
protected:
    ResultsRefreshTest()
    {
        m_report.attach_input_marks(m_marks);
    }

    /// A finished load of the range, one employee a slice, counting from here on the employees it values.
    std::unique_ptr<ResultsSliceLoad> loaded(const LocalDate& from, const LocalDate& to)
    {
        auto load = std::make_unique<ResultsSliceLoad>(
            from, to, m_chosen, plan_results_slices(employees(), domain::days_between(from, to) + 1, {1, 1}));
        while (!load->finished()) {
            load->value_next(m_report);
        }
        load->on_valued([this](const std::set<std::int64_t>& employees) { m_valued.push_back(employees); });
        return load;
    }

    /// The refreshed table is the one a new load gives.
    void expect_whole_table(const ResultsSliceLoad& load, const LocalDate& from, const LocalDate& to)
    {
        const ResultsTable whole = load_results_table(m_report, from, to, std::nullopt, m_chosen);
        const std::shared_ptr<const ResultsTable> table = load.table();
        ASSERT_EQ(keys_of(*table->daily), keys_of(*whole.daily));
        for (std::size_t row = 0; row < whole.daily->size(); ++row) {
            EXPECT_TRUE(table->daily->same_row(row, *whole.daily, row)) << whole.daily->key(row);
        }
        EXPECT_EQ(table->summary, whole.summary);
        EXPECT_EQ(table->profiles, whole.profiles);
        EXPECT_EQ(table->modes, whole.modes);
    }

    /// The day results that valuing these employees alone over the range reads.
    std::int64_t day_results_of(const std::set<std::int64_t>& employees, const LocalDate& from, const LocalDate& to)
    {
        m_day_result_reads.reset();
        m_report.get_attendance_cycles_of(from, to, employees);
        const std::int64_t rows = m_day_result_reads.rows();
        m_day_result_reads.reset();
        return rows;
    }

    persistence::ResultsInputMarksReader m_marks{m_db.session_factory()};
    std::vector<std::set<std::int64_t>> m_valued;
    std::int64_t m_schedule = 0;
};

// The first rows wait for nothing but their own employees: the first slice reads the day results that valuing its
// employees needs, not those of the whole range.
TEST_F(ResultsRefreshTest, TheFirstSliceReadsOnlyTheDayResultsOfItsEmployees)
{
    company(false);
    const LocalDate last = domain::add_days(kMonday, 20);
    std::vector<std::set<std::int64_t>> slices = plan_results_slices(employees(), 21, {1, 1});
    const std::int64_t own = day_results_of(slices.front(), kMonday, last);
    ASSERT_GT(own, 0);
    ResultsSliceLoad load(kMonday, last, m_chosen, std::move(slices));
    load.value_next(m_report);
    EXPECT_EQ(load.slices_done(), 1u);
    EXPECT_LE(m_day_result_reads.rows(), own);
}

// Nothing changed on file and the clock stands still: no employee is valued and no day result is read, also for an
// employee whose day is provisional (a break never ended), whose values do not follow the clock.
TEST_F(ResultsRefreshTest, AReloadWithNothingChangedValuesNobody)
{
    company(false);
    const LocalDate last = domain::add_days(kMonday, 20);
    const LocalDate tuesday = domain::add_days(kMonday, 15);
    mark(m_ids[6], at(tuesday, 12), domain::EventType::BREAK_START);
    const std::vector<AttendanceCycleRow> own = m_report.get_attendance_cycles_of(kMonday, last, {m_ids[6]});
    ASSERT_TRUE(std::any_of(
        own.begin(), own.end(), [](const AttendanceCycleRow& row) { return row.valuation.is_provisional; }));
    auto load = loaded(kMonday, last);
    const std::shared_ptr<const ResultsTable> before = load->table();
    m_day_result_reads.reset();
    for (int reload = 0; reload < 2; ++reload) {
        EXPECT_EQ(load->refresh(m_report, m_chosen), std::optional<std::size_t>(0));
    }
    EXPECT_TRUE(m_valued.empty());
    EXPECT_EQ(m_day_result_reads.statements(), 0);
    EXPECT_EQ(load->table()->daily, before->daily);
    expect_whole_table(*load, kMonday, last);
}

// Whatever changed one employee's rows, and whichever connection wrote it, only that employee is valued again.
TEST_F(ResultsRefreshTest, AChangeValuesAgainOnlyTheEmployeeItConcerns)
{
    const LocalDate last = domain::add_days(kMonday, 20);
    struct Case
    {
        const char* name;
        std::size_t employee;
        std::function<void(std::int64_t)> change;
    };
    const std::vector<Case> cases{
        {"a new day worked",
         0,
         [&](std::int64_t id) {
             work(id, at(last, 6), at(last, 18));
         }},
        {"a day result rewritten with a later check-out",
         5,
         [&](std::int64_t id) {
             const LocalDate day = domain::add_days(kMonday, 9);
             const persistence::AttendanceResult stored = *m_results.get_by_employee_date(id, day);
             persistence::AttendanceResultValues values;
             values.schedule_id = stored.schedule_id;
             values.first_check_in = stored.first_check_in;
             values.last_check_out = at(day, 20);
             values.source_event_count = stored.source_event_count;
             m_results.upsert(id, day, values);
         }},
        {"a break stored by another connection",
         6,
         [&](std::int64_t id) {
             persistence::Connection other(m_db.database_path());
             for (const auto& [minute, type] :
                  {std::pair{0, domain::EventType::BREAK_START}, std::pair{30, domain::EventType::BREAK_END}}) {
                 other.execute(
                     "INSERT INTO raw_events (employee_id, event_time, event_type, method) VALUES (?, ?, ?, ?)",
                     id,
                     at(domain::add_days(kMonday, 10), 12, minute),
                     domain::to_text(type),
                     domain::to_text(domain::EventMethod::MANUAL));
             }
         }},
        {"a schedule assigned",
         6,
         [&](std::int64_t id) {
             m_assignments.assign(id, m_schedule, 2, kMonday, std::nullopt, std::nullopt);
         }},
        {"a correction requested",
         2,
         [&](std::int64_t id) {
             m_db.session_factory().write([&](persistence::Session& session) {
                 session.execute("INSERT INTO attendance_adjustment_requests (employee_id, work_date, "
                                 "target_raw_event_id, request_kind, reason) SELECT employee_id, "
                                 "date(event_time), id, 'VOID', 'Error' FROM raw_events WHERE employee_id = ? LIMIT 1",
                                 id);
             });
         }},
        {"the employee's rest day fixed on Wednesdays",
         5,
         [&](std::int64_t id) {
             m_db.session_factory().write([&](persistence::Session& session) {
                 session.execute("UPDATE employees SET observed_sunday_mode = 'fixed', "
                                 "observed_sunday_fixed_weekday = 2 WHERE id = ?",
                                 id);
             });
         }},
        // Last: the cycle it leaves open is valued again at every reload from then on.
        {"a check-out voided",
         3,
         [&](std::int64_t id) {
             auto session = m_db.session_factory().open();
             auto row = session.query("SELECT id, event_time FROM raw_events WHERE employee_id = ? AND event_type = ? "
                                      "ORDER BY id LIMIT 1",
                                      id,
                                      domain::to_text(domain::EventType::CHECK_OUT));
             ASSERT_TRUE(row.step());
             void_marking(id, row.column_int64(0), row.column_date_time(1).date);
         }},
    };
    company(false);
    m_schedule = add_schedule("Turno");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto load = loaded(kMonday, last);
        c.change(m_ids[c.employee]);
        const std::int64_t own = day_results_of({m_ids[c.employee]}, kMonday, last);
        EXPECT_EQ(load->refresh(m_report, m_chosen), std::optional<std::size_t>(1));
        EXPECT_EQ(m_valued, (std::vector<std::set<std::int64_t>>{{m_ids[c.employee]}}));
        EXPECT_LE(m_day_result_reads.rows(), own);
        expect_whole_table(*load, kMonday, last);
        m_valued.clear();
    }
}

// A cycle still open is valued up to the current time, so its employee is valued again whenever that time moved:
// not while the clock stands still, nor once the range ended before both times.
TEST_F(ResultsRefreshTest, AnOpenShiftIsValuedAgainWhenTheTimeItIsValuedToMoves)
{
    company(true);
    const LocalDate last = domain::add_days(kMonday, 20);
    const LocalDate later = domain::add_days(last, 3);
    struct Reload
    {
        domain::LocalDateTime now;
        bool valued;
    };
    struct Case
    {
        const char* name;
        domain::LocalDateTime loaded_at;
        std::vector<Reload> reloads;
    };
    const Case cases[] = {
        {"the clock runs", at(last, 11), {{at(last, 13), true}, {at(last, 16), true}}},
        {"the clock stands still", at(last, 11), {{at(last, 11), false}, {at(last, 11), false}}},
        {"the range is over", at(later, 9), {{at(later, 15), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_clock->set_local(c.loaded_at);
        auto load = loaded(kMonday, last);
        for (const Reload& reload : c.reloads) {
            m_clock->set_local(reload.now);
            m_valued.clear();
            EXPECT_EQ(load->refresh(m_report, m_chosen), std::optional<std::size_t>(reload.valued ? 1 : 0));
            EXPECT_EQ(m_valued,
                      reload.valued ? std::vector<std::set<std::int64_t>>{{m_ids[2]}}
                                    : std::vector<std::set<std::int64_t>>{});
            expect_whole_table(*load, kMonday, last);
        }
    }
}

TEST_F(ResultsRefreshTest, AnotherModeValuesItsEmployee)
{
    company(false);
    const LocalDate last = domain::add_days(kMonday, 20);
    auto load = loaded(kMonday, last);
    m_chosen[m_ids[6]] = "none";
    EXPECT_EQ(load->refresh(m_report, m_chosen), std::optional<std::size_t>(1));
    EXPECT_EQ(m_valued, (std::vector<std::set<std::int64_t>>{{m_ids[6]}}));
    expect_whole_table(*load, kMonday, last);
}

// What every employee's rows are valued from changed: only a new load can tell, and the reload finds that out
// without reading a day result; the load is left as it was.
TEST_F(ResultsRefreshTest, AChangeOfEveryonesInputsAsksForANewLoad)
{
    const LocalDate last = domain::add_days(kMonday, 20);
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"a claim stored in the settings",
         [&] {
             claim(m_ids[6], domain::add_days(kMonday, 10), 45);
         }},
        {"a schedule edited",
         [&] {
             m_db.session_factory().write([&](persistence::Session& session) {
                 session.execute("UPDATE work_schedules SET lateness_tolerance_minutes = 12");
             });
         }},
        {"an employee added",
         [&] {
             add_employee("Nora", "E-9");
         }},
    };
    company(false);
    add_schedule("Turno");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto load = loaded(kMonday, last);
        const std::shared_ptr<const ResultsTable> before = load->table();
        c.change();
        m_day_result_reads.reset();
        EXPECT_EQ(load->refresh(m_report, m_chosen), std::nullopt);
        EXPECT_TRUE(m_valued.empty());
        EXPECT_EQ(m_day_result_reads.statements(), 0);
        EXPECT_EQ(load->table()->daily, before->daily);
    }
}

// The rest day of an employee without a fixed one is inferred from the days worked so far in the current week, so
// moving the date changes the rows of the weeks it moves across: the reload then asks for a new load. Within the
// day, or with the range's weeks behind both dates, the rows stay those of a new load.
TEST_F(ResultsRefreshTest, MovingTheClockAcrossAWeekOfTheRangeAsksForANewLoad)
{
    company(false);
    struct Case
    {
        const char* name;
        LocalDate from;
        domain::LocalDateTime loaded_at;
        domain::LocalDateTime moved_to;
        bool new_load;
    };
    const LocalDate last = domain::add_days(kMonday, 20);
    const LocalDate wednesday = domain::add_days(kMonday, 9);
    const Case cases[] = {
        {"later the same day", kMonday, at(wednesday, 10), at(wednesday, 16), false},
        {"two days on, the same week", kMonday, at(wednesday, 10), at(domain::add_days(wednesday, 2), 10), true},
        {"into the next week", kMonday, at(wednesday, 10), at(domain::add_days(wednesday, 6), 10), true},
        {"back into the week before", kMonday, at(wednesday, 10), at(domain::add_days(wednesday, -6), 10), true},
        {"past the range", kMonday, at(wednesday, 10), at(domain::add_days(last, 10), 10), true},
        {"a day on, the range's weeks behind both dates",
         domain::add_days(last, -6),
         at(domain::add_days(last, 3), 10),
         at(domain::add_days(last, 4), 10),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_clock->set_local(c.loaded_at);
        auto load = loaded(c.from, last);
        const std::shared_ptr<const ResultsTable> before = load->table();
        m_clock->set_local(c.moved_to);
        const std::optional<std::size_t> revalued = load->refresh(m_report, m_chosen);
        if (c.new_load) {
            EXPECT_EQ(revalued, std::nullopt);
            EXPECT_EQ(load->table()->daily, before->daily);
            // Kept, the rows would have been stale.
            const ResultsTable whole = load_results_table(m_report, c.from, last, std::nullopt, m_chosen);
            EXPECT_NE(compare_daily_texts(*before->daily, *whole.daily).kind, ResultsDailyChange::Kind::UNCHANGED);
        } else {
            EXPECT_EQ(revalued, std::optional<std::size_t>(0));
            expect_whole_table(*load, c.from, last);
        }
        m_valued.clear();
    }
}

TEST(ResultsSlicePlanTest, SlicesGrowInNameOrderAndKeepEqualNamesTogether)
{
    const std::vector<ResultsEmployee> company = {
        {7, "Luis"}, {3, "Ana"}, {9, "ana"}, {1, "Ana"}, {4, "Beto"}, {2, "Zoe"}, {8, "Ana"}, {5, "Carla"}};
    struct Case
    {
        const char* name;
        std::vector<ResultsEmployee> employees;
        std::int64_t days;
        ResultsSliceBudget budget;
        std::vector<std::set<std::int64_t>> expected;
    };
    const Case cases[] = {
        {"equal names share the first slice", company, 7, {7, 100}, {{1, 3, 8}, {4, 5}, {7, 2, 9}}},
        {"sizes double up to the most", company, 1, {1, 2}, {{1, 3, 8}, {4, 5}, {7, 2}, {9}}},
        {"one slice when the budget holds all", company, 30, {}, {{1, 2, 3, 4, 5, 7, 8, 9}}},
        {"no employees", {}, 30, {}, {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan_results_slices(c.employees, c.days, c.budget), c.expected);
    }
}

} // namespace
} // namespace velmora::application
