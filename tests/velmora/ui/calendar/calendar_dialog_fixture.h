/*
 * Opens the employee calendar over real services while the test plays the person at the screen.
 * Options built in make_dialog replace the modal steps with hooks: one stands in for running a
 * dialog, the other for the leave editor. A test sets the answers in the fixture's fields before
 * it triggers a step, and afterwards reads the titles and requests that the hooks recorded. For
 * compensation views, crafted_page supplies a page with known figures that do not come from the
 * database.
 */
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QDialog>
#include <QTime>
#include <QTimeEdit>

#include "../audit/records_workspace_fixture.h"
#include "ui_recording_prompts.h"
#include "velmora/domain/work_week.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"

namespace velmora::ui::calendar_test {

/// The real services over a fresh database with one employee, and the calendar's modal steps answered by the test.
class CalendarDialogTest : public test::RecordsWorkspaceFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, since add_employee needs the container and the administrator's id.
        RecordsWorkspaceFixture::SetUp();
        m_ana = add_employee("E-001", "Ana Ruiz");
    }

    CalendarEmployee employee() const
    {
        return CalendarEmployee{m_ana.id,
                                QString::fromStdString(m_ana.employee_id),
                                QString::fromStdString(m_ana.full_name),
                                std::nullopt,
                                std::nullopt};
    }

    std::unique_ptr<EmployeeAttendanceCalendarDialog>
    make_dialog(CalendarUser user = {}, bool with_dashboard = true, bool with_runner = false, QWidget* parent = nullptr)
    {
        // A user id of 0, as in the default argument, means that the test named nobody, so the
        // fixture's administrator takes part with the role SUPERVISOR.
        if (user.user_id == 0) {
            user = CalendarUser{user_id(), QStringLiteral("SUPERVISOR"), std::nullopt};
        }
        EmployeeCalendarOptions options;
        options.with_dashboard = with_dashboard;
        options.prompts = &m_prompts;
        options.task_runner = with_runner ? m_runner.get() : nullptr;
        // Both hooks capture the fixture and options.prompts points into it, so the dialog must
        // not outlive the test.
        options.run_dialog = [this](QDialog& dialog) {
            m_day_dialog_titles.push_back(dialog.windowTitle());
            if (m_pick_row) {
                // The cast is unchecked: m_pick_row may be set only while the dialogs that run are
                // EmployeeDayEventsDialog. It is not cleared here, so it applies to each later
                // dialog too.
                static_cast<EmployeeDayEventsDialog&>(dialog).open_row(*m_pick_row);
            }
            if (auto* negotiation = dynamic_cast<OvertimeNegotiationDialog*>(&dialog)) {
                // One hour is entered in a negotiation even when m_accept_dialogs is false; the
                // value returned below decides whether the dialog counts as accepted.
                negotiation->accepted_edit()->setTime(QTime(1, 0));
            }
            return m_accept_dialogs ? static_cast<int>(QDialog::Accepted) : dialog.result();
        };
        // Outcomes are used up in the order they were queued. With none left the editor answers
        // with a default LeaveEditorOutcome, and the request is recorded either way.
        options.leave_editor = [this](const LeaveEditorRequest& request, QWidget*) {
            m_editor_requests.push_back(request);
            if (m_editor_steps.empty()) {
                return LeaveEditorOutcome{};
            }
            LeaveEditorOutcome outcome = m_editor_steps.front();
            m_editor_steps.pop_front();
            return outcome;
        };
        return std::make_unique<EmployeeAttendanceCalendarDialog>(services(), employee(), user, options, parent);
    }

    // Four hours of attendance, from 08:00 to 12:00, stored through the services as two manual
    // events.
    void work_day(const domain::LocalDate& day)
    {
        mark(m_ana, domain::make_date_time(day.year, day.month, day.day, 8, 0), domain::EventType::CHECK_IN);
        mark(m_ana, domain::make_date_time(day.year, day.month, day.day, 12, 0), domain::EventType::CHECK_OUT);
    }

    static void settle()
    {
        // Handling one event can queue another, such as a further layout pass, hence several
        // rounds. The count is fixed and no job is waited for.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    application::EmployeeRecord m_ana;
    test::RecordingUiPrompts m_prompts;
    std::vector<QString> m_day_dialog_titles;
    std::optional<int> m_pick_row;
    bool m_accept_dialogs = false;
    std::vector<LeaveEditorRequest> m_editor_requests;
    std::deque<LeaveEditorOutcome> m_editor_steps;
};

// A crafted range: one day of ordinary night work and a week whose free minutes are 60.
inline application::EmployeeCalendarPage crafted_page()
{
    application::EmployeeCalendarPage page;
    // Monday 23 February to Sunday 5 April is 42 days, six whole weeks. Both ends are included, so
    // the loop below adds 42 entries.
    page.range.from_date = {2026, 2, 23};
    page.range.to_date = {2026, 4, 5};
    for (domain::LocalDate day = page.range.from_date; day <= page.range.to_date; day = domain::add_days(day, 1)) {
        application::EmployeeCalendarDay entry;
        entry.work_date = day;
        page.range.days.push_back(entry);
    }
    application::DayCompensationTotals night;
    night.work_date = {2026, 3, 3};
    night.worked_minutes = 600;
    night.payable_overtime_minutes = 60;
    night.total_surcharge_value = 5000;
    night.estimated_compensation_value = 90000;
    night.segments = {{"BASE", "Base", 120, 1000, 0.5}, {"BASE_NIGHT", "Base con rec. noche", 120, 350, 0.5}};
    // The sum of the two segments above, 120 + 120 minutes.
    night.compensation_total_minutes = 240;
    page.day_totals[night.work_date] = night;

    application::WeeklyCompensationContext week;
    // Monday to Sunday, the second week of the range. The whole deficit of 60 minutes is still
    // remaining.
    week.week_start = {2026, 3, 2};
    week.week_end = {2026, 3, 8};
    week.total_deficit_minutes = 60;
    week.remaining_minutes = 60;
    week.week_worked_minutes = 600;
    week.enabled = true;
    for (int i = 0; i < 7; ++i) {
        application::WeeklyCompensationDay day;
        day.date = domain::add_days(week.week_start, i);
        day.weekday = domain::weekday_name(i);
        week.days.push_back(day);
    }
    // Index 1 is Tuesday 3 March, the day that also has totals above. The two options offer 90 +
    // 30 = 120 minutes, twice the 60 that remain, so they cannot both be claimed in full.
    week.days[1].claim_options = {{"OT_DAY", "Extra diurna", 90, 0}, {"OT_NIGHT", "Extra nocturna", 30, 0}};
    page.weeks[week.week_start] = week;
    return page;
}

} // namespace velmora::ui::calendar_test
