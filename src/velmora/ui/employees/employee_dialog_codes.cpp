// The employee dialog's code and prefix handling: the prefix list, the code preview and the code field.
#include <algorithm>

#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>

#include "velmora/ui/employees/employee_dialog.h"
#include "velmora/ui/employees/employee_form_values.h"
#include "velmora/ui/employees/prefix_combo_box.h"

namespace velmora::ui {

namespace {

QString from_std(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

QString EmployeeDialog::selected_prefix() const
{
    // Typed text wins over the list. The current item counts only while the field is blank, and
    // with no current item, index -1, the result is empty.
    const QString typed = normalize_code_text(m_prefix->currentText());
    if (!typed.isEmpty()) {
        return typed;
    }
    return m_prefix->currentIndex() >= 0
               ? normalize_code_text(m_prefix->itemData(m_prefix->currentIndex(), kPrefixValueRole).toString())
               : QString();
}

void EmployeeDialog::resolve_code(const QString& prefix, std::function<void(NextCodeAnswer)> done)
{
    // With no resolver `done` runs at once, inside this call: "EMP" is answered with "EMP-001".
    if (!m_resolver) {
        done({(prefix + QStringLiteral("-001")).toStdString(), QString()});
        return;
    }
    // Guards a late answer. Once the dialog is destroyed the QPointer is null and `done`, which
    // may hold the dialog's raw pointer, is skipped.
    QPointer<EmployeeDialog> self(this);
    m_resolver(prefix.toStdString(), [self, done = std::move(done)](NextCodeAnswer answer) {
        if (self) {
            done(std::move(answer));
        }
    });
}

void EmployeeDialog::refresh_preview()
{
    if (!create_mode()) {
        return;
    }
    const QString prefix = selected_prefix();
    // Taken even for an empty prefix, so an answer still due cannot refill a field that was just
    // cleared. With requests 1 and 2 open, only the answer to 2 passes the comparison below, in
    // whichever order they arrive.
    const int request = ++m_preview_request;
    const auto write = [this](const QString& code) {
        // Blocking textChanged keeps a previewed code from running code_text_changed and, through
        // it, resetting the prefix being typed.
        const QSignalBlocker blocker(m_code);
        m_code->setText(code);
    };
    if (prefix.isEmpty()) {
        write(QString());
        return;
    }
    resolve_code(prefix, [this, prefix, request, write](NextCodeAnswer answer) {
        if (request != m_preview_request) {
            return;
        }
        write(answer.code ? normalize_code_text(from_std(*answer.code)) : prefix + QStringLiteral("-001"));
    });
}

void EmployeeDialog::forget_removal(const QString& prefix)
{
    const std::string value = prefix.toStdString();
    // Erases by exact match and does nothing if the prefix was never removed, so callers need no
    // test of their own.
    std::erase(m_removed_prefixes, value);
}

void EmployeeDialog::prefix_text_changed()
{
    if (m_syncing) {
        return;
    }
    // Done on every text change and not just at the end of editing: a removal ends as soon as the
    // text equals the removed prefix.
    forget_removal(normalize_code_text(m_prefix->currentText()));
    refresh_preview();
}

void EmployeeDialog::ensure_prefix_option(const QString& prefix)
{
    if (!prefix.isEmpty() && m_prefix->count_of(prefix) == 0) {
        // The insertion and the restored text are both silent, so adding an option starts no
        // look-up; prefix_editing_finished asks for one itself.
        const QSignalBlocker blocker(m_prefix);
        const QString text = m_prefix->currentText();
        m_prefix->add_prefix(prefix, 1);
        m_prefix->setEditText(text);
    }
}

void EmployeeDialog::prefix_editing_finished()
{
    if (m_syncing) {
        return;
    }
    const QString prefix = normalize_code_text(m_prefix->currentText());
    ensure_prefix_option(prefix);
    forget_removal(prefix);
    refresh_preview();
}

void EmployeeDialog::prefix_activated(int index)
{
    const QString prefix = normalize_code_text(m_prefix->itemData(index, kPrefixValueRole).toString());
    // An item without a prefix value changes nothing, neither the preview nor the code.
    if (prefix.isEmpty()) {
        return;
    }
    if (create_mode()) {
        refresh_preview();
        return;
    }
    // In edit mode the choice rewrites the code with its old suffix. Signals stay on, so
    // code_text_changed follows and sets the combo from the result.
    m_code->setText(build_code(prefix, code_suffix(m_code->text())));
}

void EmployeeDialog::remove_prefix(const QString& prefix)
{
    m_prefix->hidePopup();
    // Read before the removal, because taking items out can change the combo's current text.
    const QString typed = normalize_code_text(m_prefix->currentText());
    bool removed = false;
    {
        const QSignalBlocker blocker(m_prefix);
        removed = m_prefix->remove_all(prefix);
        if (typed == prefix) {
            m_prefix->setCurrentIndex(0);
            m_prefix->setEditText(QString());
        } else {
            m_prefix->setEditText(typed);
        }
    }
    const std::string value = prefix.toStdString();
    // A prefix that was not in the list is not recorded, and one recorded before is not recorded
    // twice.
    if (removed && std::find(m_removed_prefixes.begin(), m_removed_prefixes.end(), value) == m_removed_prefixes.end()) {
        m_removed_prefixes.push_back(value);
    }
    refresh_preview();
    if (m_prefix->count() > 1) {
        QPointer<PrefixComboBox> combo(m_prefix);
        // A zero timer waits for the event loop, so the popup opens again only after the present
        // event has been handled. With only the entry at index 0 left, it stays closed.
        QTimer::singleShot(0, this, [combo] {
            if (combo && combo->isVisible()) {
                combo->showPopup();
            }
        });
    }
}

void EmployeeDialog::code_text_changed()
{
    const QString normalized = normalize_code_text(m_code->text());
    // Rewritten only if normalizing changes something; otherwise the cursor and the undo history
    // stay untouched. The blocker prevents this handler from calling itself.
    if (normalized != m_code->text()) {
        const int cursor = m_code->cursorPosition();
        const QSignalBlocker blocker(m_code);
        m_code->setText(normalized);
        m_code->setCursorPosition(std::min<int>(cursor, static_cast<int>(normalized.size())));
    }
    // Follows the rewrite, so the prefix is taken from the normalized code.
    sync_prefix_from_code();
}

void EmployeeDialog::sync_prefix_from_code()
{
    const QString prefix = code_prefix(m_code->text());
    // Makes the prefix handlers return while the combo follows the code; otherwise an update
    // coming from the code could ask for a new preview or cancel a removal.
    m_syncing = true;
    {
        const QSignalBlocker blocker(m_prefix);
        if (prefix.isEmpty()) {
            m_prefix->setCurrentIndex(0);
            m_prefix->setEditText(QString());
        } else {
            if (m_prefix->count_of(prefix) == 0) {
                m_prefix->add_prefix(prefix, 1);
            }
            // Starts at 1, past the entry used for no prefix. The option was added above if it was
            // absent, so the search has an item to find.
            for (int i = 1; i < m_prefix->count(); ++i) {
                if (m_prefix->itemData(i, kPrefixValueRole).toString() == prefix) {
                    m_prefix->setCurrentIndex(i);
                    break;
                }
            }
            m_prefix->setEditText(prefix);
        }
    }
    m_syncing = false;
}

} // namespace velmora::ui
