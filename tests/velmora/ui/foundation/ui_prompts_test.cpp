/*
 * Drives real Qt message and input boxes through the UiPrompts interface, and checks the recording
 * double that other UI tests use in their place. A modal box blocks its caller, so each answer is
 * scheduled with a zero timer before the box opens and runs inside the box's own event loop. The
 * answering code finds the box as the active modal widget, notes what it shows and closes it,
 * which lets the prompt call return.
 */
#include "velmora/ui/foundation/ui_prompts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QInputDialog>
#include <QLabel>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include "ui_recording_prompts.h"

namespace velmora::ui {
namespace {

// Answers the next modal box from inside its own event loop: records what it shows and presses `button`.
struct BoxAnswer
{
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QString title;
};

// The caller must keep seen alive until the box has closed, since the timer callback writes to it
// by reference.
void answer_next_box(QMessageBox::StandardButton button, BoxAnswer& seen)
{
    QTimer::singleShot(0, [button, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.text = box->text();
        seen.format = box->textFormat();
        seen.title = box->windowTitle();
        QAbstractButton* pressed = box->button(button);
        ASSERT_NE(pressed, nullptr);
        QTest::mouseClick(pressed, Qt::LeftButton);
    });
}

// Text metrics and widget sizes depend on font and style, so a different test environment shows up
// here first.
TEST(UiTestEnvironmentTest, UsesTheFixedFontAndStyle)
{
    EXPECT_EQ(QApplication::font().family(), "DejaVu Sans");
    EXPECT_EQ(QApplication::font().pointSize(), 10);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
}

TEST(QtUiPromptsTest, QuestionShowsPlainTextAndReturnsThePressedButton)
{
    QtUiPrompts real;
    UiPrompts& prompts = real;
    BoxAnswer seen;
    answer_next_box(QMessageBox::No, seen);
    // The markup in the name must appear literally: as rich text the tags would vanish and the
    // name would turn bold.
    const auto answer = prompts.question(nullptr, "Confirmar", "¿Eliminar a <b>José</b>?");
    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_EQ(seen.title, "Confirmar");
    EXPECT_EQ(seen.text, "¿Eliminar a <b>José</b>?");
    EXPECT_EQ(seen.format, Qt::PlainText);
}

TEST(QtUiPromptsTest, WarningShowsPlainText)
{
    QtUiPrompts prompts;
    BoxAnswer seen;
    answer_next_box(QMessageBox::Ok, seen);
    prompts.warning(nullptr, "Validacion", "Observación: <i>tarde</i>");
    EXPECT_EQ(seen.title, "Validacion");
    EXPECT_EQ(seen.format, Qt::PlainText);
}

// The input boxes hand back what was entered when accepted and nothing when cancelled.
TEST(QtUiPromptsTest, InputBoxesAnswerTheEnteredValueOrNothing)
{
    QtUiPrompts real;
    UiPrompts& prompts = real;
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        QString label;
        QTimer::singleShot(0, [accept, &label] {
            auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            label = box->labelText();
            // 48 differs from the initial 24, so the accepted result cannot be the preset value.
            // It is set before a reject too, which shows that cancelling discards an edited
            // number.
            box->setIntValue(48);
            if (accept) {
                box->accept();
            } else {
                box->reject();
            }
        });
        const std::optional<int> hours =
            prompts.int_input(nullptr, "Vigencia del código", "Horas antes de vencer (1 a 168):", 24, 1, 168, 1);
        EXPECT_EQ(label, "Horas antes de vencer (1 a 168):");
        EXPECT_EQ(hours, accept ? std::optional<int>(48) : std::nullopt);
    }
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->setTextValue(QStringLiteral("Sin soporte"));
        box->accept();
    });
    EXPECT_EQ(prompts.text_input(nullptr, "Rechazar corrección", "Motivo del rechazo:"), QString("Sin soporte"));
}

TEST(RecordingUiPromptsTest, RecordsPromptsAndAnswersInOrder)
{
    test::RecordingUiPrompts prompts;
    UiPrompts& seam = prompts;
    // One question and one text answer are queued. The second question therefore finds no answer
    // and gets NoButton. The text answer goes to save_file_name, so the later text_input returns
    // nothing.
    prompts.answer_question(QMessageBox::Yes);
    prompts.answer_text(QString("informe.csv"));
    EXPECT_EQ(seam.question(nullptr, "Confirmar", "¿Salir?"), QMessageBox::Yes);
    EXPECT_EQ(seam.question(nullptr, "Confirmar", "¿Salir?"), QMessageBox::NoButton);
    EXPECT_EQ(seam.save_file_name(nullptr, "Exportar", "", "CSV (*.csv)"), QString("informe.csv"));
    EXPECT_FALSE(seam.text_input(nullptr, "Motivo", "Escribe el motivo"));
    seam.warning(nullptr, "Permisos", "No tienes permiso");
    // Unanswered prompts are recorded too: two questions, one file name, one text and one warning
    // make five.
    ASSERT_EQ(prompts.prompts().size(), 5u);
    ASSERT_EQ(prompts.prompts_of("warning").size(), 1u);
    EXPECT_EQ(prompts.prompts_of("warning")[0].text, "No tienes permiso");
}

} // namespace
} // namespace velmora::ui
