/*
 * Drives the leave dialog through its own widgets and checks the payload, the result code and the
 * recorded prompts that come out. The tests share a fixture that builds the dialog on a clock
 * standing at 10 March 2026 and on prompts that are recorded and answered from a script. Where a
 * test needs to know whether the form closed or stayed open, it shows the dialog first and reads
 * its visibility after the click.
 */
#include "velmora/ui/employees/employee_leave_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "../common/date_field_keys.h"
#include "manual_clock.h"
#include "ui_recording_prompts.h"
#include "velmora/ui/common/focus_editors.h"

namespace velmora::ui {
namespace {

class EmployeeLeaveDialogTest : public ::testing::Test
{
protected:
    // The dialog gets the clock by address, so it must not outlive the fixture; each test keeps it
    // in a local pointer that is gone before the members are.
    std::unique_ptr<EmployeeLeaveDialog> make(bool show_delete = false)
    {
        LeaveDialogOptions options;
        options.clock = &m_clock;
        options.show_delete = show_delete;
        return std::make_unique<EmployeeLeaveDialog>(QStringLiteral("Ana Ruiz (EMP-001)"), m_prompts, options);
    }

    test::RecordingUiPrompts m_prompts;
    // A fixed day makes the default dates exact: both editors must start at 10 March 2026 whatever
    // day the tests run.
    test::ManualClock m_clock{domain::make_date_time(2026, 3, 10, 9, 0)};
};

TEST_F(EmployeeLeaveDialogTest, StartsTodayAndSavesOnlyAnOrderedRange)
{
    auto dialog = make();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Registrar incapacidad o permiso"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("employeeLeaveDialogTitle"))->text(),
              QStringLiteral("Ana Ruiz (EMP-001)"));
    EXPECT_EQ(dialog->delete_button(), nullptr);
    EXPECT_EQ(dialog->start_edit()->date(), QDate(2026, 3, 10));
    EXPECT_EQ(dialog->end_edit()->date(), QDate(2026, 3, 10));

    // Shown as the employees tab runs it: a dialog that ends, with whatever result, is hidden.
    dialog->show();
    // One day before the start, the nearest range that must be refused.
    dialog->end_edit()->setDate(QDate(2026, 3, 9));
    dialog->save_button()->click();
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("warning")).size(), 1u);
    EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Validacion"));
    EXPECT_EQ(m_prompts.prompts()[0].text, QStringLiteral("La fecha fin no puede ser menor a la fecha inicio"));
    EXPECT_TRUE(dialog->isVisible()) << "a refused range keeps the form open";

    // Equal dates are the lowest range that passes. The blank reason rides along to show that
    // three spaces reach the payload as an empty string.
    dialog->end_edit()->setDate(QDate(2026, 3, 10));
    dialog->reason_edit()->setPlainText(QStringLiteral("   "));
    dialog->save_button()->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << "start and end on the same day";
    EXPECT_EQ(dialog->get_payload(),
              (LeavePayload{"INCAPACITY", domain::make_date(2026, 3, 10), domain::make_date(2026, 3, 10), ""}));
}

TEST_F(EmployeeLeaveDialogTest, SetPayloadKeepsTheTypeForUnknownValues)
{
    auto dialog = make();
    dialog->set_payload({"PERMISSION", domain::make_date(2026, 4, 1), domain::make_date(2026, 4, 3), " cita "});
    EXPECT_EQ(dialog->type_combo()->currentText(), QStringLiteral("Permiso"));
    EXPECT_EQ(dialog->get_payload().reason, "cita");
    // The combo already stands on PERMISSION, which is not the type a new form starts with, so
    // keeping it differs from falling back to the default. A wrong case and an unlisted type both
    // leave it alone, while the empty reason still replaces "cita".
    for (const char* type : {"permission", "VACATION"}) {
        SCOPED_TRACE(type);
        dialog->set_payload({type, domain::make_date(2026, 4, 1), domain::make_date(2026, 4, 3), ""});
        EXPECT_EQ(dialog->get_payload().leave_type, "PERMISSION");
        EXPECT_EQ(dialog->reason_edit()->toPlainText(), QString());
    }
}

TEST_F(EmployeeLeaveDialogTest, DeleteEndsWithItsOwnResultOnlyAfterYes)
{
    auto dialog = make(true);
    ASSERT_NE(dialog->delete_button(), nullptr);
    dialog->set_payload({"PERMISSION", domain::make_date(2026, 4, 1), domain::make_date(2026, 4, 3), "cita"});
    dialog->show();
    // The answer is set before the click because the question is asked and answered inside it; the
    // visibility is read right after.
    m_prompts.answer_question(QMessageBox::No);
    dialog->delete_button()->click();
    EXPECT_TRUE(dialog->isVisible()) << "No keeps the dialog open";
    EXPECT_EQ(dialog->get_payload().reason, "cita") << "with its values";

    m_prompts.answer_question(QMessageBox::Yes);
    dialog->delete_button()->click();
    EXPECT_FALSE(dialog->isVisible());
    // A result of its own lets the caller tell a confirmed deletion from a save, which ends with
    // Accepted.
    EXPECT_EQ(dialog->result(), EmployeeLeaveDialog::DELETE_RESULT);
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("question")).size(), 2u);
    EXPECT_EQ(m_prompts.prompts()[1].title, QStringLiteral("Eliminar novedad"));
    EXPECT_EQ(m_prompts.prompts()[1].text,
              QStringLiteral("Se eliminara esta incapacidad o permiso. Esta accion no se puede deshacer."));
}

TEST_F(EmployeeLeaveDialogTest, BothDatesTakeTypedDigitsSectionBySection)
{
    auto dialog = make();
    dialog->show();
    // Typed digits need a window that is really on screen to receive them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    test::expect_typed_dates(dialog->start_edit(), "Inicio");
    test::expect_typed_dates(dialog->end_edit(), "Fin");
}

} // namespace
} // namespace velmora::ui
