/*
 * Drives the employee dialog through its widgets and checks the texts it shows, the warnings it
 * raises and the payload it returns. The fixture owns the session, the recording prompts and a
 * fixed clock, and its builders put a dialog in create mode (no employee) or edit mode (a stored
 * one). Tests type, click save and then read visibility, result and recorded prompts, so a dialog
 * has to be shown before its visibility means anything. Photo tests that pass a task runner must
 * wait for the loading or preview flag to drop before they read the outcome.
 */
#include "velmora/ui/employees/employee_dialog.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "../common/date_field_keys.h"
#include "../common/dialog_places.h"
#include "manual_clock.h"
#include "picture_builders.h"
#include "picture_files.h"
#include "ui_recording_prompts.h"
#include "velmora/application/session_state.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/employees/prefix_combo_box.h"
#include "velmora/ui/foundation/task_runner.h"

namespace velmora::ui {
namespace {

using application::AssignmentRecord;
using application::EmployeeRecord;
using application::ScheduleRecord;
using application::ScheduleUpdate;

// The same day as the fixture's clock. The schedule tests compare update dates with it, so the two
// have to change together.
const domain::LocalDate kToday = domain::make_date(2026, 3, 10);

// Weekdays count from Monday as 0, so {0, 1, 2, 3, 4} leaves 5 (Sabado) and 6 (Domingo) free.
ScheduleRecord schedule(std::int64_t id, const std::string& name, std::vector<int> active)
{
    ScheduleRecord record;
    record.id = id;
    record.name = name;
    record.active_weekdays = std::move(active);
    return record;
}

// The schedule id need not belong to a schedule given to the dialog; one case uses 99 to stand for
// a schedule that is no longer active. The record id 90 is not compared anywhere.
AssignmentRecord assignment(std::int64_t schedule_id, int weekday)
{
    AssignmentRecord record;
    record.id = 90;
    record.schedule_id = schedule_id;
    record.observed_sunday_weekday = weekday;
    return record;
}

// A complete employee that passes validation as it is, with no photo and no end date. Tests that
// need a gap or a photo change the copy before building the dialog.
EmployeeRecord stored_employee()
{
    EmployeeRecord record;
    record.id = 7;
    record.employee_id = "EMP-007";
    record.full_name = "Ana Ruiz";
    record.document_type = "CC";
    record.document_id = "1234567";
    record.position = "Cajera";
    record.employment_starts_on = domain::make_date(2025, 2, 1);
    record.observed_sunday_mode = "dynamic";
    return record;
}

/// Answers at once like a stored database: the next code after the highest known one, or the service's refusal.
NextCodeResolver fake_resolver(int next_number = 1)
{
    // The answer is delivered before the resolver returns, so a test can read the code field right
    // after typing, without waiting. The number is captured by value because the function is kept
    // in the dialog's input after this helper has returned.
    return [next_number](const std::string& prefix, std::function<void(NextCodeAnswer)> done) {
        // The underscore is the one character refused here, which is enough to drive the refusal
        // path with "a_b".
        if (prefix.find('_') != std::string::npos) {
            done({std::nullopt, QStringLiteral("Prefijo invalido. Solo letras y numeros sin espacios")});
            return;
        }
        // The number is padded with zeros to three digits: 4 gives "-004" and 12 gives "-012". The
        // empty second member means there is no refusal.
        done({prefix + "-" + QStringLiteral("%1").arg(next_number, 3, 10, QLatin1Char('0')).toStdString(), {}});
    };
}

QStringList items_of(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

// Twice as wide as high on purpose: covering a square preview has to cut something off, which a
// square picture would not show.
QString png_base64()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// GoogleTest builds a new fixture for each test, so recorded prompts and session state do not leak
// between tests. Within one test the dialogs share them.
class EmployeeDialogTest : public ::testing::Test
{
protected:
    // The dialog receives the addresses of the fixture's clock and session, so it must not outlive
    // the fixture. The same goes for a runner, which tests declare before the dialog so that it is
    // destroyed after it. With no runner a photo has been handled by the time show_photo returns.
    std::unique_ptr<EmployeeDialog> make(EmployeeDialogInput input, ManagedTaskRunner* runner = nullptr)
    {
        EmployeeDialogOptions options;
        options.clock = &m_clock;
        options.task_runner = runner;
        return std::make_unique<EmployeeDialog>(std::move(input), &m_session, m_prompts, options);
    }

    // Leaving the employee out of the input is what selects create mode. The number goes to the
    // fake resolver, so saved prefix "ops" with number 4 previews OPS-004.
    std::unique_ptr<EmployeeDialog>
    make_create(std::vector<std::string> saved = {}, int next_number = 1, ManagedTaskRunner* runner = nullptr)
    {
        EmployeeDialogInput input;
        input.saved_prefixes = std::move(saved);
        input.next_code_resolver = fake_resolver(next_number);
        input.schedules = {schedule(1, "Oficina", {0, 1, 2, 3, 4})};
        return make(std::move(input), runner);
    }

    // No resolver is set, since the code comes from the stored employee. DEV is offered as a saved
    // prefix that differs from the stored EMP.
    std::unique_ptr<EmployeeDialog> make_edit(std::optional<AssignmentRecord> current = std::nullopt,
                                              std::vector<ScheduleRecord> schedules = {})
    {
        EmployeeDialogInput input;
        input.employee = stored_employee();
        input.current_assignment = std::move(current);
        input.schedules = std::move(schedules);
        input.saved_prefixes = {"DEV"};
        return make(std::move(input));
    }

    // Fills the two fields a new employee cannot be saved without. Seven digits satisfy the
    // default document type CC, which takes 6 to 10.
    static void fill_valid(EmployeeDialog& dialog)
    {
        dialog.name_edit()->setText("Luis Mora");
        dialog.document_edit()->setText("1234567");
    }

    // Returns the warnings recorded since the prompts were last cleared, over every dialog the
    // test has built, and checks the title of each on the way.
    QStringList warnings() const
    {
        QStringList texts;
        for (const auto& prompt : m_prompts.prompts_of(QStringLiteral("warning"))) {
            EXPECT_EQ(prompt.title, QStringLiteral("Validacion"));
            texts << prompt.text;
        }
        return texts;
    }

    application::ApplicationSessionState m_session;
    test::RecordingUiPrompts m_prompts;
    // Nine in the morning of kToday, so "today" does not depend on the machine running the test.
    test::ManualClock m_clock{domain::make_date_time(2026, 3, 10, 9, 0)};
};

// The dialog is built directly because make() passes the fixture's session each time. The
// exception is caught by hand because its message is checked too, not just its type.
TEST_F(EmployeeDialogTest, RequiresTheSessionState)
{
    test::RecordingUiPrompts prompts;
    try {
        EmployeeDialog dialog({}, nullptr, prompts);
        FAIL() << "built without a session state";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "EmployeeDialog requiere el estado de sesión de la aplicación");
    }
}

TEST_F(EmployeeDialogTest, CreateModePreviewsTheNextCodeOfTheTypedPrefix)
{
    // With no saved prefixes the field starts on EMP.
    auto dialog = make_create({}, 1);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Crear empleado"));
    EXPECT_EQ(dialog->prefix_combo()->currentText(), QStringLiteral("EMP"));
    EXPECT_EQ(dialog->code_edit()->text(), QStringLiteral("EMP-001"));
    EXPECT_TRUE(dialog->code_edit()->isReadOnly());

    // Keys are typed one by one, so the preview is recomputed for "d", "de" and "dev". The field
    // keeps the lower case while the code is built from the upper-case prefix.
    dialog->prefix_combo()->lineEdit()->clear();
    QTest::keyClicks(dialog->prefix_combo()->lineEdit(), "dev");
    EXPECT_EQ(dialog->prefix_combo()->currentText(), QStringLiteral("dev")) << "the typed text stays as typed";
    EXPECT_EQ(dialog->code_edit()->text(), QStringLiteral("DEV-001"));

    dialog->prefix_combo()->lineEdit()->clear();
    EXPECT_EQ(dialog->code_edit()->text(), QString()) << "no prefix, no code";

    // The resolver refuses this prefix, yet typing raises no warning: the preview falls back to
    // -001 and the refusal is reported on saving.
    QTest::keyClicks(dialog->prefix_combo()->lineEdit(), "a_b");
    EXPECT_EQ(dialog->code_edit()->text(), QStringLiteral("A_B-001")) << "a refused prefix previews -001";
    // With name and document valid, the prefix is the one thing left to refuse.
    fill_valid(*dialog);
    // Shown as the employees tab runs it: a dialog that ends, with whatever result, is hidden.
    dialog->show();
    dialog->save_button()->click();
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("Prefijo invalido. Solo letras y numeros sin espacios")});
    EXPECT_TRUE(dialog->isVisible()) << "a refused prefix keeps the form open";

    // The prefix is saved as "ops" and comes out in upper case.
    auto saved = make_create({"ops", "DEV"}, 4);
    EXPECT_EQ(saved->prefix_combo()->currentText(), QStringLiteral("OPS")) << "the first saved prefix";
    EXPECT_EQ(saved->code_edit()->text(), QStringLiteral("OPS-004"));
}

// Choosing a prefix replaces the part before the dash, or goes in front of the whole code when
// there is no dash.
TEST_F(EmployeeDialogTest, EditModeJoinsAChosenPrefixWithTheCodeSuffix)
{
    struct Case
    {
        const char* name;
        const char* typed;
        QString normalised;
        QString with_dev;
    };
    // Typing normalises first: "abc 12" loses its blank and becomes ABC12, which has no dash and
    // so turns into DEV-ABC12. From EMP-007 the part after the dash is kept, which gives DEV-007.
    const Case cases[] = {
        {"code without prefix", "abc 12", QStringLiteral("ABC12"), QStringLiteral("DEV-ABC12")},
        {"code with prefix", "emp-007", QStringLiteral("EMP-007"), QStringLiteral("DEV-007")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = make_edit();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Editar empleado"));
        dialog->code_edit()->clear();
        QTest::keyClicks(dialog->code_edit(), c.typed);
        EXPECT_EQ(dialog->code_edit()->text(), c.normalised);
        const int dev = dialog->prefix_combo()->findData(QStringLiteral("DEV"));
        // Index 0 is the empty item, so a real prefix is found at 1 or later; findData gives -1
        // when it is missing.
        ASSERT_GE(dev, 1);
        dialog->prefix_combo()->setCurrentIndex(dev);
        // Qt emits activated for a choice by the user and not for setCurrentIndex, so the test
        // emits it to stand for a pick from the list.
        Q_EMIT dialog->prefix_combo()->activated(dev);
        EXPECT_EQ(dialog->code_edit()->text(), c.with_dev);
        EXPECT_EQ(dialog->prefix_combo()->currentText(), QStringLiteral("DEV"));
    }
}

// Removal and re-use are two steps: typing the prefix again takes it off the removed list at once,
// while the item returns to the combo when the edit is finished.
TEST_F(EmployeeDialogTest, RemovedPrefixIsForgottenWhenUsedAgain)
{
    auto dialog = make_create({"DEV", "OPS"});
    PrefixComboBox* combo = dialog->prefix_combo();
    ASSERT_EQ(combo->currentText(), QStringLiteral("DEV"));
    // Emitting the combo's signal stands for the user asking to remove the item.
    Q_EMIT combo->remove_requested(QStringLiteral("DEV"));
    EXPECT_EQ(combo->count_of(QStringLiteral("DEV")), 0);
    EXPECT_EQ(combo->currentText(), QString()) << "the field held the removed prefix";
    EXPECT_EQ(dialog->removed_prefixes(), std::vector<std::string>{"DEV"});
    EXPECT_EQ(dialog->code_edit()->text(), QString());
    EXPECT_EQ(combo->itemText(0), QString()) << "the empty item stays";

    QTest::keyClicks(combo->lineEdit(), "dev");
    EXPECT_TRUE(dialog->removed_prefixes().empty());
    // Typing alone does not emit editingFinished; that takes Return or the loss of focus, so it is
    // sent by hand.
    Q_EMIT combo->lineEdit()->editingFinished();
    EXPECT_EQ(combo->count_of(QStringLiteral("DEV")), 1) << "finishing the edit puts it back in the list";
}

// The field is marked while typing and the same rule is applied on saving, so both are checked for
// each case.
TEST_F(EmployeeDialogTest, DocumentIsCheckedAgainstItsType)
{
    struct Case
    {
        const char* name;
        const char* type;
        const char* typed;
        bool valid;
    };
    // Blanks in a CC are tolerated but dots are not. A NIT may end in a dash and one check digit,
    // not two, and GEN accepts letters and a dash.
    const Case cases[] = {
        {"CC with dots", "CC", "1.234.567", false},
        {"CC with blanks", "CC", "1 234 567", true},
        {"NIT with check digit", "NIT", "900123456-7", true},
        {"NIT with two check digits", "NIT", "900123456-77", false},
        {"GEN", "GEN", "ab-1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The prompts belong to the fixture, so without this the warnings of an earlier refused
        // case would be counted in this one.
        m_prompts.clear();
        auto dialog = make_create();
        dialog->name_edit()->setText("Luis Mora");
        dialog->document_type_combo()->setCurrentIndex(
            dialog->document_type_combo()->findData(QString::fromLatin1(c.type)));
        QTest::keyClicks(dialog->document_edit(), c.typed);
        // An empty style sheet means the field is not marked as wrong; this is checked before the
        // save.
        EXPECT_EQ(dialog->document_edit()->styleSheet().isEmpty(), c.valid);
        // A dialog that was not shown reports itself hidden, and a refusal could then not be told
        // from an accepted save.
        dialog->show();
        dialog->save_button()->click();
        // Only a valid document ends the dialog (accepted); a refused one keeps the form open.
        EXPECT_EQ(dialog->isVisible(), !c.valid);
        EXPECT_EQ(dialog->result() == QDialog::Accepted, c.valid);
        if (!c.valid) {
            // The warning repeats the placeholder of the chosen type, so it is read from the field
            // instead of being written out per type.
            const QString hint = dialog->document_edit()->placeholderText();
            EXPECT_EQ(
                warnings(),
                QStringList{QStringLiteral("Documento invalido para %1. %2").arg(QString::fromLatin1(c.type), hint)});
        }
    }
    auto cc = make_create();
    EXPECT_EQ(cc->document_edit()->placeholderText(), QStringLiteral("CC: 6 a 10 digitos numericos"));
    // Text set from code is marked like typed text, and the exact border style is pinned once
    // here.
    cc->document_edit()->setText("1.234.567");
    EXPECT_EQ(cc->document_edit()->styleSheet(), QStringLiteral("border: 1px solid #d9534f;"));
}

// The choices are the weekdays the selected schedule leaves free, and the assignment's stored
// weekday decides which one is preselected.
TEST_F(EmployeeDialogTest, ObservedSundayChoicesFollowTheScheduleFreeDays)
{
    const ScheduleRecord weekdays = schedule(3, "Semana", {0, 1, 2, 3, 4});
    const ScheduleRecord every_day = schedule(4, "Continuo", {0, 1, 2, 3, 4, 5, 6});
    struct Case
    {
        const char* name;
        std::optional<AssignmentRecord> current;
        QStringList items;
        QString selected;
    };
    // Schedule 3 works days 0 to 4, so 5 and 6 are offered and the assignment picks between them.
    // Schedule 4 works all seven, so a single Sunday entry that says so takes the place of the
    // list.
    const Case cases[] = {
        {"free weekend", assignment(3, 6), {"Sabado", "Domingo"}, "Domingo"},
        {"assignment names Saturday", assignment(3, 5), {"Sabado", "Domingo"}, "Sabado"},
        {"all days worked", assignment(4, 6), {"Domingo (sin dias no laborables)"}, "Domingo (sin dias no laborables)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both schedules are given in each case, so the dialog has to find the right one through
        // the assignment.
        auto dialog = make_edit(c.current, {weekdays, every_day});
        EXPECT_FALSE(dialog->no_fixed_schedule_box()->isChecked());
        EXPECT_EQ(items_of(dialog->observed_sunday_combo()), c.items);
        EXPECT_EQ(dialog->observed_sunday_combo()->currentText(), c.selected);
        EXPECT_FALSE(dialog->get_payload().schedule_update) << "nothing changed, nothing to store";
    }

    // The assignment names weekday 5, so the dialog opens on Sabado. Going to index 1 and back is
    // needed because setting index 0 while it is current changes nothing; after the return the
    // choice is Domingo, not the stored Sabado.
    auto dialog = make_edit(assignment(3, 5), {weekdays, every_day});
    dialog->schedule_combo()->setCurrentIndex(1);
    dialog->schedule_combo()->setCurrentIndex(0);
    EXPECT_EQ(dialog->observed_sunday_combo()->currentText(), QStringLiteral("Domingo"))
        << "a schedule the user picks has no preferred weekday";
}

// An update is produced when the form differs from the current assignment, and it is dated with
// the clock's day, not with the employment dates.
TEST_F(EmployeeDialogTest, ScheduleUpdateAlwaysStartsToday)
{
    const ScheduleRecord office = schedule(3, "Oficina", {0, 1, 2, 3, 4});
    const ScheduleRecord plant = schedule(5, "Planta", {0, 1, 2, 3, 4, 5});
    struct Case
    {
        const char* name;
        std::optional<AssignmentRecord> current;
        bool no_fixed;
        int schedule_index;
        std::optional<ScheduleUpdate> expected;
    };
    // A clear carries today in its second member, an assign in its last. Index 1 is Planta, hence
    // id 5. Assignment 99 matches neither schedule, so the combo rests on Oficina, and leaving it
    // there already counts as assigning id 3. With no assignment and the box ticked there is
    // nothing to store.
    const Case cases[] = {
        {"clear an assignment", assignment(3, 6), true, 0, ScheduleUpdate{"clear", kToday, 0, 6, {}}},
        {"nothing to clear", std::nullopt, true, 0, std::nullopt},
        {"another schedule", assignment(3, 6), false, 1, ScheduleUpdate{"assign", {}, 5, 6, kToday}},
        {"inactive current schedule shows the first",
         assignment(99, 6),
         false,
         0,
         ScheduleUpdate{"assign", {}, 3, 6, kToday}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = make_edit(c.current, {office, plant});
        dialog->schedule_combo()->setCurrentIndex(c.schedule_index);
        dialog->no_fixed_schedule_box()->setChecked(c.no_fixed);
        EXPECT_EQ(dialog->get_payload().schedule_update, c.expected);
        // The box swaps the two inputs: the schedule list is usable while it is unticked, the
        // workdays count while it is ticked.
        EXPECT_EQ(dialog->schedule_combo()->isEnabled(), !c.no_fixed);
        EXPECT_EQ(dialog->workdays_spin()->isEnabled(), c.no_fixed);
    }

    // With no schedules the combo holds a placeholder entry, which must not pass as a choice. The
    // stored name and document are valid, so the missing schedule is the reason for the refusal.
    auto none = make_edit(std::nullopt, {});
    none->no_fixed_schedule_box()->setChecked(false);
    EXPECT_EQ(items_of(none->schedule_combo()), QStringList{QStringLiteral("Sin horarios activos")});
    none->show();
    none->save_button()->click();
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("Seleccione un horario")});
    EXPECT_TRUE(none->isVisible()) << "the refusal keeps the form open";
}

// Each save stops at its first fault. The first click finds both name and document missing but
// warns about the name alone, which is why four refused saves give exactly four warnings.
TEST_F(EmployeeDialogTest, ValidationRefusesInOrderAndRemembersTheStartDate)
{
    auto dialog = make_create();
    dialog->show();
    dialog->save_button()->click();
    // A name made of blanks counts as missing.
    dialog->name_edit()->setText("  ");
    dialog->save_button()->click();
    dialog->name_edit()->setText("Luis Mora");
    dialog->save_button()->click();
    dialog->document_edit()->setText("1234567");
    // The end date can be edited once the open-ended box is unticked.
    dialog->open_ended_box()->setChecked(false);
    EXPECT_TRUE(dialog->end_edit()->isEnabled());
    dialog->start_edit()->setDate(QDate(2026, 3, 5));
    dialog->end_edit()->setDate(QDate(2026, 3, 4));
    dialog->save_button()->click();
    EXPECT_EQ(warnings(),
              (QStringList{QStringLiteral("El nombre completo es obligatorio"),
                           QStringLiteral("El nombre completo es obligatorio"),
                           QStringLiteral("El documento es obligatorio"),
                           QStringLiteral("La fecha fin de vigencia no puede ser menor al inicio")}));
    EXPECT_TRUE(dialog->isVisible()) << "every refusal keeps the form open";
    // An end equal to the start is accepted: the employment may last a single day.
    dialog->end_edit()->setDate(QDate(2026, 3, 5));
    dialog->save_button()->click();
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(dialog->result(), QDialog::Accepted);

    // The payload is read after the dialog has closed, so the widgets must still hold their values
    // then.
    const EmployeePayload payload = dialog->get_payload();
    EXPECT_EQ(payload.employee_id, "EMP-001");
    EXPECT_EQ(payload.employee_code_prefix, "EMP");
    EXPECT_EQ(payload.document_type, "CC");
    EXPECT_EQ(payload.employment_ends_on, domain::make_date(2026, 3, 5));
    EXPECT_TRUE(payload.no_fixed_schedule);
    EXPECT_EQ(payload.schedule_free_workdays_per_week, 6);

    // An employee without a stored start shows the start accepted last.
    EmployeeDialogInput input;
    input.employee = stored_employee();
    // Without this the stored start date would be shown and the remembered one would not be used.
    input.employee->employment_starts_on.reset();
    auto next = make(std::move(input));
    // The clock stands on the tenth, so the fifth can only come from the start date the first
    // dialog saved, not from a default of today.
    EXPECT_EQ(next->start_edit()->date(), QDate(2026, 3, 5));
    EXPECT_EQ(next->get_payload().employment_starts_on, domain::make_date(2026, 3, 5));
}

// A draft holds what was entered before, so its values have to win over the defaults of create
// mode and survive a trip through the form to the payload.
TEST_F(EmployeeDialogTest, DraftIsAppliedOverTheInitialValues)
{
    EmployeePayload draft;
    // Blanks around the prefix are dropped and it is put in upper case, so with number 12 the code
    // reads OPS-012.
    draft.employee_code_prefix = " ops ";
    // Upper-casing makes the first two equal and the empty one is dropped, which leaves a single
    // DEV.
    draft.removed_prefixes = {"dev", "DEV", ""};
    draft.full_name = "Marta Gil";
    draft.document_type = "NIT";
    draft.document_id = "900123456-7";
    draft.position = "Bodega";
    draft.employment_starts_on = domain::make_date(2026, 1, 2);
    draft.no_fixed_schedule = false;
    draft.observed_sunday_mode = "fixed";
    draft.observed_sunday_fixed_weekday = 2;
    draft.schedule_free_workdays_per_week = 5;
    // The update is what selects the schedule and the observed day: id 3 is Semana and weekday 5
    // is Sabado.
    draft.schedule_update = ScheduleUpdate{"assign", {}, 3, 5, kToday};

    EmployeeDialogInput input;
    input.next_code_resolver = fake_resolver(12);
    // The drafted schedule comes second, so a dialog that stayed on its first entry would fail the
    // test.
    input.schedules = {schedule(1, "Oficina", {0, 1, 2, 3, 4}), schedule(3, "Semana", {0, 1, 2, 3, 4})};
    input.saved_prefixes = {"DEV"};
    input.draft = draft;
    auto dialog = make(std::move(input));
    EXPECT_EQ(dialog->code_edit()->text(), QStringLiteral("OPS-012"));
    EXPECT_EQ(dialog->removed_prefixes(), std::vector<std::string>{"DEV"});
    EXPECT_EQ(dialog->schedule_combo()->currentText(), QStringLiteral("Semana"));
    EXPECT_EQ(dialog->observed_sunday_combo()->currentText(), QStringLiteral("Sabado"));
    EXPECT_TRUE(dialog->fixed_weekday_combo()->isEnabled());
    // The dialog is not shown here, and isVisible would be false whatever the hint's state;
    // isVisibleTo tells whether it would appear with the dialog.
    EXPECT_FALSE(dialog->workdays_hint()->isVisibleTo(dialog.get()));

    const EmployeePayload payload = dialog->get_payload();
    EXPECT_EQ(payload.full_name, "Marta Gil");
    EXPECT_EQ(payload.document_id, "900123456-7");
    EXPECT_EQ(payload.observed_sunday_fixed_weekday, 2);
    EXPECT_EQ(payload.employment_starts_on, domain::make_date(2026, 1, 2));
    EXPECT_FALSE(payload.employment_ends_on);
    // The form was not touched, so the drafted update has to come back unchanged.
    EXPECT_EQ(payload.schedule_update, (ScheduleUpdate{"assign", {}, 3, 5, kToday}));
}

// The end field is disabled while the employment is open-ended, so the box is unticked before
// typing.
TEST_F(EmployeeDialogTest, EmploymentDatesTakeTypedDigitsSectionBySection)
{
    auto dialog = make_create();
    dialog->open_ended_box()->setChecked(false);
    dialog->show();
    // Typed keys need a window that is really on screen, so the test stops here if it does not get
    // one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    test::expect_typed_dates(dialog->start_edit(), "Inicio vigencia");
    test::expect_typed_dates(dialog->end_edit(), "Fin vigencia");
}

// The hint of the workdays comes and goes with "No aplica horario fijo"; the dialog keeps its size and its buttons
// stay under the pointer, at the usual zoom and at the largest.
TEST_F(EmployeeDialogTest, TheButtonsStayPutWhenTheFixedScheduleBoxChanges)
{
    // A new employee starts with the box ticked and one with an assignment starts unticked, so the
    // two cases cross the change from opposite sides.
    struct Case
    {
        const char* name;
        bool edit;
    };
    const Case cases[] = {{"create: untick, tick", false}, {"edit with a schedule: tick, untick", true}};
    for (const int zoom : {100, 170}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at zoom " + std::to_string(zoom));
            const test::ZoomedLook look(zoom);
            auto dialog =
                c.edit ? make_edit(assignment(1, 6), {schedule(1, "Oficina", {0, 1, 2, 3, 4})}) : make_create();
            look.apply(*dialog);
            // Shorter than its form, so the dialog fits itself to the form when shown and has room left to grow on
            // the test's small screen, as it has on a desktop.
            dialog->resize(dialog->width(), 360);
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            // Places are recorded after settling, as they are after each click below, so the
            // comparisons are between finished layouts.
            test::settle();
            const std::vector<QRect> places = test::button_places(*dialog);
            // Two empty lists would compare equal, so the number of buttons is fixed first.
            ASSERT_EQ(places.size(), 2u);
            const QSize size = dialog->size();
            const bool ticked = dialog->no_fixed_schedule_box()->isChecked();
            EXPECT_EQ(ticked, !c.edit);
            // Two clicks hide and show the hint once each and bring the box back to where it
            // started.
            for (int click = 0; click < 2; ++click) {
                dialog->no_fixed_schedule_box()->click();
                test::settle();
                EXPECT_EQ(dialog->workdays_hint()->isVisible(), dialog->no_fixed_schedule_box()->isChecked());
                EXPECT_EQ(test::button_places(*dialog), places);
                EXPECT_EQ(dialog->size(), size);
            }
            EXPECT_EQ(dialog->no_fixed_schedule_box()->isChecked(), ticked);
        }
    }
}

// What is shown and what is stored are kept apart: a photo that cannot be decoded changes the
// preview but not the payload.
TEST_F(EmployeeDialogTest, UndecodableStoredPhotoShowsNoPhotoButIsKept)
{
    EmployeeDialogInput input;
    input.employee = stored_employee();
    input.employee->photo_data = "no es base64 !!";
    // No runner is passed, so the preview can be read as soon as the dialog is built.
    auto dialog = make(std::move(input));
    EXPECT_EQ(dialog->photo_preview()->text(), QStringLiteral("Sin foto"));
    EXPECT_EQ(dialog->get_payload().photo_data, "no es base64 !!") << "saving keeps the stored photo";

    // The 40 by 20 picture is scaled by 3.6 to 144 by 72 to cover the square, and half of its
    // width is cut off.
    dialog->show_photo(png_base64());
    EXPECT_TRUE(dialog->photo_preview()->text().isEmpty());
    EXPECT_EQ(dialog->photo_preview()->pixmap().size(), QSize(72, 72)) << "scaled to cover, overflow cut";
    dialog->remove_photo_button()->click();
    EXPECT_EQ(dialog->photo_preview()->text(), QStringLiteral("Sin foto"));
    // An empty string marks a photo the user removed, unlike the undecodable text above, which is
    // returned as it was.
    EXPECT_EQ(dialog->get_payload().photo_data, "");
}

TEST_F(EmployeeDialogTest, PhotoFileIsReadInTheBackgroundUpToTenMegabytes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A whole PNG, then zeros up to the size past its end.
    const auto file_of = [&](const QString& name, qint64 size) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(test::png_picture({64, 64})));
        file.resize(size);
        return file.fileName();
    };
    // One byte separates the two files, which pins the limit as inclusive.
    const QString limit = file_of(QStringLiteral("limit.bin"), kMaxEmployeePhotoBytes);
    const QString over = file_of(QStringLiteral("over.bin"), kMaxEmployeePhotoBytes + 1);

    ManagedTaskRunner runner;
    auto dialog = make_create({}, 1, &runner);
    // Queues the path the file prompt will return, so the button's click goes on to the read
    // without a real file chooser.
    m_prompts.answer_text(over);
    dialog->choose_photo_button()->click();
    EXPECT_FALSE(dialog->choose_photo_button()->isEnabled()) << "one read at a time";
    // Waiting this way keeps the event loop running, which lets the end of the job reach the
    // dialog; a plain sleep would not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->photo_loading(); }, 20000));
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 1u);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].title, QStringLiteral("Foto"));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].text,
              QStringLiteral("La fotografía no puede superar 10 MB"));
    EXPECT_TRUE(dialog->choose_photo_button()->isEnabled());

    // Goes straight to the reading step, without the file prompt.
    dialog->load_photo_file(limit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->photo_loading(); }, 20000));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 1u) << "exactly 10 MB is accepted";
    // What is held, and stored, is a small copy every reader shows cheaply.
    const QByteArray held = QByteArray::fromBase64(QByteArray::fromStdString(dialog->get_payload().photo_data));
    // These bytes open a JPEG, while the chosen file was a PNG: the photo is encoded again, so its
    // ten megabytes shrink to less than 64 KiB.
    EXPECT_EQ(held.left(3), QByteArray("\xFF\xD8\xFF"));
    EXPECT_LT(held.size(), 65536);

    // The file is looked for when it is read, so a path that no longer exists ends in a message
    // and not in an exception.
    dialog->load_photo_file(folder.filePath(QStringLiteral("missing.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->photo_loading(); }, 20000));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).back().text,
              QStringLiteral("La imagen seleccionada ya no existe"));
}

// Follows one dialog through good and refused pictures. A stored picture that is refused shows as
// no photo without a prompt, while a chosen file that is refused raises one and leaves the held
// photo alone.
TEST_F(EmployeeDialogTest, PhotosAreDecodedInJobsCutToTheirCentreAndAbsurdOnesRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Red, green and blue thirds: the preview is the green square in the middle.
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    for (int y = 0; y < 100; ++y) {
        // The whole picture is red already, so painting starts at column 100: green up to 199,
        // blue from there on.
        for (int x = 100; x < 300; ++x) {
            wide.setPixelColor(x, y, x < 200 ? QColor(Qt::green) : QColor(Qt::blue));
        }
    }
    // A few hundred bytes that declare 400000 x 1 pixels.
    QImage strip(400000, 1, QImage::Format_RGB32);
    strip.fill(Qt::gray);
    const QString strip_path = folder.filePath(QStringLiteral("tira.png"));
    ASSERT_TRUE(strip.save(strip_path));
    const auto text_of = [](const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toBase64().toStdString();
    };

    ManagedTaskRunner runner;
    EmployeeDialogInput input;
    input.employee = stored_employee();
    input.employee->photo_data = text_of(wide);
    auto dialog = make(std::move(input), &runner);
    EXPECT_TRUE(dialog->photo_preview_pending()) << "the stored photo is decoded in a job, not while opening";
    // Nothing is painted yet because the job's result has not been delivered.
    EXPECT_TRUE(dialog->photo_preview()->pixmap().isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->photo_preview_pending(); }, 20000));
    const QImage shown = dialog->photo_preview()->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(72, 72));
    // Covering 72 by 72 scales 300 by 100 to 216 by 72, and the middle 72 columns match source
    // columns 100 to 199. The points lie on the edges, where a cut off-centre would let red or
    // blue in.
    for (const QPoint point : {QPoint(0, 0), QPoint(71, 36), QPoint(36, 71)}) {
        EXPECT_EQ(shown.pixelColor(point).rgb(), QColor(Qt::green).rgb()) << point.x() << "," << point.y();
    }

    // Stored before photos were checked: shown as no photo, and kept as stored.
    const std::string stored_strip = text_of(strip);
    // This also makes the strip the photo the dialog holds, and the checks below rely on that.
    dialog->show_photo(QString::fromStdString(stored_strip));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->photo_preview_pending(); }, 20000));
    EXPECT_EQ(dialog->photo_preview()->text(), QStringLiteral("Sin foto"));
    EXPECT_EQ(dialog->get_payload().photo_data, stored_strip);

    // Chosen as a file it is refused with the reason, and the photo held stays.
    dialog->load_photo_file(strip_path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->photo_loading(); }, 20000));
    const auto refusals = m_prompts.prompts_of(QStringLiteral("critical"));
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].title, QStringLiteral("Foto"));
    EXPECT_EQ(refusals[0].text,
              QStringLiteral("La fotografía mide 400000×1 píxeles; se admiten de 1 a 12000 píxeles por lado y hasta "
                             "50 megapíxeles"));
    EXPECT_EQ(dialog->get_payload().photo_data, stored_strip);

    // A picture its decoder would have to render or inflate to measure is refused from its first bytes, chosen or
    // stored, and never decoded; one that would keep the decoder busy is refused by the bound it passes.
    const std::string svg = test::svg_picture(64);
    // The SVG is tried plain and inside gzip, so wrapping it does not get it past the format
    // check. The JPEG has 20000 scans against a limit of 40, and the PNG carries 8 MiB of extra
    // compressed data after its last row.
    const struct
    {
        std::string picture;
        QString refusal;
    } refused[] = {
        {svg, QStringLiteral("La fotografía debe ser una imagen PNG, JPEG o BMP")},
        {test::gzip_stored(svg), QStringLiteral("La fotografía debe ser una imagen PNG, JPEG o BMP")},
        {test::with_scans(test::jpeg_picture({400, 300, {}, {}, true}), 20000),
         QStringLiteral("La fotografía JPEG tiene más de 40 pasadas progresivas y mostrarla costaría demasiado "
                        "trabajo: guárdela de nuevo como JPEG normal o PNG")},
        {test::png_picture({100, 100, {}, {}, false, 8 << 20}),
         QStringLiteral("La fotografía PNG trae datos comprimidos después de su última fila: guárdela de nuevo con "
                        "otro programa")},
    };
    for (const auto& [picture, refusal] : refused) {
        // One path is rewritten for each picture, and its extension names no picture format, so
        // the refusal has to come from the content.
        const QString path = folder.filePath(QStringLiteral("foto.img"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(picture));
        // Closing writes out what is still buffered, so the dialog reads the whole picture.
        file.close();
        dialog->load_photo_file(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->photo_loading(); }, 20000));
        EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).back().text, refusal);
        EXPECT_EQ(dialog->get_payload().photo_data, stored_strip);

        const QString stored = QString::fromLatin1(QByteArray::fromStdString(picture).toBase64());
        // The same bytes now arrive as a stored photo, which must end in the empty preview and add
        // no prompt.
        dialog->show_photo(stored);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->photo_preview_pending(); }, 20000));
        EXPECT_EQ(dialog->photo_preview()->text(), QStringLiteral("Sin foto"));
        // Puts the strip back, because show_photo replaced it and the next round compares the
        // payload with it.
        dialog->show_photo(QString::fromStdString(stored_strip));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->photo_preview_pending(); }, 20000));
    }
    // One refusal for the strip and four for the list; the stored pictures added none.
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 5u);
}

// Saving does not wait for a read in progress: the dialog closes with the photo it held, and the
// late result must not slip into the payload.
TEST_F(EmployeeDialogTest, AcceptingWhilePhotoIsReadKeepsThePreviousPhoto)
{
    QTemporaryDir folder;
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = folder.filePath(QStringLiteral("foto.png"));
    ASSERT_TRUE(image.save(path));

    ManagedTaskRunner runner;
    EmployeeDialogInput input;
    input.employee = stored_employee();
    // The held photo is red and the file is blue, so the two encoded texts differ and a swap would
    // be noticed.
    input.employee->photo_data = png_base64().toStdString();
    const std::string before = input.employee->photo_data;
    auto dialog = make(std::move(input), &runner);
    dialog->load_photo_file(path);
    // Makes sure the save really falls inside the read; otherwise the test would pass without
    // proving anything.
    ASSERT_TRUE(dialog->photo_loading());
    dialog->save_button()->click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    // Accepting ends the loading state at once, whether or not the job has finished.
    EXPECT_FALSE(dialog->photo_loading());
    // Letting the runner empty itself first gives a late result its chance to arrive, so the check
    // below covers it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.active_tasks_snapshot().empty(); }, 20000));
    EXPECT_EQ(dialog->get_payload().photo_data, before);
}

} // namespace
} // namespace velmora::ui
