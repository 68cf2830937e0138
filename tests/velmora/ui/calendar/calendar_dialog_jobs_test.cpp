// The calendar with its task runner: every mode reaches the services only from jobs, which the fixture's UI-thread
// guard checks on each call.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "calendar_dialog_fixture.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/overtime_negotiation_bucket.h"
#include "velmora/ui/calendar/calendar_attendance_mode.h"
#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_calendar_view_switch.h"
#include "velmora/ui/common/records_table_model.h"

namespace velmora::ui {
namespace {

using namespace calendar_test;
using domain::EventType;

// Adds two ways to wait for the runner's work: by what the database holds and by whether any task
// is still active.
class CalendarJobsTest : public CalendarDialogTest
{
protected:
    // Reads the bucket back from the services and not from the dialog, so a change counts only
    // once it is stored. The tests poll it inside qWaitFor, and blocking keeps these reads from
    // counting against the guard.
    application::OvertimeNegotiationBucket stored_week(const domain::LocalDate& day)
    {
        return test::blocking([&] {
            return services().overtime_negotiation_records.load_overtime_negotiation_bucket(m_ana.id, day);
        });
    }
    /// Every job ended and its answer applied (a change's reload included), so the next step starts from rest.
    bool jobs_settled()
    {
        return QTest::qWaitFor([&] { return m_runner->active_tasks_snapshot().empty(); }, test::kUiWaitMs);
    }
};

// Takes one dialog through its modes in turn. The steps share a database and a runner, so each
// waits for its own result before the next begins.
TEST_F(CalendarJobsTest, EveryModeReachesTheServicesOnlyFromJobs)
{
    // Switched on before the dialog is made, so that its first reading already finds negotiation
    // enabled.
    test::blocking([&] { services().settings.set_bool("overtime_negotiation_enabled", true, std::nullopt); });
    // From 06:00 to 20:00 is 14 hours on Monday 9 March, which leaves the excess that the
    // negotiation step needs.
    mark(m_ana, domain::make_date_time(2026, 3, 9, 6, 0), EventType::CHECK_IN);
    mark(m_ana, domain::make_date_time(2026, 3, 9, 20, 0), EventType::CHECK_OUT);
    auto dialog = make_dialog({}, true, true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->first_reading() != EmployeeAttendanceCalendarDialog::FirstReading::PENDING; },
        test::kUiWaitMs));
    // The wait above ends on any state other than PENDING, so success has to be checked
    // separately.
    ASSERT_EQ(dialog->first_reading(), EmployeeAttendanceCalendarDialog::FirstReading::DONE);
    dialog->show();

    // Attendance: the day's markings.
    dialog->open_day_detail_if_active(QDate(2026, 3, 9));
    // The title is recorded when the run_dialog hook is called, so one title means that the day's
    // dialog was reached.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_day_dialog_titles.size() == 1; }, test::kUiWaitMs));

    // Leave history: a period stored, then deleted.
    CalendarLeaveHistory& history = *dialog->leave_history();
    // Queued before create_period, because the editor hook takes its answer from the front of this
    // list.
    m_editor_steps.push_back({LeaveEditorOutcome::Kind::ACCEPTED, {"PERMISSION", {2026, 3, 16}, {2026, 3, 17}, ""}});
    history.create_period();
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.model()->rowCount() == 1; }, test::kUiWaitMs));
    m_prompts.answer_question(QMessageBox::Yes);
    // The row count of 1 awaited above is what makes id_at(0) hold a value to dereference.
    history.handle_table_action(LeaveRowAction::Delete, *history.model()->id_at(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.model()->rowCount() == 0; }, test::kUiWaitMs));
    // The row can vanish while a reload is still running. A late answer could replace the crafted
    // page applied next.
    ASSERT_TRUE(jobs_settled());

    // Weekly compensation: a claim of the selected week stored.
    dialog->overtime_mode_toggle()->setChecked(true);
    dialog->apply_loaded_page(crafted_page(), true);
    // Row 0 is the week of 23 February, so row 1 is the week of 2 March, the only one in the
    // crafted page with claim options.
    dialog->on_weekly_compensation_row_clicked(1);
    QSlider* slider = dialog->weekly_compensation_page()->slider(QDate(2026, 3, 3), QStringLiteral("OT_DAY"));
    ASSERT_NE(slider, nullptr);
    // Within both limits of the crafted page: 90 minutes for this option and 60 remaining in the
    // week.
    slider->setValue(30);
    dialog->save_selected_weekly_compensation();
    // The bucket is looked up by the week's Monday, 2 March, while the claim inside it is keyed by
    // the day it was taken from, 3 March.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return stored_week({2026, 3, 2}).weekly_compensation_claim_minutes.contains("2026-03-03"); },
        test::kUiWaitMs));
    ASSERT_TRUE(jobs_settled());

    // Negotiation: the day's week read, then an hour of its excess accepted.
    dialog->select_overtime_date(QDate(2026, 3, 9), true);
    QPushButton* negotiate = dialog->negotiation_panel()->negotiate_button();
    // The button becomes enabled only after the week has been read, so negotiating earlier would
    // find nothing to work on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return negotiate->isEnabled(); }, test::kUiWaitMs))
        << dialog->negotiation_panel()->note()->text().toStdString();
    // From here the hook returns Accepted, and the negotiation dialog carries the one hour the
    // hook entered. Until now it was false, so the day's dialog returned its own result.
    m_accept_dialogs = true;
    dialog->negotiate_selected_week();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return stored_week({2026, 3, 9}).accepted_daily_extra_minutes.contains("2026-03-09"); },
        test::kUiWaitMs));

    // Checked at the end so that both cover all the steps above.
    EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("critical")).empty());
    EXPECT_EQ(test::GuiThreadGuard::violations(), 0);
}

// Asks for two ranges in a row and checks that page_loaded is emitted for the second alone.
TEST_F(CalendarJobsTest, OnlyTheNewestReadingOfTheShownWeeksIsHandedOn)
{
    auto dialog = make_dialog({}, true, true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->first_reading() != EmployeeAttendanceCalendarDialog::FirstReading::PENDING; },
        test::kUiWaitMs));
    // The dialog's own first load must be over before the signal is connected, or its page could
    // be counted among those handed on.
    ASSERT_TRUE(jobs_settled());
    CalendarAttendanceMode& attendance = *dialog->attendance_mode();
    std::vector<domain::LocalDate> handed_on;
    QObject::connect(&attendance,
                     &CalendarAttendanceMode::page_loaded,
                     [&](const application::EmployeeCalendarPage& page, bool) {
                         // The first day of the range is enough to tell the two requests apart: 26
                         // January or 23 February.
                         handed_on.push_back(page.range.days.front().work_date);
                     });
    const auto request = [&](const domain::LocalDate& from, const domain::LocalDate& to) {
        application::EmployeeCalendarPageRequest asked;
        asked.employee_id = m_ana.id;
        asked.from_date = from;
        asked.to_date = to;
        asked.today = {2026, 3, 9};
        return asked;
    };

    // A month flipped twice before the first answer came: the first answer is for a month no longer shown.
    attendance.load(request({2026, 1, 26}, {2026, 3, 8}));
    // No events are processed between the two calls, so the second request is made before an
    // answer to the first can be delivered.
    attendance.load(request({2026, 2, 23}, {2026, 4, 5}));
    ASSERT_TRUE(jobs_settled());

    // Exactly one page: two would mean that the outdated answer was passed on too, none that the
    // newer one was lost.
    ASSERT_EQ(handed_on.size(), 1U);
    EXPECT_EQ(handed_on.front(), (domain::LocalDate{2026, 2, 23}));
}

} // namespace
} // namespace velmora::ui
