/*
 * Stands in for the dialogs of the desktop pages while they are driven by code. The caller stores
 * an answer first, then triggers the page's action, and the page receives the answer through the
 * UiPrompts interface. What the pages tried to show can be read afterwards through messages and
 * errors. The object is passed to the pages by pointer or reference, so it has to outlive them.
 */
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::bench {

/// The boxes of the measured pages: never shown (a modal box would stop the measure), file choosers answer the
/// path set beforehand, questions are answered yes, password boxes the password set, and every message is kept.
class BenchPrompts final : public ui::UiPrompts
{
public:
    // Must be called before each action that opens a save chooser, because the path is used up by
    // the first one. A second call before that replaces the path.
    void answer_save_path(QString path)
    {
        m_save_path = std::move(path);
    }
    /// What a password box answers (the signed-in user's, to open a sensitive section).
    void answer_password(QString password)
    {
        // Unlike the save path this answer stays, so one call serves every later password box.
        m_password = std::move(password);
    }
    /// Messages shown so far, as "title: text".
    const QStringList& messages() const
    {
        // Refers to the live list, which grows with each later box; copy it, or note its size, to
        // compare before and after a step.
        return m_messages;
    }
    // Counts critical boxes only; warnings appear in messages but not here.
    int errors() const
    {
        return m_errors;
    }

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
                              const QList<ui::PromptChoice>& choices) override;
    QMessageBox::StandardButton warning_question(QWidget* parent,
                                                 const QString& title,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) override;
    std::optional<QString> text_input(QWidget* parent,
                                      const QString& title,
                                      const QString& label,
                                      const QString& initial) override;
    std::optional<QString> password_input(QWidget* parent, const QString& title, const QString& label) override;
    std::optional<QString> multi_line_input(QWidget* parent,
                                            const QString& title,
                                            const QString& label,
                                            const QString& initial) override;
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
    // Has no prepared answer, so it returns an empty optional each time; answer_save_path affects
    // the save chooser only.
    std::optional<QString> open_file_name(QWidget* parent,
                                          const QString& caption,
                                          const QString& directory,
                                          const QString& filter) override;
    std::optional<QString> save_file_name(QWidget* parent,
                                          const QString& caption,
                                          const QString& directory,
                                          const QString& filter) override;

private:
    // Shared by the message and question overrides, so that they record in the same form.
    void note(const QString& title, const QString& text);

    // Empty until answer_save_path is called, and again after save_file_name has returned it.
    std::optional<QString> m_save_path;
    // Empty until answer_password is called; password boxes return no value until then.
    std::optional<QString> m_password;
    QStringList m_messages;
    // Goes up by one with each critical box and is not reset.
    int m_errors = 0;
};

} // namespace velmora::bench
