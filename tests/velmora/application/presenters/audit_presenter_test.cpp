/*
 * Loads entries of the fixture's audit log through the presenter and checks the filter, the order
 * and the page size that come back.
 */
#include "velmora/application/presenters/audit_presenter.h"

#include <string>
#include <vector>

#include "../services/people_services_fixture.h"

namespace velmora::application {
namespace {

using AuditPresenterTest = test::PeopleServicesFixture;

TEST_F(AuditPresenterTest, SearchesTheAuditLogWithThePageTheServiceAllows)
{
    m_audit.log(m_supervisor, "EMPLOYEE_CREATED", "employees", "1");
    m_audit.log(m_supervisor, "SCHEDULE_ASSIGNED", "employee_schedule_assignments", "2");
    m_audit.log(m_operator, "SCHEDULE_UNASSIGNED", "employee_schedule_assignments", "3");

    // The size of 500 asked for here ends as 200 in the loaded state.
    AuditPresenter presenter(m_audit, {}, 500);
    presenter.set_filter("  schedule ");
    const auto& state = presenter.load();
    ASSERT_FALSE(state.error) << state.error->technical_detail;
    std::vector<std::string> actions;
    for (const auto& entry : state.rows) {
        actions.push_back(entry.action);
    }
    // The padded lower-case filter matches both SCHEDULE_ actions, and the entry logged last comes
    // first.
    EXPECT_EQ(actions, (std::vector<std::string>{"SCHEDULE_UNASSIGNED", "SCHEDULE_ASSIGNED"}));
    EXPECT_EQ(state.total, 2);
    EXPECT_EQ(state.page_size, 200);
}

} // namespace
} // namespace velmora::application
