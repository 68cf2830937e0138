/*
 * Exercises ScheduleDialog through its fields and buttons and reads the outcome from
 * get_payload(), the notice label and the recorded prompts. The fixture builds the dialogs and
 * gives them a recorder in place of real message boxes, so a save that warns does not wait for a
 * person. Most tests set fields, let the dialog react and compare; those about layout first show
 * it at a given zoom and let it settle. Weekly figures come from the planned minutes of a day
 * times the ticked weekdays, measured against a limit in hours.
 */
#include "velmora/ui/schedules/schedule_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

#include <functional>
#include <string>

#include "../common/dialog_places.h"
#include "ui_recording_prompts.h"
#include "velmora/ui/common/focus_editors.h"

namespace velmora::ui {
namespace {

// Qt keeps it protected; the test reads the options the field paints with.
struct LineEditAccess : QLineEdit
{
    using QLineEdit::initStyleOption;
};

// Dialogs made here hold a pointer to m_prompts, so they must not outlive the fixture. Keeping
// them in local variables of the test body ensures that.
class ScheduleDialogTest : public ::testing::Test
{
protected:
    // Without arguments this is the create mode. The limit of 44 hours is the same one used when
    // no setting exists.
    std::unique_ptr<ScheduleDialog> make(std::optional<application::ScheduleRecord> schedule = std::nullopt,
                                         std::optional<application::ScheduleInput> draft = std::nullopt,
                                         int limit = 44)
    {
        return std::make_unique<ScheduleDialog>(std::move(schedule), std::move(draft), limit, &m_prompts);
    }

    /// The dialog shown in `look` as the desktop shows it, its fitting done.
    std::unique_ptr<ScheduleDialog> open_in(const test::ZoomedLook& look)
    {
        auto dialog = make();
        // The look is applied before showing, so the first layout is already made with it.
        look.apply(*dialog);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        test::settle();
        return dialog;
    }

    static void set_times(ScheduleDialog& dialog, QTime in, QTime out, int break_minutes)
    {
        dialog.check_in_edit()->setTime(in);
        dialog.check_out_edit()->setTime(out);
        dialog.break_spin()->setValue(break_minutes);
    }

    // Sets all seven boxes and not just the ticked ones: 5 ticks weekdays 0 to 4 and clears 5 and
    // 6, and 0 clears them all.
    static void tick_weekdays(ScheduleDialog& dialog, int count)
    {
        for (int weekday = 0; weekday < 7; ++weekday) {
            dialog.weekday_box(weekday)->setChecked(weekday < count);
        }
    }

    // setText() does not emit editingFinished, which a real user causes by leaving the field or
    // pressing Enter, so it is emitted by hand.
    static void type_quick(QLineEdit* quick, const QString& text)
    {
        quick->setText(text);
        Q_EMIT quick->editingFinished();
    }

    test::RecordingUiPrompts m_prompts;
};

// The defaults plan 9 hours less a 60 minute break on five days. That is 40 hours, below the limit
// of 44, so the notice starts hidden.
TEST_F(ScheduleDialogTest, CreateModeStartsWithTheDefaults)
{
    auto dialog = make();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Crear horario"));
    const application::ScheduleInput payload = dialog->get_payload();
    EXPECT_EQ(payload.expected_check_in, (domain::LocalTime{8, 0, 0, 0}));
    EXPECT_EQ(payload.expected_check_out, (domain::LocalTime{17, 0, 0, 0}));
    EXPECT_EQ(payload.expected_break_minutes, 60);
    EXPECT_EQ(payload.lateness_tolerance_minutes, 10);
    EXPECT_FALSE(payload.apply_overtime);
    EXPECT_EQ(payload.active_weekdays, (std::vector<int>{0, 1, 2, 3, 4}));
    // No value means that the global alert applies, which is why the field for an own threshold is
    // disabled.
    EXPECT_FALSE(payload.alert_threshold_minutes.has_value());
    EXPECT_FALSE(dialog->alert_spin()->isEnabled());
    EXPECT_TRUE(dialog->overtime_notice()->isHidden());
    EXPECT_TRUE(dialog->save_button()->isDefault());
    // A focused button with autoDefault takes over as default, and Enter would then cancel instead
    // of save.
    EXPECT_FALSE(dialog->cancel_button()->autoDefault());
}

// When both a schedule and a draft are given, the draft fills the fields and the schedule only
// makes it an edit.
TEST_F(ScheduleDialogTest, EditModeShowsTheScheduleAndADraftOverridesIt)
{
    application::ScheduleRecord schedule;
    schedule.id = 3;
    schedule.name = "Turno noche";
    schedule.expected_check_in = {22, 0, 0, 0};
    schedule.expected_check_out = {6, 0, 0, 0};
    schedule.expected_break_minutes = 30;
    schedule.lateness_tolerance_minutes = 5;
    schedule.allow_overnight = true;
    schedule.active_weekdays = {5, 6};
    schedule.alert_threshold_minutes = 20;

    auto dialog = make(schedule);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Editar horario"));
    EXPECT_EQ(dialog->name_edit()->text(), QStringLiteral("Turno noche"));
    EXPECT_FALSE(dialog->weekday_box(0)->isChecked());
    EXPECT_TRUE(dialog->weekday_box(6)->isChecked());
    EXPECT_TRUE(dialog->alert_spin()->isEnabled());
    EXPECT_EQ(dialog->get_payload().alert_threshold_minutes, std::optional<int>(20));

    application::ScheduleInput draft = dialog->get_payload();
    draft.name = "Turno noche B";
    // The stored schedule still has 20. An empty threshold in the draft must therefore count as a
    // choice of the global alert and not fall back to the stored value.
    draft.alert_threshold_minutes.reset();
    auto reopened = make(schedule, draft);
    EXPECT_EQ(reopened->name_edit()->text(), QStringLiteral("Turno noche B"));
    EXPECT_TRUE(reopened->global_alert_box()->isChecked());
    EXPECT_FALSE(reopened->get_payload().alert_threshold_minutes.has_value());
}

// The notice depends on the weekly total and on the overtime box: one text warns of an overflow,
// the other states the overtime already accepted.
TEST_F(ScheduleDialogTest, WeeklyOverflowDrivesTheNotice)
{
    struct Case
    {
        const char* name;
        QTime in;
        QTime out;
        int break_minutes;
        int weekdays;
        bool overnight;
        bool overtime;
        // Minutes of a single day, with the break taken off.
        int planned;
        // Empty means that the notice has to stay hidden.
        QString notice;
    };
    // 7:00 to 17:00 less an hour is 540 minutes; six days make 54 hours, 10 over the limit of 44.
    // Ending at 17:30 gives 570 minutes and 57 hours, so 13 of overtime. From 22:00 to 6:00 is 480
    // minutes if overnight is allowed; otherwise an end before the start, like an end equal to it,
    // plans 0.
    const Case cases[] = {
        {"forty hours fit", {8, 0}, {17, 0}, 60, 5, false, false, 480, {}},
        {"fifty-four hours exceed by ten",
         {7, 0},
         {17, 0},
         60,
         6,
         false,
         false,
         540,
         "Atencion: supera el limite semanal por 10h 00m. Activa horas extra o ajusta el horario."},
        {"overtime already on",
         {7, 0},
         {17, 30},
         60,
         6,
         false,
         true,
         570,
         "Atencion: este horario incluye horas extra (13h 00m por semana)."},
        {"night shift counts only when allowed", {22, 0}, {6, 0}, 0, 5, true, false, 480, {}},
        {"night shift without the box plans nothing", {22, 0}, {6, 0}, 0, 7, false, false, 0, {}},
        {"equal times plan nothing", {9, 0}, {9, 0}, 0, 7, false, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so no box ticked in one carries over to the next.
        auto dialog = make();
        set_times(*dialog, c.in, c.out, c.break_minutes);
        tick_weekdays(*dialog, c.weekdays);
        dialog->overnight_box()->setChecked(c.overnight);
        dialog->overtime_box()->setChecked(c.overtime);
        EXPECT_EQ(dialog->planned_day_minutes(), c.planned);
        // The dialog is never shown here, so isVisible() would be false in any case; isHidden()
        // tells the label's own state.
        EXPECT_EQ(dialog->overtime_notice()->isHidden(), c.notice.isEmpty());
        if (!c.notice.isEmpty()) {
            EXPECT_EQ(dialog->overtime_notice()->text(), c.notice);
        }
    }
}

// The overtime notice comes, changes its text and goes as the times and the overtime box change; the dialog keeps its
// size and its buttons stay under the pointer, at the usual zoom and at the largest.
TEST_F(ScheduleDialogTest, TheButtonsStayPutWhileTheOvertimeNoticeComesAndGoes)
{
    for (const int zoom : {100, 170}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const test::ZoomedLook look(zoom);
        auto dialog = open_in(look);
        ASSERT_TRUE(dialog->overtime_notice()->isHidden());
        // Measured while the notice is hidden; each later step is compared with these places.
        const std::vector<QRect> places = test::button_places(*dialog);
        // Makes sure the comparison is about real buttons, since two empty lists would also be
        // equal.
        ASSERT_EQ(places.size(), 2u);
        const QSize size = dialog->size();

        struct Step
        {
            const char* name;
            std::function<void()> act;
            bool notice;
        };
        // The steps run in order on one dialog. The third is the extreme: 1439 minutes on seven
        // days are 167h 53m, which exceeds 44 hours by 123h 53m, a longer figure than in the first
        // step. The last returns to 40 hours, so the notice goes.
        const Step steps[] = {
            {"six long days pass the limit",
             [&] {
                 set_times(*dialog, {7, 0}, {17, 0}, 60);
                 tick_weekdays(*dialog, 6);
             },
             true},
            {"overtime ticked", [&] { dialog->overtime_box()->setChecked(true); }, true},
            {"the longest week, overtime unticked",
             [&] {
                 dialog->overtime_box()->setChecked(false);
                 set_times(*dialog, {0, 0}, {23, 59}, 0);
                 tick_weekdays(*dialog, 7);
             },
             true},
            {"forty hours fit again",
             [&] {
                 set_times(*dialog, {8, 0}, {17, 0}, 60);
                 tick_weekdays(*dialog, 5);
             },
             false},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.act();
            // Text and visibility change the layout only after pending events have run, so
            // measuring earlier could miss a jump.
            test::settle();
            EXPECT_EQ(dialog->overtime_notice()->isVisible(), step.notice);
            EXPECT_EQ(test::button_places(*dialog), places);
            EXPECT_EQ(dialog->size(), size);
        }
    }
}

// Saving over the limit is not refused: the dialog ticks overtime itself, says so once and closes
// as accepted.
TEST_F(ScheduleDialogTest, SavingAnOverflowingScheduleTurnsOvertimeOn)
{
    auto dialog = make();
    // The outer spaces check that the payload carries the trimmed name.
    dialog->name_edit()->setText(QStringLiteral("  Largo  "));
    set_times(*dialog, {7, 0}, {17, 0}, 60);
    tick_weekdays(*dialog, 6);

    QTest::mouseClick(dialog->save_button(), Qt::LeftButton);

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->overtime_box()->isChecked());
    ASSERT_EQ(m_prompts.prompts().size(), 1U);
    EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Horas extra detectadas"));
    EXPECT_EQ(m_prompts.prompts()[0].text,
              QStringLiteral("Este horario supera el limite semanal configurado.\nSe activo automaticamente "
                             "'Aplicar horas extra'."));
    EXPECT_EQ(dialog->get_payload().name, "Largo");
    EXPECT_TRUE(dialog->get_payload().apply_overtime);
}

// The default 40 hours are 2 over a limit of 38, hence 120 minutes, and the notice is there from
// the start without any edit.
TEST_F(ScheduleDialogTest, ALowerLimitFromTheSettingsShowsTheNoticeSooner)
{
    auto dialog = make(std::nullopt, std::nullopt, 38);
    EXPECT_FALSE(dialog->overtime_notice()->isHidden());
    EXPECT_EQ(dialog->weekly_overflow_minutes(), 120);
}

// A readable entry moves into the time field and empties the quick field. An unreadable one leaves
// the time as it was and marks the quick field.
TEST_F(ScheduleDialogTest, QuickTimesSetTheFieldOrMarkTheError)
{
    auto dialog = make();
    type_quick(dialog->check_in_quick(), QStringLiteral("1p"));
    EXPECT_EQ(dialog->check_in_edit()->time(), QTime(13, 0));
    EXPECT_TRUE(dialog->check_in_quick()->text().isEmpty());

    // Twelve with "a" is midnight, so the hour becomes 0 and not 12.
    type_quick(dialog->check_out_quick(), QStringLiteral("12a"));
    EXPECT_EQ(dialog->check_out_edit()->time(), QTime(0, 0));

    type_quick(dialog->check_in_quick(), QStringLiteral("2460"));
    // The time from the earlier entry survives the failed one.
    EXPECT_EQ(dialog->check_in_edit()->time(), QTime(13, 0));
    EXPECT_EQ(dialog->check_in_quick()->styleSheet(), QStringLiteral("border: 1px solid #d9534f;"));
    EXPECT_EQ(dialog->check_in_quick()->toolTip(), QStringLiteral("Hora invalida. Usa HHMM, HH:MM, HH.MM o AM/PM"));

    // An empty entry is no error, so clearing the field also removes the mark and its tooltip.
    type_quick(dialog->check_in_quick(), QString());
    EXPECT_TRUE(dialog->check_in_quick()->styleSheet().isEmpty());
    EXPECT_TRUE(dialog->check_in_quick()->toolTip().isEmpty());
}

// Each case breaks a single rule and keeps the others, so the one recorded prompt shows which
// check refused the save.
TEST_F(ScheduleDialogTest, SaveRefusalsKeepTheDialogOpen)
{
    struct Case
    {
        const char* name;
        // An empty value means nothing was typed, and the time field applies. The spaces in the
        // first case must be gone from the message.
        QString quick_in;
        QString schedule_name;
        int weekdays;
        QString title;
        QString text;
    };
    const Case cases[] = {
        {"unreadable quick time",
         " 2460 ",
         "Oficina",
         5,
         "Hora invalida",
         "No se pudo interpretar la hora '2460'.\nEjemplos: 0800, 8:30, 8.30, 1p"},
        {"blank name", {}, "   ", 5, "Validacion", "El nombre del horario es obligatorio"},
        {"no weekday", {}, "Oficina", 0, "Validacion", "Seleccione al menos un dia activo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder belongs to the fixture and is shared by all cases, while each expects
        // exactly one prompt.
        m_prompts.clear();
        auto dialog = make();
        // Only the text is set, with no end of editing announced, so the save itself has to read
        // the quick field.
        dialog->check_in_quick()->setText(c.quick_in);
        dialog->name_edit()->setText(c.schedule_name);
        tick_weekdays(*dialog, c.weekdays);
        // Shown first, so that being visible after the click proves the dialog stayed open.
        dialog->show();
        QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        ASSERT_EQ(m_prompts.prompts().size(), 1U);
        EXPECT_EQ(m_prompts.prompts()[0].kind, QStringLiteral("warning"));
        EXPECT_EQ(m_prompts.prompts()[0].title, c.title);
        EXPECT_EQ(m_prompts.prompts()[0].text, c.text);
    }
}

// The box decides whether the threshold counts: with it ticked the payload has none, although 30
// was entered before.
TEST_F(ScheduleDialogTest, TheAlertFieldFollowsTheGlobalBox)
{
    auto dialog = make();
    dialog->global_alert_box()->setChecked(false);
    EXPECT_TRUE(dialog->alert_spin()->isEnabled());
    dialog->alert_spin()->setValue(30);
    EXPECT_EQ(dialog->get_payload().alert_threshold_minutes, std::optional<int>(30));
    dialog->global_alert_box()->setChecked(true);
    EXPECT_FALSE(dialog->alert_spin()->isEnabled());
    EXPECT_FALSE(dialog->get_payload().alert_threshold_minutes.has_value());
}

// Needs no dialog, hence no fixture. A null settings source yields the default of 44, and a week
// with nothing planned overflows by 0 and not by a negative amount.
TEST(ScheduleDialogLimitTest, MissingSettingsGiveTheDefaultLimit)
{
    EXPECT_EQ(read_weekly_hours_limit(nullptr, domain::LocalDate{2026, 3, 2}), 44);
    EXPECT_EQ(weekly_overflow_minutes(0, 7, 1), 0);
}


// The quick fields' examples are read before typing: at every zoom, in the dialog as it opens, each shows whole, not
// elided by the fraction of a pixel its text runs past a rounded width.
TEST_F(ScheduleDialogTest, TheQuickExamplesShowWholeAtEveryZoom)
{
    for (const int zoom : {100, 145, 170}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const test::ZoomedLook look(zoom);
        auto dialog = open_in(look);
        // The member pointer taken through LineEditAccess has QLineEdit's own type, so it can be
        // called on the dialog's ordinary fields without a cast.
        for (QLineEdit* quick : {dialog->check_in_quick(), dialog->check_out_quick()}) {
            SCOPED_TRACE(quick->placeholderText().toStdString());
            // The line the field draws its placeholder on, as it paints it.
            QStyleOptionFrame option;
            (quick->*(&LineEditAccess::initStyleOption))(&option);
            const QRect contents = quick->style()->subElementRect(QStyle::SE_LineEditContents, &option, quick);
            const QMargins margins = quick->textMargins();
            const int line = contents.width() - margins.left() - margins.right() - 4;
            // elidedText() returns its input unchanged if it fits the width and otherwise ends it
            // with an ellipsis, so equality below means that the example is shown whole.
            const QString shown = quick->fontMetrics().elidedText(quick->placeholderText(), Qt::ElideRight, line);
            EXPECT_EQ(shown.toStdString(), quick->placeholderText().toStdString());
        }
    }
}

} // namespace
} // namespace velmora::ui
