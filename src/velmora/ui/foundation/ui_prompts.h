#pragma once

#include <memory>
#include <optional>

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace velmora::ui {

/// One named button of a choice box.
struct PromptChoice
{
    QString label;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
};

/// Every message box, input box and file chooser the desktop shows goes through this seam, so behaviour is tested
/// with a recording implementation instead of real modal boxes. Texts are shown as plain text.
class UiPrompts
{
public:
    virtual ~UiPrompts() = default;

    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    /// The pressed button; the escape button (or NoButton) when the box is dismissed.
    virtual QMessageBox::StandardButton
    question(QWidget* parent,
             const QString& title,
             const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;
    /// A question with named buttons followed by "Cancelar"; the index of the pressed choice, none for "Cancelar"
    /// or a dismissed box.
    virtual std::optional<int> choice(QWidget* parent,
                                      const QString& title,
                                      const QString& text,
                                      const QString& informative_text,
                                      const QList<PromptChoice>& choices) = 0;
    /// A question asked with the warning icon, for a choice with consequences; answers like `question`.
    virtual QMessageBox::StandardButton
    warning_question(QWidget* parent,
                     const QString& title,
                     const QString& text,
                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;

    // Inputs answer none when the user cancels.
    virtual std::optional<QString>
    text_input(QWidget* parent, const QString& title, const QString& label, const QString& initial = {}) = 0;
    virtual std::optional<QString> password_input(QWidget* parent, const QString& title, const QString& label) = 0;
    virtual std::optional<QString>
    multi_line_input(QWidget* parent, const QString& title, const QString& label, const QString& initial = {}) = 0;
    virtual std::optional<int> int_input(QWidget* parent,
                                         const QString& title,
                                         const QString& label,
                                         int value,
                                         int minimum,
                                         int maximum,
                                         int step = 1) = 0;
    virtual std::optional<QString> item_input(QWidget* parent,
                                              const QString& title,
                                              const QString& label,
                                              const QStringList& items,
                                              int current = 0,
                                              bool editable = false) = 0;

    // File choosers answer none when the user cancels.
    virtual std::optional<QString>
    open_file_name(QWidget* parent, const QString& caption, const QString& directory, const QString& filter) = 0;
    virtual std::optional<QString>
    save_file_name(QWidget* parent, const QString& caption, const QString& directory, const QString& filter) = 0;
};

/// Widens each push button of the dialog, every time it is shown, to its label as the stylesheets draw it: Qt sizes
/// a button for its font's regular weight, while a button that may become the default one is drawn semi-bold, so its
/// last letter was cut. Never narrows a button.
void fit_buttons_when_shown(QDialog& dialog);

/// A message box as the real prompts show it: the text as plain text (names and messages are never markup), the
/// default button when one is given, and buttons as wide as their labels.
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent,
                                              QMessageBox::Icon icon,
                                              const QString& title,
                                              const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button = QMessageBox::NoButton);

/// The real boxes.
class QtUiPrompts final : public UiPrompts
{
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    QMessageBox::StandardButton question(QWidget* parent,
                                         const QString& title,
                                         const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    std::optional<int> choice(QWidget* parent,
                              const QString& title,
                              const QString& text,
                              const QString& informative_text,
                              const QList<PromptChoice>& choices) override;
    QMessageBox::StandardButton warning_question(QWidget* parent,
                                                 const QString& title,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) override;
    std::optional<QString>
    text_input(QWidget* parent, const QString& title, const QString& label, const QString& initial) override;
    std::optional<QString> password_input(QWidget* parent, const QString& title, const QString& label) override;
    std::optional<QString>
    multi_line_input(QWidget* parent, const QString& title, const QString& label, const QString& initial) override;
    std::optional<int> int_input(QWidget* parent,
                                 const QString& title,
                                 const QString& label,
                                 int value,
                                 int minimum,
                                 int maximum,
                                 int step) override;
    std::optional<QString> item_input(QWidget* parent,
                                      const QString& title,
                                      const QString& label,
                                      const QStringList& items,
                                      int current,
                                      bool editable) override;
    std::optional<QString>
    open_file_name(QWidget* parent, const QString& caption, const QString& directory, const QString& filter) override;
    std::optional<QString>
    save_file_name(QWidget* parent, const QString& caption, const QString& directory, const QString& filter) override;
};

} // namespace velmora::ui
