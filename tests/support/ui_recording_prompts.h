#pragma once

#include <deque>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariant>

#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::test {

/// Records every prompt instead of showing it, and answers from queues the test fills beforehand. Without a queued
/// answer a question is dismissed (its escape answer, NoButton) and inputs and file choosers are cancelled.
class RecordingUiPrompts final : public ui::UiPrompts
{
public:
    struct Prompt
    {
        /// "warning", "information", "critical", "question", "warning_question", "choice", "text", "password",
        /// "multi_line", "int", "item", "open_file" or "save_file".
        QString kind;
        QString title;
        /// The message, the input label or the file filter.
        QString text;
        QWidget* parent = nullptr;
        /// A choice box's informative text and button labels.
        QString detail{};
        QStringList choices{};
    };

    const std::vector<Prompt>& prompts() const
    {
        return m_prompts;
    }
    /// The prompts of one kind, in order.
    std::vector<Prompt> prompts_of(const QString& kind) const;
    void clear();

    void answer_question(QMessageBox::StandardButton button);
    /// Queued for text, password, multi-line, item and file prompts alike; none cancels.
    void answer_text(std::optional<QString> text);
    void answer_int(std::optional<int> value);
    /// The index of the choice to press; none presses "Cancelar".
    void answer_choice(std::optional<int> index);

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
    /// Answered from the same queue as `question`.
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

private:
    void record(const QString& kind, QWidget* parent, const QString& title, const QString& text);
    std::optional<QString> next_text();
    QMessageBox::StandardButton next_answer();

    std::vector<Prompt> m_prompts;
    std::deque<QMessageBox::StandardButton> m_questions;
    std::deque<std::optional<QString>> m_texts;
    std::deque<std::optional<int>> m_ints;
    std::deque<std::optional<int>> m_choices;
};

} // namespace velmora::test
