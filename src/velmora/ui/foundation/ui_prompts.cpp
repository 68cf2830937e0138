/*
 * Builds the desktop's modal boxes, runs them and turns their outcome into a button, an index or
 * an optional value. Message and input boxes are assembled by the make functions, which also
 * install a filter that widens the buttons on each show; file choosers are delegated to their own
 * helpers. Input boxes run through one shared function that notices when the box was destroyed
 * along with its parent, so that no answer is read from a dead dialog.
 */
#include "velmora/ui/foundation/ui_prompts.h"

#include <algorithm>
#include <utility>

#include <QAbstractButton>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "velmora/ui/foundation/file_choosers.h"
#include "velmora/ui/foundation/input_boxes.h"

namespace velmora::ui {

namespace {

/// The width a push button needs for its label: the text at the weight it is drawn in (semi-bold while it may be
/// the default button, as the stylesheets draw it), its icon, and the frame and padding the style puts around them.
int label_width(const QPushButton& button)
{
    QString text = button.text();
    // Works out the text as drawn: a single ampersand marks a shortcut and takes no room, a
    // doubled one is drawn as one. The doubled ones are parked as a control character while the
    // single ones are removed, so "&R&&D" becomes "&R\x01D", then "R\x01D", then "R&D".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    // Zero never exceeds a button's minimum width, so a button with only an icon keeps its size.
    if (text.trimmed().isEmpty()) {
        return 0;
    }
    QFont font = button.font();
    // An auto-default button becomes the default one when it gets the focus, so it is measured at
    // the heavier weight from the start. A font that is bolder already keeps its weight.
    if (button.isDefault() || button.autoDefault()) {
        font.setWeight(std::max(font.weight(), QFont::DemiBold));
    }
    const QFontMetrics metrics(font);
    int width = 0;
    // A label may have several lines; the widest one decides.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    if (!button.icon().isNull()) {
        // The 4 pixels are the gap between icon and text.
        width += button.iconSize().width() + 4;
    }
    QStyleOptionButton option;
    option.initFrom(&button);
    option.features = button.isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
    option.text = button.text();
    // The rectangle is only a trial size, large enough to hold any usual frame. What the style
    // takes off its width is the frame and padding: if 968 of the 1000 pixels are left for the
    // contents, 32 are added to the text, so a text 80 wide needs 80 + 32 + 2 = 114.
    option.rect = QRect(0, 0, 1000, 200);
    const QRect contents = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    // A pixel of air on each side: text measured to the pixel may still be antialiased past it.
    return width + option.rect.width() - contents.width() + 2;
}

// Lives as a child of the dialog it watches, so it is deleted with it. The buttons are looked up
// on each show, which includes those added or relabelled since the filter was installed.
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
                    // Applies the stylesheet's font and padding first; a button not yet shown may
                    // otherwise be measured with its plain defaults.
                    button->ensurePolished();
                    const int needed = label_width(*button);
                    // Only ever raises the minimum, so a wider one set elsewhere stays.
                    if (button->minimumWidth() < needed) {
                        button->setMinimumWidth(needed);
                    }
                }
            }
        }
        // The dialog must still get its show event, now with the new minimum widths in place.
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
    // For a box built from standard buttons, exec returns the value of the one pressed, so the
    // cast is enough.
    return static_cast<QMessageBox::StandardButton>(answer);
}

// Runs an input box. Whether it was accepted; a box whose parent was destroyed while it ran went with it, and
// counts as cancelled.
bool accepted(std::unique_ptr<QInputDialog>& dialog)
{
    // Watches the dialog apart from the unique_ptr, which can't tell that the parent has deleted
    // it during exec.
    const QPointer<QInputDialog> alive(dialog.get());
    const int result = dialog->exec();
    if (alive.isNull()) {
        (void)dialog.release();
        return false;
    }
    return result == QDialog::Accepted;
}

std::optional<QString> text_answer(std::unique_ptr<QInputDialog> dialog)
{
    // The value is read only after acceptance; when the box has died, the pointer is null by now
    // and must not be used.
    return accepted(dialog) ? std::optional<QString>(dialog->textValue()) : std::nullopt;
}

} // namespace

void fit_buttons_when_shown(QDialog& dialog)
{
    constexpr const char* kFitted = "_buttonsFitWhenShown";
    // The mark on the dialog keeps a second call from adding another filter, so callers may pass a
    // box that a make function has already prepared.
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
    // Without a given default, the choice of default button is left to Qt.
    if (default_button != QMessageBox::NoButton) {
        box->setDefaultButton(default_button);
    }
    fit_buttons_when_shown(*box);
    return box;
}

std::unique_ptr<QInputDialog> make_input_dialog(QWidget* parent, const QString& title, const QString& label)
{
    auto dialog = std::make_unique<QInputDialog>(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    fit_buttons_when_shown(*dialog);
    return dialog;
}

std::unique_ptr<QInputDialog> make_int_input_dialog(
    QWidget* parent, const QString& title, const QString& label, int value, int minimum, int maximum, int step)
{
    auto dialog = make_input_dialog(parent, title, label);
    dialog->setInputMode(QInputDialog::IntInput);
    // A starting value outside the range is held to the nearest limit: 150 in a range of 0 to 100
    // shows 100.
    dialog->setIntRange(minimum, maximum);
    dialog->setIntValue(value);
    dialog->setIntStep(step);
    return dialog;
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
    // Holds the buttons in the order of the choices, so a position here is the index to answer.
    // The box may lay them out differently, by role and platform, without changing it.
    QList<QAbstractButton*> buttons;
    for (const PromptChoice& choice : choices) {
        buttons.push_back(box.addButton(choice.label, choice.role));
    }
    QAbstractButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->setText(QStringLiteral("Cancelar"));
    // Makes Escape and the window's close button count as pressing Cancel.
    box.setEscapeButton(cancel);
    fit_buttons_when_shown(box);
    box.exec();
    // Cancel is not in the list, so it gives -1 and thus none; with three choices, pressing the
    // second gives 1.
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
    auto dialog = make_input_dialog(parent, title, label);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextValue(initial);
    return text_answer(std::move(dialog));
}

std::optional<QString> QtUiPrompts::password_input(QWidget* parent, const QString& title, const QString& label)
{
    auto dialog = make_input_dialog(parent, title, label);
    dialog->setInputMode(QInputDialog::TextInput);
    // Hides the characters on screen only; the answer holds the typed text.
    dialog->setTextEchoMode(QLineEdit::Password);
    return text_answer(std::move(dialog));
}

std::optional<QString>
QtUiPrompts::multi_line_input(QWidget* parent, const QString& title, const QString& label, const QString& initial)
{
    auto dialog = make_input_dialog(parent, title, label);
    // Swaps the single-line field for a plain text editor, so the answer may contain line breaks.
    dialog->setOption(QInputDialog::UsePlainTextEditForTextInput);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextValue(initial);
    return text_answer(std::move(dialog));
}

std::optional<int> QtUiPrompts::int_input(
    QWidget* parent, const QString& title, const QString& label, int value, int minimum, int maximum, int step)
{
    auto dialog = make_int_input_dialog(parent, title, label, value, minimum, maximum, step);
    return accepted(dialog) ? std::optional<int>(dialog->intValue()) : std::nullopt;
}

std::optional<QString> QtUiPrompts::item_input(
    QWidget* parent, const QString& title, const QString& label, const QStringList& items, int current, bool editable)
{
    auto dialog = make_input_dialog(parent, title, label);
    dialog->setComboBoxItems(items);
    // The starting entry is chosen by its text, so the items have to be in the box first. An index
    // outside the list yields an empty text instead of failing.
    dialog->setTextValue(items.value(current));
    dialog->setComboBoxEditable(editable);
    // Answers the text rather than an index, since an editable box can return something that is
    // not among the items.
    return text_answer(std::move(dialog));
}

std::optional<QString>
QtUiPrompts::open_file_name(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    return run_file_dialog(make_file_dialog(parent, FileChoice::Open, caption, directory, filter));
}

std::optional<QString>
QtUiPrompts::save_file_name(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    return run_file_dialog(make_file_dialog(parent, FileChoice::Save, caption, directory, filter));
}

} // namespace velmora::ui
