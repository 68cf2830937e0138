#include "velmora/ui/foundation/ui_prompts.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

namespace velmora::ui {

namespace {

QMessageBox::StandardButton show_box(QWidget* parent,
                                     QMessageBox::Icon icon,
                                     const QString& title,
                                     const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button)
{
    // Texts may carry names, observations or central messages: never let them be read as markup.
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton) {
        box.setDefaultButton(default_button);
    }
    const int answer = box.exec();
    return static_cast<QMessageBox::StandardButton>(answer);
}

std::optional<QString> chosen(const QString& path)
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

} // namespace

void QtUiPrompts::warning(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtUiPrompts::information(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtUiPrompts::critical(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton QtUiPrompts::question(QWidget* parent,
                                                  const QString& title,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton default_button)
{
    return show_box(parent, QMessageBox::Question, title, text, buttons, default_button);
}

std::optional<int> QtUiPrompts::choice(QWidget* parent,
                                       const QString& title,
                                       const QString& text,
                                       const QString& informative_text,
                                       const QList<PromptChoice>& choices)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(informative_text);
    QList<QAbstractButton*> buttons;
    for (const PromptChoice& choice : choices) {
        buttons.push_back(box.addButton(choice.label, choice.role));
    }
    QAbstractButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->setText(QStringLiteral("Cancelar"));
    box.setEscapeButton(cancel);
    box.exec();
    const qsizetype pressed = buttons.indexOf(box.clickedButton());
    return pressed < 0 ? std::nullopt : std::optional<int>(static_cast<int>(pressed));
}

QMessageBox::StandardButton QtUiPrompts::warning_question(QWidget* parent,
                                                          const QString& title,
                                                          const QString& text,
                                                          QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton default_button)
{
    return show_box(parent, QMessageBox::Warning, title, text, buttons, default_button);
}

std::optional<QString>
QtUiPrompts::text_input(QWidget* parent, const QString& title, const QString& label, const QString& initial)
{
    bool accepted = false;
    const QString value = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &accepted);
    return accepted ? std::optional<QString>(value) : std::nullopt;
}

std::optional<QString> QtUiPrompts::password_input(QWidget* parent, const QString& title, const QString& label)
{
    bool accepted = false;
    const QString value = QInputDialog::getText(parent, title, label, QLineEdit::Password, {}, &accepted);
    return accepted ? std::optional<QString>(value) : std::nullopt;
}

std::optional<QString>
QtUiPrompts::multi_line_input(QWidget* parent, const QString& title, const QString& label, const QString& initial)
{
    bool accepted = false;
    const QString value = QInputDialog::getMultiLineText(parent, title, label, initial, &accepted);
    return accepted ? std::optional<QString>(value) : std::nullopt;
}

std::optional<int> QtUiPrompts::int_input(
    QWidget* parent, const QString& title, const QString& label, int value, int minimum, int maximum, int step)
{
    bool accepted = false;
    const int answer = QInputDialog::getInt(parent, title, label, value, minimum, maximum, step, &accepted);
    return accepted ? std::optional<int>(answer) : std::nullopt;
}

std::optional<QString> QtUiPrompts::item_input(
    QWidget* parent, const QString& title, const QString& label, const QStringList& items, int current, bool editable)
{
    bool accepted = false;
    const QString value = QInputDialog::getItem(parent, title, label, items, current, editable, &accepted);
    return accepted ? std::optional<QString>(value) : std::nullopt;
}

std::optional<QString>
QtUiPrompts::open_file_name(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    return chosen(QFileDialog::getOpenFileName(parent, caption, directory, filter));
}

std::optional<QString>
QtUiPrompts::save_file_name(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    return chosen(QFileDialog::getSaveFileName(parent, caption, directory, filter));
}

} // namespace velmora::ui
