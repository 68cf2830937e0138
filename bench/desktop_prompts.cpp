/*
 * Answers each dialog at once from stored values, so a page that asks something goes on without
 * waiting for a person. Messages and questions pass through note, which keeps them and echoes them
 * to stderr; input boxes and file choosers leave no trace. An input with no prepared answer
 * returns an empty optional.
 */
#include "desktop_prompts.h"

#include <iostream>
#include <utility>

namespace velmora::bench {

void BenchPrompts::note(const QString& title, const QString& text)
{
    m_messages << title + QStringLiteral(": ") + text;
    std::cerr << "  [caja] " << title.toStdString() << ": " << text.toStdString() << "\n";
}

void BenchPrompts::warning(QWidget*, const QString& title, const QString& text)
{
    note(title, text);
}

void BenchPrompts::information(QWidget*, const QString& title, const QString& text)
{
    note(title, text);
}

void BenchPrompts::critical(QWidget*, const QString& title, const QString& text)
{
    // Counted apart from the list, so a caller can tell errors from the other messages, which
    // carry no severity.
    ++m_errors;
    note(title, text);
}

QMessageBox::StandardButton BenchPrompts::question(
    QWidget*, const QString& title, const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton)
{
    // The measure walks into every section: the "continue?" of a sensitive one is answered yes.
    note(title, text);
    // Yes is returned only if the box offers it. A box with other buttons gets NoButton, and the
    // default button is not considered.
    return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::NoButton;
}

std::optional<int>
BenchPrompts::choice(QWidget*, const QString& title, const QString& text, const QString&, const QList<ui::PromptChoice>&)
{
    note(title, text);
    // No option is picked for the page; the question is only recorded.
    return std::nullopt;
}

QMessageBox::StandardButton BenchPrompts::warning_question(
    QWidget*, const QString& title, const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton)
{
    note(title, text);
    return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::NoButton;
}

std::optional<QString> BenchPrompts::text_input(QWidget*, const QString&, const QString&, const QString&)
{
    return std::nullopt;
}

std::optional<QString> BenchPrompts::password_input(QWidget*, const QString&, const QString&)
{
    return m_password;
}

std::optional<QString> BenchPrompts::multi_line_input(QWidget*, const QString&, const QString&, const QString&)
{
    return std::nullopt;
}

std::optional<int> BenchPrompts::int_input(QWidget*, const QString&, const QString&, int, int, int, int)
{
    return std::nullopt;
}

std::optional<QString>
BenchPrompts::item_input(QWidget*, const QString&, const QString&, const QStringList&, int, bool)
{
    return std::nullopt;
}

std::optional<QString> BenchPrompts::open_file_name(QWidget*, const QString&, const QString&, const QString&)
{
    return std::nullopt;
}

std::optional<QString> BenchPrompts::save_file_name(QWidget*, const QString&, const QString&, const QString&)
{
    // Hands the path out and clears it, so one prepared answer serves one file chooser and a
    // second gets none.
    return std::exchange(m_save_path, std::nullopt);
}

} // namespace velmora::bench
