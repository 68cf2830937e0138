/*
 * Lists recorded markings through the events presenter and checks filter, total and page size.
 */
#include "velmora/application/presenters/events_presenter.h"

#include "../services/marking_ledger_fixture.h"

namespace velmora::application {
namespace {

using EventsPresenterTest = test::MarkingLedgerTest;

TEST_F(EventsPresenterTest, ListsTheMarkingsThatMatchTheFilter)
{
    using domain::EventType;
    // Two markings here and one for the second employee make three.
    employee_with({{8, 0, EventType::CHECK_IN}, {17, 0, EventType::CHECK_OUT}});
    const auto second = employee_with({{9, 0, EventType::CHECK_IN}});

    EventsPresenter presenter(m_service, {}, 1);
    // The padded lower-case code still finds the second employee.
    presenter.configure(1, " emp-2 ");
    const auto& state = presenter.load();
    ASSERT_FALSE(state.error) << state.error->technical_detail;
    ASSERT_EQ(state.rows.size(), 1u);
    EXPECT_EQ(state.rows[0].employee_id, second);
    EXPECT_EQ(state.total, 1);

    presenter.set_filter("");
    // The total covers all three markings while the page size of 1 keeps one row loaded.
    EXPECT_EQ(presenter.load().total, 3);
    EXPECT_EQ(presenter.state().rows.size(), 1u);
}

} // namespace
} // namespace velmora::application
