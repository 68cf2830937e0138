/*
 * Drives the overtime negotiation dialog without showing it. Each test builds an alert and a
 * context for a given excess, opens a dialog on them, changes its time editors or options, and
 * reads back the labels, the projected week and the payload. Setting an editor is expected to
 * refresh the dependent labels at once, since they are read straight afterwards. Validation ends
 * either in an accepted dialog or in a warning caught by the recording prompts, so no test waits
 * for a user.
 */
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>
#include <QStringList>
#include <QTimeEdit>

#include "gui_thread_guard.h"
#include "ui_recording_prompts.h"
#include "velmora/domain/text.h"

namespace velmora::ui {
namespace {

using application::DashboardAlert;
using application::NegotiationFutureDay;
using application::OvertimeBreakdownItem;
using application::OvertimeNegotiationContext;

// An alert 60 minutes over its plan; 45 day and 15 night minutes of overtime worth 4500 and 2000.
DashboardAlert alert_of_excess(std::int64_t excess)
{
    DashboardAlert alert;
    // The markup in the name is deliberate input for the summary test, which expects it to appear
    // literally.
    alert.employee = "Ana <b>Libre</b>";
    alert.employee_code = "E7";
    alert.work_date = "2026-08-05";
    alert.stage = "DAILY_OVERTIME";
    // An excess is a negative remainder: 60 minutes over the plan is stored as -60.
    alert.remaining_minutes = -excess;
    // These two texts are fixed at 480 and 420 minutes and do not follow the excess passed in.
    alert.worked_display = "8h 00m (480 min)";
    alert.planned_display = "7h 00m (420 min)";
    return alert;
}

OvertimeNegotiationContext context_of_excess(std::int64_t excess)
{
    OvertimeNegotiationContext context;
    context.daily_excess_minutes = excess;
    // The texts as the service forms them.
    context.daily_excess_display = domain::format_minutes(static_cast<long long>(excess));
    // 42 hours are 2520 minutes and 40 h 20 min are 2420, so the week starts 100 minutes below its
    // limit.
    context.weekly_limit_minutes = 2520;
    context.weekly_limit_display = "42h 00m (2520 min)";
    context.adjusted_worked_until_day_minutes = 2420;
    context.adjusted_worked_until_day_display = "40h 20m (2420 min)";
    // The shares add up to 60 minutes and 6500 in value. They stay the same for other excesses, so
    // tests that check costs use an excess of 60.
    context.accepted_overtime_breakdown = {{"OT_DAY", "Extra diurna", 45, 0.25, 4500.0},
                                           {"OT_NIGHT", "Extra nocturna", 15, 0.75, 2000.0}};
    // The three days start with 40 + 30 + 30 = 100 planned minutes, the base for the projection
    // test.
    context.future_days = {{"2026-08-06", "Jueves", 40, "0h 40m (40 min)", true},
                           {"2026-08-07", "Viernes", 30, "0h 30m (30 min)", true},
                           {"2026-08-08", "Sabado", 30, "0h 30m (30 min)", true}};
    context.hourly_base_value = 6000.0;
    return context;
}

class OvertimeNegotiationDialogTest : public ::testing::Test
{
protected:
    // Declared in the fixture, so it outlives the dialogs created inside the tests and collects
    // what they would have asked or warned.
    test::RecordingUiPrompts m_prompts;
    /// The dialog works on the context it is given: it never reaches the database itself.
    test::GuiThreadGuard m_gui_thread_guard;
};

TEST_F(OvertimeNegotiationDialogTest, HalfTheExcessScalesTheBreakdownWithHalvesToEven)
{
    OvertimeNegotiationDialog dialog(alert_of_excess(60), context_of_excess(60), true, m_prompts);
    EXPECT_EQ(dialog.windowTitle(), "Negociar horas extra");
    EXPECT_EQ(dialog.accepted_edit()->time(), QTime(1, 0)); // no earlier acceptance: the full excess

    // 30 of 60 minutes is a factor of one half, applied to both the minutes and the values of the
    // shares.
    dialog.accepted_edit()->setTime(QTime(0, 30));

    const std::vector<ScaledOvertimeShare> shares = dialog.scaled_overtime_breakdown();
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].minutes, 22); // 22.5 to the even neighbour
    // The last share takes 30 - 22 = 8 instead of rounding its own 7.5, so the shares still sum to
    // the accepted minutes.
    EXPECT_EQ(shares[1].minutes, 8);  // the rest
    EXPECT_DOUBLE_EQ(shares[0].value, 2250.0);
    EXPECT_DOUBLE_EQ(shares[1].value, 1000.0);
    const QString text = dialog.cost_label()->text();
    EXPECT_TRUE(text.contains("Extra diurna: 0h 22m (22 min) | 25.00%")) << text.toStdString();
    EXPECT_TRUE(text.contains("Extra nocturna: 0h 08m (8 min) | 75.00%")) << text.toStdString();
    // Values are scaled by the exact half and not by the rounded minutes: 2250 + 1000 = 3250.
    EXPECT_TRUE(text.contains("$3,250.00")) << text.toStdString();
    EXPECT_EQ(dialog.cost_label()->property("state").toString(), "alert");

    // The full excess shows the breakdown unchanged.
    dialog.accepted_edit()->setTime(QTime(1, 0));
    // Going back to the full hour restores 45, so scaling starts from the context each time and
    // not from the previously rounded shares.
    EXPECT_EQ(dialog.scaled_overtime_breakdown()[0].minutes, 45);
    EXPECT_TRUE(dialog.cost_label()->text().contains("$6,500.00"));
}

TEST_F(OvertimeNegotiationDialogTest, CostTextsByBreakdownAndPermission)
{
    OvertimeNegotiationContext bare = context_of_excess(60);
    // With no breakdown the dialog builds one daytime share from the hourly base value.
    bare.accepted_overtime_breakdown.clear();
    OvertimeNegotiationDialog fallback(alert_of_excess(60), bare, true, m_prompts);
    // 60 min of a 6000 hour at 125 %.
    EXPECT_TRUE(fallback.cost_label()->text().contains("Extra diurna (fallback): 1h 00m (60 min) | 25.00%"));
    EXPECT_TRUE(fallback.cost_label()->text().contains("$7,500.00"));

    // The third argument decides whether costs appear. When it is false the same 60 minutes are
    // shown without shares or money, and the state is neutral instead of alert.
    OvertimeNegotiationDialog hidden(alert_of_excess(60), context_of_excess(60), false, m_prompts);
    EXPECT_EQ(hidden.cost_label()->text(), "Horas extra aceptadas hoy: <b>1h 00m (60 min)</b>.");
    EXPECT_EQ(hidden.cost_label()->property("state").toString(), "neutral");

    // Zero accepted minutes has its own sentence, not a "0h 00m" amount.
    hidden.accepted_edit()->setTime(QTime(0, 0));
    EXPECT_EQ(hidden.cost_label()->text(), "No se aceptara recargo del dia actual.");
}

TEST_F(OvertimeNegotiationDialogTest, APlanOverTheWeeklyLimitIsRefusedAndExactlyAtItPasses)
{
    // 2420 worked + 0 accepted before − 60 selected + 100 planned = 2460; 160 planned reaches 2520.
    OvertimeNegotiationDialog dialog(alert_of_excess(60), context_of_excess(60), true, m_prompts);
    dialog.redistribute_option()->setChecked(true);
    // The dialog is never shown, so isVisible would be false here. isVisibleTo tells whether the
    // card would appear along with its dialog.
    ASSERT_TRUE(dialog.plan_card()->isVisibleTo(&dialog));
    // Raises the first day from 40 to 101 minutes: 2420 - 60 + 101 + 30 + 30 = 2521, one above the
    // limit.
    dialog.day_edit("2026-08-06")->setTime(QTime(1, 41));
    EXPECT_EQ(dialog.projected_minutes(), 2521);
    EXPECT_TRUE(dialog.projection_label()->text().startsWith(QString::fromUtf8("⚠ Plan propuesto")));
    EXPECT_EQ(dialog.projection_label()->property("state").toString(), "warning");

    // The refusal goes through the prompts and leaves the dialog open, so the user can correct the
    // hours and try again.
    dialog.validate_and_accept();
    ASSERT_EQ(m_prompts.prompts_of("warning").size(), 1u);
    EXPECT_EQ(m_prompts.prompts_of("warning")[0].title, "Plan invalido");
    EXPECT_EQ(m_prompts.prompts_of("warning")[0].text,
              "El plan supera el limite semanal. Ajusta las horas antes de guardar.");
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    // One minute less gives exactly 2520. The limit itself is allowed.
    dialog.day_edit("2026-08-06")->setTime(QTime(1, 40));
    dialog.validate_and_accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Still the single warning from the first attempt, so the second one passed silently.
    EXPECT_EQ(m_prompts.prompts_of("warning").size(), 1u);
    const OvertimeNegotiationPayload payload = dialog.payload();
    EXPECT_EQ(payload.mode, OvertimeNegotiationPayload::Mode::Redistribute);
    // Redistributing does not clear the accepted time: the editor still holds its initial full
    // hour, and the payload carries it next to the plan.
    EXPECT_EQ(payload.accepted_minutes, 60);
    // Days the user did not touch are sent too, with the minutes they started from.
    EXPECT_EQ(payload.plan_minutes_by_date,
              (std::map<QString, std::int64_t>{{"2026-08-06", 100}, {"2026-08-07", 30}, {"2026-08-08", 30}}));
}

TEST_F(OvertimeNegotiationDialogTest, VariantsByExcessEarlierAcceptanceAndRemainingDays)
{
    // A second opening starts from what was accepted before.
    OvertimeNegotiationContext again = context_of_excess(60);
    // An earlier acceptance of 15 minutes takes precedence over the default of the full 60.
    again.accepted_today_minutes = 15;
    OvertimeNegotiationDialog reopened(alert_of_excess(60), again, true, m_prompts);
    EXPECT_EQ(reopened.accepted_edit()->time(), QTime(0, 15));
    EXPECT_EQ(reopened.payload().mode, OvertimeNegotiationPayload::Mode::Accept);
    EXPECT_FALSE(reopened.plan_card()->isVisibleTo(&reopened));

    // Without an excess the dialog plans the week.
    OvertimeNegotiationDialog plan_only(alert_of_excess(0), context_of_excess(0), true, m_prompts);
    EXPECT_EQ(plan_only.windowTitle(), "Planificar semana de horas");
    // With nothing to accept, redistribution is preselected and the accepted time is pinned to
    // zero by its maximum.
    EXPECT_TRUE(plan_only.redistribute_option()->isChecked());
    EXPECT_EQ(plan_only.accepted_edit()->maximumTime(), QTime(0, 0));

    // Without remaining days only accepting is possible.
    OvertimeNegotiationContext last_day = context_of_excess(60);
    last_day.future_days.clear();
    OvertimeNegotiationDialog accept_only(alert_of_excess(60), last_day, true, m_prompts);
    // An empty list of days disables redistribution, and the note tells the user why.
    EXPECT_FALSE(accept_only.redistribute_option()->isEnabled());
    EXPECT_TRUE(accept_only.accept_option()->isChecked());
    bool note_shown = false;
    for (const QLabel* label : accept_only.findChildren<QLabel*>()) {
        // Looks through all labels because the note has no accessor of its own.
        note_shown |= label->text() == "No hay dias restantes disponibles para redistribuir esta semana.";
    }
    EXPECT_TRUE(note_shown);

    // 24 hours or more are capped by the editor at 23 hours and the remaining minutes.
    OvertimeNegotiationDialog huge(alert_of_excess(1500), context_of_excess(1500), true, m_prompts);
    EXPECT_EQ(huge.accepted_edit()->maximumTime(), QTime(23, 0));
}

TEST_F(OvertimeNegotiationDialogTest, TheWeekAndExcessLinesReadTheServicesTexts)
{
    OvertimeNegotiationContext context = context_of_excess(65);
    // Whatever the service writes is shown as written: the dialog does not form these texts again.
    context.weekly_limit_display = "42h 00m (2520 min) *";
    context.adjusted_worked_until_day_display = "40h 20m (2420 min) *";
    context.daily_excess_display = "1h 05m (65 min) *";
    OvertimeNegotiationDialog dialog(alert_of_excess(65), context, true, m_prompts);
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        texts << label->text();
    }
    // The match is on a label's whole text, so wording and separators count as well. On failure
    // the output lists the labels that were found.
    EXPECT_TRUE(
        texts.contains("Acumulado ajustado hasta hoy: 40h 20m (2420 min) * | Limite semanal: 42h 00m (2520 min) *"))
        << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains("Exceso diario detectado: 1h 05m (65 min) * | Puedes aceptar desde 0 hasta ese valor "
                               "como recargo del dia actual."))
        << texts.join('\n').toStdString();
}

TEST_F(OvertimeNegotiationDialogTest, UserTextIsEscapedInTheSummary)
{
    OvertimeNegotiationDialog dialog(alert_of_excess(60), context_of_excess(60), true, m_prompts);
    bool plain_name = false;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        // Matching on the beginning finds the label and leaves open what follows the date.
        if (label->text().startsWith("Ana <b>Libre</b> (E7) - 2026-08-05")) {
            // The plain text format is what keeps the tags in the name from being rendered. Should
            // the label become rich text, the name would need escaping first.
            plain_name = label->textFormat() == Qt::PlainText;
        }
    }
    EXPECT_TRUE(plain_name);
}

} // namespace
} // namespace velmora::ui
