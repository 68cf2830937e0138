/*
 * Answers user prompts from a script instead of showing dialogs. Each prompt is first recorded
 * with its kind, title and text; those that return something then take the oldest answer from one
 * of four queues: buttons, texts, numbers or choices. A test therefore queues its answers before
 * the code under test asks, in the order of the asking within each queue. With an empty queue the
 * prompt gets no answer, as if it had been cancelled, and nothing blocks.
 */
#include "ui_recording_prompts.h"

namespace velmora::test {

// Returns copies in the order the prompts came, so the list stays as it is through a later
// clear(). The kind must match exactly.
std::vector<RecordingUiPrompts::Prompt> RecordingUiPrompts::prompts_of(const QString& kind) const
{
    std::vector<Prompt> matching;
    for (const auto& prompt : m_prompts) {
        if (prompt.kind == kind) {
            matching.push_back(prompt);
        }
    }
    return matching;
}

// Drops unused answers along with the records, so that none left over from one step answers a
// prompt of the next.
void RecordingUiPrompts::clear()
{
    m_prompts.clear();
    m_questions.clear();
    m_texts.clear();
    m_ints.clear();
    m_choices.clear();
}

void RecordingUiPrompts::answer_question(QMessageBox::StandardButton button)
{
    m_questions.push_back(button);
}

// A nullopt queues a cancelled prompt, whereas an empty QString is a text the user accepted empty.
void RecordingUiPrompts::answer_text(std::optional<QString> text)
{
    m_texts.push_back(std::move(text));
}

void RecordingUiPrompts::answer_int(std::optional<int> value)
{
    m_ints.push_back(value);
}

void RecordingUiPrompts::record(const QString& kind, QWidget* parent, const QString& title, const QString& text)
{
    m_prompts.push_back({kind, title, text, parent});
}

// Serves the text, password, multi-line, item and both file prompts from one queue, so their
// answers must be queued in the order these prompts appear, whatever their kind. With "A" and then
// nullopt queued, the first prompt gets "A", the second a cancellation that uses up its entry, and
// a third finds the queue empty and gets nullopt too.
std::optional<QString> RecordingUiPrompts::next_text()
{
    if (m_texts.empty()) {
        return std::nullopt;
    }
    // Both values are taken before pop_front, which destroys the entry they come from.
    const bool cancelled = !m_texts.front().has_value();
    const QString text = m_texts.front().value_or(QString());
    m_texts.pop_front();
    if (cancelled) {
        return std::nullopt;
    }
    return text;
}

// The three plain messages expect no reply, so they only record and leave the queues alone.
void RecordingUiPrompts::warning(QWidget* parent, const QString& title, const QString& text)
{
    record(QStringLiteral("warning"), parent, title, text);
}

void RecordingUiPrompts::information(QWidget* parent, const QString& title, const QString& text)
{
    record(QStringLiteral("information"), parent, title, text);
}

void RecordingUiPrompts::critical(QWidget* parent, const QString& title, const QString& text)
{
    record(QStringLiteral("critical"), parent, title, text);
}

// The offered buttons and the default are ignored: the queued button comes back even if it was not
// among those offered.
QMessageBox::StandardButton RecordingUiPrompts::question(QWidget* parent,
                                                         const QString& title,
                                                         const QString& text,
                                                         QMessageBox::StandardButtons,
                                                         QMessageBox::StandardButton)
{
    record(QStringLiteral("question"), parent, title, text);
    return next_answer();
}

// Draws on the same queue as question(); only the recorded kind tells the two apart.
QMessageBox::StandardButton RecordingUiPrompts::warning_question(QWidget* parent,
                                                                 const QString& title,
                                                                 const QString& text,
                                                                 QMessageBox::StandardButtons,
                                                                 QMessageBox::StandardButton)
{
    record(QStringLiteral("warning_question"), parent, title, text);
    return next_answer();
}

QMessageBox::StandardButton RecordingUiPrompts::next_answer()
{
    if (m_questions.empty()) {
        // An unscripted question gets NoButton and not the caller's default button, so a caller
        // that tests for a particular button sees it as not pressed.
        return QMessageBox::NoButton;
    }
    const QMessageBox::StandardButton answer = m_questions.front();
    m_questions.pop_front();
    return answer;
}

// The index is handed back as queued, without a check against the choices offered later; nullopt
// stands for a cancelled choice.
void RecordingUiPrompts::answer_choice(std::optional<int> index)
{
    m_choices.push_back(index);
}

std::optional<int> RecordingUiPrompts::choice(QWidget* parent,
                                              const QString& title,
                                              const QString& text,
                                              const QString& informative_text,
                                              const QList<ui::PromptChoice>& choices)
{
    // Has to come first: the detail and the labels below are added to the record this call
    // appends.
    record(QStringLiteral("choice"), parent, title, text);
    m_prompts.back().detail = informative_text;
    for (const ui::PromptChoice& choice : choices) {
        m_prompts.back().choices << choice.label;
    }
    if (m_choices.empty()) {
        return std::nullopt;
    }
    const std::optional<int> answer = m_choices.front();
    m_choices.pop_front();
    return answer;
}

// The label is kept as the prompt's text, while the last argument is not recorded.
std::optional<QString>
RecordingUiPrompts::text_input(QWidget* parent, const QString& title, const QString& label, const QString&)
{
    record(QStringLiteral("text"), parent, title, label);
    return next_text();
}

std::optional<QString> RecordingUiPrompts::password_input(QWidget* parent, const QString& title, const QString& label)
{
    record(QStringLiteral("password"), parent, title, label);
    return next_text();
}

std::optional<QString>
RecordingUiPrompts::multi_line_input(QWidget* parent, const QString& title, const QString& label, const QString&)
{
    record(QStringLiteral("multi_line"), parent, title, label);
    return next_text();
}

// The four unnamed numbers are not applied, so a queued value is returned as it is, without being
// brought into any range.
std::optional<int>
RecordingUiPrompts::int_input(QWidget* parent, const QString& title, const QString& label, int, int, int, int)
{
    record(QStringLiteral("int"), parent, title, label);
    if (m_ints.empty()) {
        return std::nullopt;
    }
    const std::optional<int> answer = m_ints.front();
    m_ints.pop_front();
    return answer;
}

// The answer comes from the text queue and need not be one of the listed items, which are not
// recorded either.
std::optional<QString> RecordingUiPrompts::item_input(
    QWidget* parent, const QString& title, const QString& label, const QStringList&, int, bool)
{
    record(QStringLiteral("item"), parent, title, label);
    return next_text();
}

// The filter goes into the record's text field, so a test can check which file types were offered.
// The queued text is returned as the path, without looking for such a file.
std::optional<QString>
RecordingUiPrompts::open_file_name(QWidget* parent, const QString& caption, const QString&, const QString& filter)
{
    record(QStringLiteral("open_file"), parent, caption, filter);
    return next_text();
}

// Works as the open prompt does, under a kind of its own, and creates no file.
std::optional<QString>
RecordingUiPrompts::save_file_name(QWidget* parent, const QString& caption, const QString&, const QString& filter)
{
    record(QStringLiteral("save_file"), parent, caption, filter);
    return next_text();
}

} // namespace velmora::test
