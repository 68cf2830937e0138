/*
 * Drives the monthly attendance dialog as a user would and checks both what it shows and what the
 * services have stored afterwards. The first tests cover the plain helpers for dates, abilities,
 * colours and texts. The others use the fixture: they seed marks, leaves or settings, build the
 * dialog, act on it, and read its widgets. Answers to message boxes, the leave form and nested
 * dialogs are scripted in fixture members and must be set before the action that asks for them.
 * The negotiation tests mostly load a crafted page, so their figures do not depend on recorded
 * marks.
 */
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QWheelEvent>

#include "calendar_dialog_fixture.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/overtime_negotiation_bucket.h"
#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/work_week.h"
#include "velmora/ui/calendar/calendar_legend.h"
#include "velmora/ui/calendar/calendar_negotiation_mode.h"
#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_calendar_view_switch.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"

namespace velmora::ui {
namespace {

using domain::EventType;
using domain::LocalDate;

TEST(CalendarTablesTest, VisibleRangeStartsOnAMondayBeforeTheFirst)
{
    struct Case
    {
        int year;
        int month;
        QDate first;
        QDate last;
    };
    // The range is always six full weeks, 42 days. September 2025 itself starts on a Monday, yet
    // the grid opens a week earlier, on 25 August, and 41 days later is 5 October. February 2026
    // starts on a Sunday, so its first week already holds six days of January.
    const Case cases[] = {
        {2025, 9, QDate(2025, 8, 25), QDate(2025, 10, 5)},
        {2026, 2, QDate(2026, 1, 26), QDate(2026, 3, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.month);
        EXPECT_EQ(visible_calendar_range(c.year, c.month), std::make_pair(c.first, c.last));
    }
    // Row 0 is the header, so a cell lies (row - 1) * 7 + column days after the first date: row 6,
    // column 6 is 41 days on. The header row and a negative column give no date instead of one
    // outside the grid.
    EXPECT_EQ(calendar_cell_date(QDate(2025, 8, 25), 1, 3), QDate(2025, 8, 28));
    EXPECT_EQ(calendar_cell_date(QDate(2025, 8, 25), 6, 6), QDate(2025, 10, 5));
    EXPECT_FALSE(calendar_cell_date(QDate(2025, 8, 25), 0, 3).has_value());
    EXPECT_FALSE(calendar_cell_date(QDate(2025, 8, 25), 2, -1).has_value());
}

TEST(CalendarTablesTest, AbilitiesFollowTheMapThenTheRole)
{
    struct Case
    {
        const char* name;
        QString role;
        std::optional<std::map<QString, bool>> permissions;
        bool negotiate;
        bool costs;
    };
    // The map decides key by key, and a key it lacks falls back to the role. The denied
    // supervisor's map names only negotiating, so the costs stay visible by role; the operator's
    // map grants costs and leaves negotiating at the role's refusal. The role is trimmed before it
    // is compared.
    const Case cases[] = {
        {"supervisor without map", QStringLiteral(" supervisor "), std::nullopt, true, true},
        {"operator without map", QStringLiteral("OPERADOR"), std::nullopt, false, false},
        {"operator with costs",
         QStringLiteral("OPERADOR"),
         std::map<QString, bool>{{"view_dashboard_costs", true}},
         false,
         true},
        {"supervisor denied",
         QStringLiteral("SUPERVISOR"),
         std::map<QString, bool>{{"negotiate_overtime_alerts", false}},
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalendarAbilities abilities = resolve_calendar_abilities(c.role, c.permissions);
        EXPECT_EQ(abilities.can_negotiate_overtime_alerts, c.negotiate);
        EXPECT_EQ(abilities.can_view_costs, c.costs);
    }
}

TEST(CalendarTablesTest, BandColoursHeightsAndShortTexts)
{
    // The first result is the channel-wise mean of #4c9b4a and #2d6aa8, rounded down: (76 + 45) /
    // 2 gives 60, (155 + 106) / 2 gives 130 and (74 + 168) / 2 gives 121. An unknown key gives
    // grey, so a new kind of segment still gets a colour.
    EXPECT_EQ(mixed_color({QStringLiteral("base"), QStringLiteral("night")}), QColor(60, 130, 121));
    EXPECT_EQ(mixed_color({QStringLiteral("base"), QStringLiteral("rest_day")}), QColor(146, 137, 40));
    EXPECT_EQ(mixed_color({QStringLiteral("base"), QStringLiteral("rest_night")}), QColor(92, 115, 120));
    EXPECT_EQ(mixed_color({QStringLiteral("unknown")}), QColor("#6b7280"));

    EXPECT_EQ(CalendarMonthGrid::calendar_height_for_width(700), 430);
    EXPECT_EQ(CalendarMonthGrid::calendar_height_for_width(800), 480);
    EXPECT_EQ(CalendarMonthGrid::calendar_height_for_width(900), 520);

    // The button breaks hours and minutes onto two lines and leaves out a part that is zero: 120
    // is "2h" and 45 is "45m". Zero and negative balances both read "0h".
    const std::pair<std::int64_t, QString> buttons[] = {
        {95, QStringLiteral("1h\n35m")},
        {45, QStringLiteral("45m")},
        {120, QStringLiteral("2h")},
        {0, QStringLiteral("0h")},
        {-5, QStringLiteral("0h")},
    };
    for (const auto& [minutes, text] : buttons) {
        EXPECT_EQ(week_button_text(minutes), text);
    }
    EXPECT_EQ(compact_minutes_text(95), QStringLiteral("1h35m"));
    // Minutes after the hour are padded to two digits, 125 being 2 hours and 5 minutes, while the
    // bracket keeps the raw count.
    EXPECT_EQ(calendar_minutes_text(125), QStringLiteral("2h 05m (125 min)"));
    EXPECT_EQ(calendar_money_text(1234.5), QStringLiteral("$1,234.50"));
}

using namespace calendar_test;

TEST_F(CalendarDialogTest, FrameWithoutDashboardAndMondayColumns)
{
    // A default-constructed QLocale copies the current default, which is put back below so that
    // later tests do not run under the American one.
    const QLocale previous;
    // Weeks start on Sunday in this locale, so a calendar that followed the locale would fail the
    // Monday check.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto dialog = make_dialog({}, false);
    QLocale::setDefault(previous);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Asistencia mensual - Ana Ruiz (E-001)"));
    // isHidden is read because the dialog is not shown: isVisible would be false with the
    // dashboard as well as without it.
    EXPECT_TRUE(dialog->overtime_mode_toggle()->isHidden());
    EXPECT_EQ(dialog->calendar()->firstDayOfWeek(), Qt::Monday);
    // One button for each of the six weeks of the grid, whether or not the month fills them.
    EXPECT_EQ(dialog->grid()->weekly_compensation_buttons().size(), 6u);
    EXPECT_EQ(dialog->calendar()->height(), 430);
    auto with_dashboard = make_dialog();
    EXPECT_FALSE(with_dashboard->overtime_mode_toggle()->isHidden());
}

TEST_F(CalendarDialogTest, OpensOverAStyledWindowAsTheEmployeesTabDoes)
{
    // The window's style sheet reaches the dialog while its constructor still builds it.
    QWidget window;
    window.setStyleSheet(QStringLiteral("QWidget { color: #e0e0e0; }"));
    window.show();
    auto dialog = make_dialog({}, true, false, &window);
    dialog->show();
    // The calendar must follow the dialog's own window colour even when an ancestor's style sheet
    // has been polished into it.
    EXPECT_EQ(dialog->calendar()->palette().color(QPalette::Window), dialog->palette().color(QPalette::Window));
}

TEST_F(CalendarDialogTest, LegendChipsFollowTheBaseColour)
{
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(20, 24, 32));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    struct Case
    {
        const char* name;
        QPalette palette;
        int border;
        int fill;
    };
    const Case cases[] = {{"light", light, 117, 31}, {"dark", dark, 148, 46}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The palette has to be in place before the dialog is built, since the chips work out
        // their colours from it. It is restored straight after construction, and the style read
        // below still holds the values of the palette used for building.
        QApplication::setPalette(c.palette);
        auto dialog = make_dialog();
        QApplication::setPalette(light);
        const QString style = dialog->grid()->legend()->overtime_legend_chips().front()->styleSheet();
        // The colour itself is the same on both palettes, 76, 155, 74; only the alphas of border
        // and fill rise on a dark base, from 117 and 31 to 148 and 46.
        EXPECT_TRUE(style.contains(QStringLiteral("rgba(76, 155, 74, %1)").arg(c.border))) << style.toStdString();
        EXPECT_TRUE(style.contains(QStringLiteral("rgba(76, 155, 74, %1)").arg(c.fill))) << style.toStdString();
        EXPECT_GE(dialog->grid()->legend()->overtime_legend_chips().front()->minimumWidth(), 150);
        EXPECT_EQ(dialog->grid()->legend()->attendance_legend_chips().size(), 5u);
        EXPECT_EQ(dialog->grid()->legend()->overtime_legend_chips().size(), 8u);
    }
}

TEST_F(CalendarDialogTest, CountersComeFromTheVisibleRangeAndTheWheelKeepsTheMonth)
{
    work_day({2026, 3, 2});
    work_day({2026, 3, 3});
    auto dialog = make_dialog();
    // 1 March 2026 is a Sunday, so the grid opens on Monday 23 February and its 42 days end on 5
    // April.
    const auto [from, to] = dialog->grid()->visible_range();
    EXPECT_EQ(from, QDate(2026, 2, 23));
    // The expected counts come from the service over those same dates, so the summary counts the
    // neighbouring months' days on the grid too, not just March.
    const auto expected = test::blocking([&] {
        return services().reports.get_employee_calendar_range(
            m_ana.id, {2026, 2, 23}, {2026, 4, 5}, std::nullopt, std::nullopt);
    });
    EXPECT_GE(expected.attended_count, 2);
    EXPECT_EQ(dialog->month_summary()->text(),
              QStringLiteral("Asistencias: %1 | Inasistencias: %2 | Emergencias: %3 | Permisos/Incapacidades: %4")
                  .arg(expected.attended_count)
                  .arg(expected.absent_count)
                  .arg(expected.emergency_count)
                  .arg(expected.leave_count));
    EXPECT_EQ(dialog->calendar()->day_statuses().at(QDate(2026, 3, 2)), QStringLiteral("attended"));
    // These two statuses are left out before the map reaches the calendar, so such days have no
    // entry at all.
    for (const auto& [date, status] : dialog->calendar()->day_statuses()) {
        EXPECT_NE(status, QStringLiteral("inactive"));
        EXPECT_NE(status, QStringLiteral("neutral"));
    }

    dialog->show();
    auto* view = dialog->calendar()->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    // A delta of -240 is two notches of a common wheel. QCalendarWidget turns the month on a wheel
    // event over its view, so without the dialog's own handling this would leave March.
    QWheelEvent wheel(QPointF(40, 80),
                      view->viewport()->mapToGlobal(QPointF(40, 80)),
                      QPoint(),
                      QPoint(0, -240),
                      Qt::NoButton,
                      Qt::NoModifier,
                      Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_EQ(dialog->calendar()->monthShown(), 3);
    EXPECT_EQ(dialog->calendar()->yearShown(), 2026);
}

TEST_F(CalendarDialogTest, AClickInTheFirstRowOpensThePreviousMonthsDayAndAPickEndsTheDialog)
{
    mark(m_ana, domain::make_date_time(2025, 8, 28, 8, 0), EventType::CHECK_IN);
    auto dialog = make_dialog();
    dialog->calendar()->setCurrentPage(2025, 9);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* view = dialog->calendar()->findChild<QTableView*>();
    // Row 1 is the first week, which opens on 25 August, so column 3 is Thursday the 28th, the day
    // marked above.
    const QRect cell = view->visualRect(view->model()->index(1, 3));
    // Tells the fixture to pick the first row in the day's dialog. It must be set before the
    // click, because the click leads to that dialog.
    m_pick_row = 0;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_day_dialog_titles.empty(); }, test::kUiWaitMs));
    EXPECT_EQ(m_day_dialog_titles.front(), QStringLiteral("Marcaciones del dia - 2025-08-28"));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Picking an event accepts the calendar and leaves the event's id for the caller. Taking the
    // id also clears it, so the second call returns nothing and the same event is not opened
    // twice.
    const auto picked = dialog->take_pending_open_event_id();
    ASSERT_TRUE(picked.has_value());
    EXPECT_GT(*picked, 0);
    EXPECT_FALSE(dialog->take_pending_open_event_id().has_value());
}

TEST_F(CalendarDialogTest, LeaveHistoryMarksAPeriodEndedByReturn)
{
    // Work on the leave's first day counts as a return, so the first period shows as ended early
    // while the second runs to its planned end.
    work_day({2026, 3, 2});
    application::LeavePeriodInput leave{"PERMISSION", {2026, 3, 2}, {2026, 3, 5}, std::nullopt};
    test::blocking([&] { services().employee_leaves.register_period(m_ana.id, leave, user_id()); });
    application::LeavePeriodInput plain{"INCAPACITY", {2026, 3, 16}, {2026, 3, 18}, std::string("Gripa")};
    test::blocking([&] { services().employee_leaves.register_period(m_ana.id, plain, user_id()); });

    auto dialog = make_dialog();
    const RecordsTableBase& model = *dialog->leave_history()->model();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(dialog->leave_history()->summary()->text(), QStringLiteral("Registros: 2 | Ajustados por regreso: 1"));
    // The rows are told apart by their start date in column 1, so the test does not depend on the
    // order of the history.
    for (int row = 0; row < 2; ++row) {
        const bool returned = model.cell_at(row, 1)->text == QStringLiteral("2026-03-02");
        EXPECT_EQ(model.cell_at(row, 3)->text,
                  returned ? QStringLiteral("Termino por regreso") : QStringLiteral("2026-03-18"));
        EXPECT_EQ(model.cell_at(row, 4)->text, returned ? QStringLiteral("-") : QStringLiteral("Gripa"));
        // Only the adjusted period carries a tooltip on its kind; a period that ran its course has
        // none.
        EXPECT_EQ(model.cell_at(row, 0)->tooltip.isEmpty(), !returned);
    }
}

TEST_F(CalendarDialogTest, AFailedSaveReopensTheFormWithTheTypedValues)
{
    auto dialog = make_dialog();
    // The end lies two days before the start, so saving is refused although the form itself was
    // accepted.
    const LeaveEditorValues typed{"PERMISSION", {2026, 3, 10}, {2026, 3, 8}, "Cita"};
    // Each opening of the form uses up one step. The refused save opens it again, so a second step
    // must be queued, and cancelling it is what ends create_period.
    m_editor_steps.push_back({LeaveEditorOutcome::Kind::ACCEPTED, typed});
    m_editor_steps.push_back({LeaveEditorOutcome::Kind::CANCELLED, {}});
    dialog->leave_history()->create_period();

    ASSERT_EQ(m_editor_requests.size(), 2u);
    EXPECT_EQ(m_editor_requests[0].title, QStringLiteral("Registrar incapacidad o permiso"));
    EXPECT_EQ(m_editor_requests[0].save_label, QStringLiteral("Guardar"));
    EXPECT_FALSE(m_editor_requests[0].show_delete);
    EXPECT_FALSE(m_editor_requests[0].values.has_value());
    // The second request carries back the values just as typed, the wrong dates included, so the
    // user corrects them instead of starting over.
    ASSERT_TRUE(m_editor_requests[1].values.has_value());
    EXPECT_EQ(m_editor_requests[1].values->starts_on, typed.starts_on);
    EXPECT_EQ(m_editor_requests[1].values->ends_on, typed.ends_on);
    EXPECT_EQ(m_editor_requests[1].values->reason, "Cita");
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("warning")).size(), 1u);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("warning"))[0].title, QStringLiteral("Validacion"));
    EXPECT_TRUE(test::blocking([&] { return services().employee_leaves.list_periods(m_ana.id); }).empty());

    // The same action with the dates in order: one period is stored, the model is reloaded at
    // once, and the history panel is open to show it.
    m_editor_steps.push_back({LeaveEditorOutcome::Kind::ACCEPTED, {"PERMISSION", {2026, 3, 8}, {2026, 3, 9}, ""}});
    dialog->leave_history()->create_period();
    ASSERT_EQ(test::blocking([&] { return services().employee_leaves.list_periods(m_ana.id); }).size(), 1u);
    EXPECT_EQ(dialog->leave_history()->model()->rowCount(), 1);
    EXPECT_TRUE(dialog->side_panel()->history_expanded());
}

TEST_F(CalendarDialogTest, EachDeletePathAsksOnce)
{
    const auto first = test::blocking([&] {
        return services().employee_leaves.register_period(
            m_ana.id, {"PERMISSION", {2026, 3, 16}, {2026, 3, 17}, std::nullopt}, user_id());
    });
    const auto second = test::blocking([&] {
        return services().employee_leaves.register_period(
            m_ana.id, {"PERMISSION", {2026, 3, 20}, {2026, 3, 21}, std::nullopt}, user_id());
    });
    auto dialog = make_dialog();

    // The table's own delete action has no form in front of it, so the history must ask, and the
    // scripted Yes lets it go on.
    m_prompts.answer_question(QMessageBox::Yes);
    dialog->leave_history()->handle_table_action(LeaveRowAction::Delete, first.id);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("question")).size(), 1u);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("question"))[0].title, QStringLiteral("Eliminar novedad"));
    ASSERT_EQ(dialog->leave_history()->model()->rowCount(), 1);

    // The form asked already: the calendar deletes without a second question.
    dialog->leave_history()->table()->setCurrentIndex(dialog->leave_history()->model()->index(0, 0));
    m_editor_steps.push_back({LeaveEditorOutcome::Kind::DELETED, {}});
    dialog->leave_history()->edit_selected();
    ASSERT_EQ(m_editor_requests.size(), 1u);
    EXPECT_EQ(m_editor_requests[0].title, QStringLiteral("Editar incapacidad o permiso"));
    EXPECT_EQ(m_editor_requests[0].save_label, QStringLiteral("Actualizar"));
    EXPECT_TRUE(m_editor_requests[0].show_delete);
    // The count is still the one from the first delete. Prompts are not cleared in between, so a
    // second question would make it 2.
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("question")).size(), 1u);
    EXPECT_EQ(dialog->leave_history()->model()->rowCount(), 0);
    EXPECT_TRUE(test::blocking([&] { return services().employee_leaves.list_periods(m_ana.id); }).empty());
    (void)second;
}

TEST_F(CalendarDialogTest, ARowsTrashButtonDeletesThatRowsPeriod)
{
    for (const int day : {16, 20}) {
        test::blocking([&] {
            return services().employee_leaves.register_period(
                m_ana.id, {"PERMISSION", {2026, 3, day}, {2026, 3, day + 1}, std::nullopt}, user_id());
        });
    }
    auto dialog = make_dialog();
    CalendarLeaveHistory& history = *dialog->leave_history();
    ASSERT_EQ(history.model()->rowCount(), 2);
    // The id is taken before the delete, because afterwards the model holds a single row and could
    // no longer tell which period was removed.
    const std::int64_t kept = history.model()->row_at(0)->id;
    // Column 5 holds the row's buttons, which are painted and hit-tested by a delegate and are not
    // child widgets; the test therefore sends mouse events to the delegate itself.
    auto* delegate = qobject_cast<TableActionsDelegate*>(history.table()->itemDelegateForColumn(5));
    ASSERT_NE(delegate, nullptr);

    QStyleOptionViewItem option;
    // Any rectangle will do as long as the button's place is computed from the same one that the
    // option hands to the delegate.
    option.rect = QRect(0, 0, 120, 46);
    const QPointF at = delegate->button_rects(option.rect, 1).at(0).center();
    m_prompts.answer_question(QMessageBox::Yes);
    // A click is a press followed by a release at the same point; both are sent for the second
    // row, and no row is selected, so the row must come from the index.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        delegate->editorEvent(&event, history.model(), option, history.model()->index(1, 5));
    }

    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("question")).size(), 1u);
    ASSERT_EQ(history.model()->rowCount(), 1);
    EXPECT_EQ(history.model()->row_at(0)->id, kept);
}

TEST_F(CalendarDialogTest, HistoryPanelWidths)
{
    auto dialog = make_dialog();
    // Margins 16 on both sides and the 1-pixel handle: a splitter of 1000 pixels.
    dialog->resize(1033, 700);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    settle();
    // Sets the shares explicitly, so the rebalancing starts from a known 620 to 380 split and not
    // from whatever the layout gave.
    dialog->main_splitter()->setSizes({620, 380});
    dialog->rebalance_splitter();
    const int total = dialog->main_splitter()->sizes()[0] + dialog->main_splitter()->sizes()[1];
    ASSERT_EQ(total, 1000);
    // At least its share of the splitter; wider where the table's titles need it, beside the grid's least width.
    const int expanded = dialog->main_splitter()->sizes()[1];
    EXPECT_GE(expanded, 380);
    EXPECT_GE(dialog->main_splitter()->sizes()[0], EmployeeAttendanceCalendarDialog::kLeftPanelLeastWidth);
    settle();
    // The columns are fitted only after the events have run, when the table has its final width;
    // fitting earlier would use the width before the rebalancing.
    dialog->leave_history()->fit_columns();
    settle();
    EXPECT_FALSE(dialog->leave_history()->table()->horizontalScrollBar()->isVisible());

    dialog->set_history_expanded(false);
    settle();
    // Collapsed, the panel keeps a strip 64 pixels wide and the grid takes the rest.
    EXPECT_EQ(dialog->side_panel()->history_panel()->width(), 64);
    EXPECT_GE(dialog->main_splitter()->sizes()[0], 480);
    dialog->set_history_expanded(true);
    settle();
    // Expanding again must give the very width from before; otherwise each collapse and expansion
    // would shift the splitter a little.
    EXPECT_EQ(dialog->main_splitter()->sizes()[1], expanded);
}


TEST_F(CalendarDialogTest, OpeningReadsTheStoredPermissionMapRatherThanTheRoleDefaults)
{
    struct Case
    {
        const char* username;
        const char* role;
        domain::PermissionSet permissions;
        bool negotiate;
        bool costs;
    };
    // Each stored map is the reverse of the role's defaults: without a map an operator has neither
    // right and a supervisor both. A dialog that used the role alone would fail both cases.
    const Case cases[] = {
        {"operaria", "OPERADOR", {{"negotiate_overtime_alerts", true}, {"view_dashboard_costs", true}}, true, true},
        {"jefa", "SUPERVISOR", {{"negotiate_overtime_alerts", false}, {"view_dashboard_costs", false}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.username);
        const std::int64_t id = test::blocking([&] {
            return services()
                .auth
                .create_user(c.username, "Usuaria", "Clave-Segura 7", "NO_DEFINIDO", c.role, c.permissions, user_id())
                .id;
        });
        QWidget owner;
        EmployeeCalendarOptions options;
        options.prompts = &m_prompts;
        options.task_runner = m_runner.get();
        std::optional<CalendarAbilities> seen;
        // Stands in for running the dialog: it notes the abilities and returns, so nothing blocks
        // and nothing has to be closed.
        const auto run = [&](EmployeeAttendanceCalendarDialog& dialog) { seen = dialog.abilities(); };
        // The user is handed over without a permission map, which is what makes the opening read
        // the stored one.
        const CalendarUser user{id, QString::fromLatin1(c.role), std::nullopt};
        // True means only that the opening has begun. The map is read in the background and the
        // dialog comes later, so the abilities are waited for below. The owner and `seen` are
        // captured by reference and have to outlive that wait.
        ASSERT_TRUE(open_employee_calendar(services(), employee(), user, options, &owner, {}, run));
        // A second click while the map is read opens nothing more.
        EXPECT_FALSE(open_employee_calendar(services(), employee(), user, options, &owner, {}, run));
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.has_value(); }, test::kUiWaitMs));
        EXPECT_EQ(seen->can_negotiate_overtime_alerts, c.negotiate);
        EXPECT_EQ(seen->can_view_costs, c.costs);
    }
}

TEST_F(CalendarDialogTest, NegotiationViewHidesMoneyWithoutTheRight)
{
    test::blocking([&] { services().settings.set_bool("overtime_negotiation_enabled", true, std::nullopt); });
    // An operator without a map has no right to costs, while minutes stay visible: every amount
    // becomes "-", but hours and shares are shown as usual.
    auto dialog = make_dialog(CalendarUser{user_id(), QStringLiteral("OPERADOR"), std::nullopt});
    dialog->show();
    // The switch goes first, then the crafted page is applied, so the crafted figures are the ones
    // left on show.
    dialog->overtime_mode_toggle()->setChecked(true);
    dialog->apply_loaded_page(crafted_page(), true);
    EXPECT_EQ(
        dialog->month_summary()->text(),
        QStringLiteral("Trabajado: 10h 00m (600 min) | Extra: 1h 00m (60 min) | Recargos: - | Total estimado: -"));
    EXPECT_EQ(dialog->calendar()->display_mode(), QStringLiteral("compensation"));

    dialog->select_overtime_date(QDate(2026, 3, 3), true);
    const RecordsTableBase& breakdown = *dialog->negotiation_panel()->breakdown_model();
    ASSERT_EQ(breakdown.rowCount(), 2);
    EXPECT_EQ(breakdown.cell_at(1, 0)->text, QStringLiteral("Base con rec. noche"));
    EXPECT_EQ(breakdown.cell_at(1, 2)->text, QStringLiteral("50.0%"));
    EXPECT_EQ(breakdown.cell_at(1, 3)->text, QStringLiteral("-"));
    // The row takes the mixed colour of its two bands, base and night, at alpha 54, so the text
    // stays readable over it.
    EXPECT_EQ(breakdown.cell_at(1, 0)->background, QColor(60, 130, 121, 54));
    EXPECT_TRUE(dialog->negotiation_panel()->day_summary()->text().startsWith(
        QStringLiteral("2026-03-03 | Trabajado: 10h 00m (600 min) | Base: -")));
    // No day result behind the crafted day: the refusal is the note.
    EXPECT_EQ(dialog->negotiation_panel()->note()->text(), QStringLiteral("No se encontro la jornada para negociar"));
    EXPECT_TRUE(dialog->negotiation_panel()->week_summary()->text().isEmpty());

    // Leaving the view must undo it completely: the attendance counts return to the summary and
    // the weekly column goes.
    dialog->overtime_mode_toggle()->setChecked(false);
    EXPECT_TRUE(dialog->month_summary()->text().startsWith(QStringLiteral("Asistencias: ")));
    EXPECT_TRUE(dialog->grid()->weekly_compensation_column()->isHidden());
}

TEST_F(CalendarDialogTest, WeeklySlidersShareTheFreeMinutesAndAnAllZeroSaveEmptiesTheWeek)
{
    test::blocking([&] { services().settings.set_bool("overtime_negotiation_enabled", true, std::nullopt); });
    test::blocking([&] {
        // Stores a claim of 30 minutes first, so the empty object read at the end proves that
        // saving replaced it.
        services().dashboard.save_weekly_compensation_claims(
            m_ana.id, {2026, 3, 2}, {{{2026, 3, 3}, {{"OT_DAY", 30}}}}, std::nullopt);
    });
    auto dialog = make_dialog(CalendarUser{
        user_id(), QStringLiteral("OPERADOR"), std::map<QString, bool>{{"negotiate_overtime_alerts", true}}});
    dialog->show();
    dialog->overtime_mode_toggle()->setChecked(true);
    dialog->apply_loaded_page(crafted_page(), true);
    EXPECT_FALSE(dialog->grid()->weekly_compensation_column()->isHidden());
    QPushButton* button = dialog->grid()->weekly_compensation_buttons()[1];
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("1h"));
    // Button 0 belongs to the week of 23 February, which has nothing to compensate: it shows
    // dashes and cannot be clicked. Button 1 is the week of 2 March.
    EXPECT_FALSE(dialog->grid()->weekly_compensation_buttons()[0]->isEnabled());
    EXPECT_EQ(dialog->grid()->weekly_compensation_buttons()[0]->text(), QStringLiteral("--"));

    // The buttons are placed by the layout, so the pending events must run before any position is
    // compared.
    settle();
    // Each week button stands level with its row of the grid.
    auto* view = dialog->calendar()->findChild<QTableView*>();
    for (int row = 1; row <= 6; ++row) {
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        const int row_middle = view->viewport()->mapTo(dialog.get(), cell.center()).y();
        // Grid rows count from 1 because of the header, the buttons from 0.
        QPushButton* week = dialog->grid()->weekly_compensation_buttons()[static_cast<std::size_t>(row - 1)];
        const int button_middle = week->mapTo(dialog.get(), week->rect().center()).y();
        EXPECT_NEAR(button_middle, row_middle, 3) << "row " << row;
    }

    // A click on the week's button selects its week.
    button->click();
    EXPECT_EQ(dialog->negotiation_mode()->selected_compensation_week(), QDate(2026, 3, 2));
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(dialog->negotiation_panel()->title()->text(), QStringLiteral("Compensación semanal de horas"));
    QSlider* day = dialog->weekly_compensation_page()->slider(QDate(2026, 3, 3), QStringLiteral("OT_DAY"));
    QSlider* night = dialog->weekly_compensation_page()->slider(QDate(2026, 3, 3), QStringLiteral("OT_NIGHT"));
    ASSERT_NE(day, nullptr);
    ASSERT_NE(night, nullptr);
    // The maxima, 90 and 30, belong to each kind of hour, but both sliders draw on the same 60
    // free minutes. A slider's own maximum is therefore not enough to keep the week within its
    // balance.
    EXPECT_EQ(day->maximum(), 90);
    EXPECT_EQ(night->maximum(), 30);
    // The day slider at 60 uses up all the free minutes, so the night slider, set to 30, is put
    // back to 0 and the balance reads zero. With the day at 45, 60 - 45 leaves 15 minutes. The
    // button follows the sliders before anything is saved.
    day->setValue(60);
    night->setValue(30);
    EXPECT_EQ(night->value(), 0);
    EXPECT_EQ(button->text(), QStringLiteral("0h"));
    EXPECT_EQ(dialog->weekly_compensation_page()->balance_label()->text(), QStringLiteral("0h 00m (0 min)"));
    day->setValue(45);
    EXPECT_EQ(button->text(), QStringLiteral("15m"));
    EXPECT_TRUE(dialog->weekly_compensation_page()->save_button()->isEnabled());

    // The night slider is still at 0, so now every slider is, and the save must remove the week's
    // claims instead of storing zeros.
    day->setValue(0);
    dialog->save_selected_weekly_compensation();
    EXPECT_TRUE(m_prompts.prompts().empty());
    const auto stored = test::blocking([&] {
        return services().overtime_negotiation_records.load_overtime_negotiation_bucket(m_ana.id, {2026, 3, 2});
    });
    EXPECT_EQ(stored.weekly_compensation_claim_minutes, domain::Json::object());
}

TEST_F(CalendarDialogTest, SavingNeedsTheRightAndTheSwitch)
{
    struct Case
    {
        const char* name;
        bool negotiate;
        bool enabled;
        const char* message;
    };
    // The case fails on one condition at a time, each with its own message, so the user learns
    // whether the profile or the settings stand in the way.
    const Case cases[] = {
        {"no right", false, true, "Tu perfil solo puede consultar esta vista."},
        {"switched off", true, false, "La negociación está desactivada en ajustes de lógica."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prompts are shared by the cases, and the count of exactly one warning below holds
        // only from an empty list.
        m_prompts.clear();
        auto dialog = make_dialog(CalendarUser{user_id(),
                                               QStringLiteral("OPERADOR"),
                                               std::map<QString, bool>{{"negotiate_overtime_alerts", c.negotiate}}});
        dialog->show();
        dialog->overtime_mode_toggle()->setChecked(true);
        // The second argument tells the dialog whether negotiation is enabled, so the switched-off
        // case needs no change to the stored settings.
        dialog->apply_loaded_page(crafted_page(), c.enabled);
        dialog->on_weekly_compensation_row_clicked(1);
        EXPECT_FALSE(dialog->weekly_compensation_page()->save_button()->isEnabled());
        // Called directly although the button is disabled: saving checks the conditions itself and
        // does not rely on the button.
        dialog->save_selected_weekly_compensation();
        ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("warning")).size(), 1u);
        EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("warning"))[0].title, QStringLiteral("Compensación semanal"));
        EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("warning"))[0].text, QString::fromUtf8(c.message));
    }
}

TEST_F(CalendarDialogTest, TheShownDaysWeekIsNegotiatedThroughTheDashboardDialog)
{
    test::blocking([&] { services().settings.set_bool("overtime_negotiation_enabled", true, std::nullopt); });
    // From 6:00 to 20:00 is 14 hours, 840 minutes. The plan for the day is 440, a sixth of the
    // 2640-minute week, so the excess is 840 - 440 = 400.
    mark(m_ana, domain::make_date_time(2026, 3, 9, 6, 0), EventType::CHECK_IN);
    mark(m_ana, domain::make_date_time(2026, 3, 9, 20, 0), EventType::CHECK_OUT);
    auto dialog = make_dialog();
    dialog->show();
    dialog->overtime_mode_toggle()->setChecked(true);
    dialog->select_overtime_date(QDate(2026, 3, 9), true);
    ASSERT_FALSE(dialog->negotiation_panel()->negotiate_button()->isHidden());
    ASSERT_TRUE(dialog->negotiation_panel()->negotiate_button()->isEnabled()) << dialog->negotiation_panel()->note()->text().toStdString();
    // The week's figures are the service's texts; Monday's 840 minutes leave 1800 of 2640 to five planned days.
    EXPECT_EQ(dialog->negotiation_panel()->week_summary()->text(),
              QStringLiteral("Semana 2026-03-09 a 2026-03-15 | Límite: 44h 00m (2640 min) | Acumulado ajustado: "
                             "14h 00m (840 min) | Plan hoy: 7h 20m (440 min) | Exceso diario: 6h 40m (400 min) | "
                             "Aceptado hoy: 0h 00m (0 min)"));
    const RecordsTableBase& future = *dialog->negotiation_panel()->future_model();
    // The five days from Tuesday share what Monday left: (2640 - 840) / 5 = 360 minutes each, the
    // 6h 00m in the first row.
    ASSERT_EQ(future.rowCount(), 5);
    EXPECT_EQ(future.cell_at(0, 0)->text, QStringLiteral("Martes (2026-03-10)"));
    EXPECT_EQ(future.cell_at(0, 1)->text, QStringLiteral("6h 00m (360 min)"));
    EXPECT_EQ(future.cell_at(0, 2)->text, QStringLiteral("Laborable"));

    // Makes the fixture accept the negotiation dialog; it has to be set before the call, which
    // opens that dialog.
    m_accept_dialogs = true;
    dialog->negotiate_selected_week();
    const auto record = test::blocking([&] {
        return services().overtime_negotiation_records.load_overtime_negotiation_bucket(m_ana.id, {2026, 3, 9});
    });
    // The key is asserted before its value is read, so a missing day ends the test here with a
    // clear message.
    ASSERT_TRUE(record.accepted_daily_extra_minutes.contains("2026-03-09"));
    EXPECT_EQ(record.accepted_daily_extra_minutes["2026-03-09"].get<std::int64_t>(), 60);
    EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("critical")).empty());
}

TEST_F(CalendarDialogTest, LoadsRunAsJobsOffTheUiThread)
{
    work_day({2026, 3, 2});
    // The last argument makes the loads run as background jobs. The page is therefore not there
    // yet when make_dialog returns, and the test waits for the worked day to appear, where the
    // other tests read the widgets at once.
    auto dialog = make_dialog({}, true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->calendar()->day_statuses().count(QDate(2026, 3, 2)) == 1; },
                                test::kUiWaitMs));
    // The summary is filled from the same load as the statuses, so once the day is there no second
    // wait is needed.
    EXPECT_TRUE(dialog->month_summary()->text().startsWith(QStringLiteral("Asistencias: ")));
}

} // namespace
} // namespace velmora::ui
