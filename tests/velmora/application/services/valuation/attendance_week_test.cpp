#include "velmora/application/services/valuation/attendance_week.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "manual_clock.h"
#include "raw_marking_seed.h"
#include "test_database.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::application {
namespace {

using domain::LocalDate;
using domain::make_date_time;

class ObservedSundayResolverTest : public ::testing::Test
{
protected:
    std::int64_t add_employee(const std::string& mode,
                              std::optional<int> fixed_weekday = std::nullopt,
                              std::optional<LocalDate> starts_on = std::nullopt)
    {
        persistence::EmployeeValues values;
        values.employee_id = "E-" + std::to_string(++m_codes);
        values.full_name = values.employee_id;
        values.document_id = values.employee_id;
        values.observed_sunday_mode = mode;
        values.observed_sunday_fixed_weekday = fixed_weekday;
        values.employment_starts_on = starts_on;
        return m_employees.create(values, std::nullopt).id;
    }

    test::TestDatabase m_db;
    persistence::EmployeeRepository m_employees{m_db.session_factory()};
    persistence::RawEventRepository m_raw_events{m_db.session_factory()};
    persistence::AttendanceResultRepository m_results{m_db.session_factory()};
    persistence::AdjustmentRepository m_adjustments{m_db.session_factory()};
    // Thursday: Monday to Wednesday are evaluated.
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>(make_date_time(2026, 3, 5, 0, 0));
    std::vector<std::pair<LocalDate, LocalDate>> m_leave;
    ObservedSundayResolver m_resolver{m_results,
                                      m_raw_events,
                                      m_adjustments,
                                      m_employees,
                                      [this](std::int64_t, const LocalDate&, const LocalDate&) { return m_leave; },
                                      m_clock};
    int m_codes = 0;
};

TEST_F(ObservedSundayResolverTest, InfersTheRestDayFromTheDaysEvaluatedSoFar)
{
    const LocalDate monday{2026, 3, 2};
    struct Case
    {
        const char* name;
        std::string mode;
        std::optional<int> fixed;
        std::optional<LocalDate> starts_on;
        bool works_monday;
        std::vector<std::pair<LocalDate, LocalDate>> leave;
        LocalDate today;
        domain::ObservedSunday expected;
    };
    const Case cases[] = {
        {"first free day so far", "dynamic", {}, {}, true, {}, {2026, 3, 5}, {1, "dynamic"}},
        {"leave days are no candidates",
         "",
         {},
         {},
         true,
         {{{2026, 3, 3}, {2026, 3, 4}}},
         {2026, 3, 5},
         {6, "dynamic"}},
        {"days before the contract are no candidates",
         "dynamic",
         {},
         LocalDate{2026, 3, 4},
         false,
         {},
         {2026, 3, 5},
         {2, "dynamic"}},
        {"nothing evaluated on the week's Monday", "dynamic", {}, {}, false, {}, {2026, 3, 2}, {6, "dynamic"}},
        {"a completed week prefers Sunday", "dynamic", {}, {}, true, {}, {2026, 3, 20}, {6, "dynamic"}},
        {"fixed weekday", "fixed", 3, {}, true, {}, {2026, 3, 5}, {3, "fixed"}},
        {"fixed weekday out of range", "Fixed", 9, {}, true, {}, {2026, 3, 5}, {6, "fixed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t employee = add_employee(c.mode, c.fixed, c.starts_on);
        if (c.works_monday) {
            // A marking with no result row still counts as attendance.
            (void)test::seed_raw_marking(
                m_db.session_factory(), employee, make_date_time(2026, 3, 2, 8, 0), domain::EventType::CHECK_IN);
        }
        m_leave = c.leave;
        m_clock->set_local({c.today, 0, 0, 0, 0});
        EXPECT_EQ(m_resolver.resolve(employee, domain::add_days(monday, 3)), c.expected);
    }
    // An employee that no longer exists is inferred without contract limits.
    EXPECT_EQ(m_resolver.resolve(999999, monday), (domain::ObservedSunday{0, "dynamic"}));
}

} // namespace
} // namespace velmora::application
