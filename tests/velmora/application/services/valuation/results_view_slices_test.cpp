#include "velmora/application/services/valuation/results_view_slices.h"

#include <algorithm>

#include "report_outputs_fixture.h"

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
    void company()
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
        open_shift(m_ids[2], at(domain::add_days(kMonday, 20), 9));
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
