/*
 * Constructs standard Qt dialogs without showing them and reads the button and label texts that Qt
 * itself supplies. Nothing here loads a catalogue, so the tests depend on translators that the
 * application installed before the dialogs are built.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace velmora::ui {
namespace {

// The test binary runs on the program's own application class, which loads Qt's Spanish catalogues.

TEST(QtTranslationsTest, StandardQuestionBoxSpeaksSpanish)
{
    QMessageBox box(QMessageBox::Question,
                    QStringLiteral("Revisar corrección"),
                    QStringLiteral("Sí: aprobar y regenerar resultados."),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // The ampersand marks the keyboard mnemonic and belongs to the stored text, so the expected
    // string needs it too.
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Sí"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("&No"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancelar"));

    QMessageBox notice(QMessageBox::Information, QStringLiteral("Atencion"), QStringLiteral("Listo"), QMessageBox::Ok);
    EXPECT_EQ(notice.button(QMessageBox::Ok)->text(), QStringLiteral("Aceptar"));
}

TEST(QtTranslationsTest, FileDialogSpeaksSpanish)
{
    QFileDialog dialog(nullptr, QStringLiteral("Exportar marcaciones"));
    // A native dialog would leave no translated child labels to search, so Qt's own widget version
    // is forced before the lookup.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        // Mnemonic markers are dropped so that the comparison does not depend on which letter
        // carries one.
        labels << QString(label->text()).remove(u'&');
    }
    const std::string shown = labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Ver en:"))) << shown;
    EXPECT_TRUE(labels.contains(QStringLiteral("Nombre de fichero:"))) << shown;
    // Qt falls back to these English source texts when a translation is not found.
    EXPECT_FALSE(labels.contains(QStringLiteral("Look in:"))) << shown;
    EXPECT_FALSE(labels.contains(QStringLiteral("File name:"))) << shown;

    QStringList buttons;
    for (const QPushButton* button : dialog.findChildren<QDialogButtonBox*>().value(0)->findChildren<QPushButton*>()) {
        buttons << button->text();
    }
    EXPECT_TRUE(buttons.contains(QStringLiteral("&Guardar"))) << buttons.join(u'|').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Cancelar"))) << buttons.join(u'|').toStdString();
}

} // namespace
} // namespace velmora::ui
