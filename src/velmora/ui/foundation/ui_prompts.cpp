#include "velmora/ui/foundation/ui_prompts.h"

#include <algorithm>

#include <QAbstractButton>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace velmora::ui {

namespace {

/// The width a push button needs for its label: the text at the weight it is drawn in (semi-bold while it may be
/// the default button, as the stylesheets draw it), its icon, and the frame and padding the style puts around them.
int label_width(const QPushButton& button)
{
    QString text = button.text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    if (text.trimmed().isEmpty()) {
        return 0;
    }
    QFont font = button.font();
    if (button.isDefault() || button.autoDefault()) {
        font.setWeight(std::max(font.weight(), QFont::DemiBold));
    }
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    if (!button.icon().isNull()) {
        width += button.iconSize().width() + 4;
    }
    QStyleOptionButton option;
    option.initFrom(&button);
    option.features = button.isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
    option.text = button.text();
    option.rect = QRect(0, 0, 1000, 200);
    const QRect contents = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    // A pixel of air on each side: text measured to the pixel may still be antialiased past it.
    return width + option.rect.width() - contents.width() + 2;
}

class FitButtonsOnShow final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Before the dialog's own show handling, which sizes a message box from its buttons.
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched)) {
                for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                    button->ensurePolished();
                    const int needed = label_width(*button);
                    if (button->minimumWidth() < needed) {
                        button->setMinimumWidth(needed);
                    }
                }
            }
        }
        return false;
    }
};

QMessageBox::StandardButton show_box(QWidget* parent,
                                     QMessageBox::Icon icon,
                                     const QString& title,
                                     const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button)
{
    const std::unique_ptr<QMessageBox> box = make_message_box(parent, icon, title, text, buttons, default_button);
    const int answer = box->exec();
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

void fit_buttons_when_shown(QDialog& dialog)
{
    constexpr const char* kFitted = "_buttonsFitWhenShown";
    if (!dialog.property(kFitted).toBool()) {
        dialog.setProperty(kFitted, true);
        dialog.installEventFilter(new FitButtonsOnShow(&dialog));
    }
}

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent,
                                              QMessageBox::Icon icon,
                                              const QString& title,
                                              const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button)
{
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    // Texts may carry names, observations or central messages: never let them be read as markup.
    box->setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton) {
        box->setDefaultButton(default_button);
    }
    fit_buttons_when_shown(*box);
    return box;
}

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
    fit_buttons_when_shown(box);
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
