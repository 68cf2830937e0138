/*
 * Keeps a prefix combo box and a code field in step and turns them into the code part of an
 * employee submission. In create mode a prefix change goes through refresh_preview and
 * resolve_code to write_code, which fills the read-only field; in edit mode the code field is
 * normalized as it changes and then drives the combo. Signal blockers and m_syncing stop one
 * widget's update from coming back as a change of the other. Removed prefixes gather in
 * m_removed_prefixes until fill copies them out. The initial values go in before a draft, which
 * overwrites them.
 */
#include "velmora/ui/employees/employee_code_section.h"

#include <algorithm>
#include <utility>

#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>

#include "velmora/ui/employees/employee_form_values.h"
#include "velmora/ui/employees/prefix_combo_box.h"

namespace velmora::ui {

namespace {

QString from_std(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

EmployeeCodeSection::EmployeeCodeSection(bool create_mode,
                                         NextCodeResolver resolver,
                                         const std::vector<std::string>& saved_prefixes,
                                         QWidget* host)
    : QObject(host)
    , m_create_mode(create_mode)
    , m_resolver(std::move(resolver))
{
    m_prefix = new PrefixComboBox(host);
    m_prefix->setObjectName(QStringLiteral("employeePrefixCombo"));
    m_code = new QLineEdit(host);
    m_code->setObjectName(QStringLiteral("employeeCodeEdit"));
    m_code->setPlaceholderText(QStringLiteral("Ej: DEV-001"));
    m_code->setToolTip(
        QStringLiteral("Codigo interno. En creacion se asigna automatico; en edicion se guarda en mayusculas."));
    if (m_create_mode) {
        m_code->setReadOnly(true);
    }
    // Each prefix is normalized before the duplicate test, so two saved texts that normalize alike
    // give one item, and blank ones give none.
    for (const std::string& saved : saved_prefixes) {
        const QString prefix = normalize_code_text(from_std(saved));
        if (!prefix.isEmpty() && m_prefix->count_of(prefix) == 0) {
            m_prefix->add_prefix(prefix);
        }
    }

    // Connected only after the saved prefixes are in the list, so filling it runs none of these
    // handlers. editTextChanged follows every change of the text, editingFinished comes on Enter
    // or loss of focus, and activated only when the user picks an item, not on setCurrentIndex.
    connect(m_prefix, &QComboBox::editTextChanged, this, [this] { prefix_text_changed(); });
    connect(m_prefix->lineEdit(), &QLineEdit::editingFinished, this, [this] { prefix_editing_finished(); });
    connect(m_prefix, &QComboBox::activated, this, [this](int index) { prefix_activated(index); });
    connect(
        m_prefix, &PrefixComboBox::remove_requested, this, [this](const QString& prefix) { remove_prefix(prefix); });
    connect(m_code, &QLineEdit::textChanged, this, [this] { code_text_changed(); });
}

void EmployeeCodeSection::add_rows(QFormLayout* form)
{
    if (m_create_mode) {
        form->addRow(QStringLiteral("Prefijo codigo:"), m_prefix);
        form->addRow(QStringLiteral("Codigo asignado:"), m_code);
    } else {
        form->addRow(QStringLiteral("Codigo interno:"), m_code);
        form->addRow(QStringLiteral("Prefijo guardado:"), m_prefix);
    }
}

void EmployeeCodeSection::apply_initial(const QString& stored_code)
{
    if (m_create_mode) {
        // Index 0 is treated as the entry for no prefix, so the first real one sits at index 1 and
        // a count of 1 leads to "EMP".
        m_prefix->setEditText(m_prefix->count() > 1 ? m_prefix->itemData(1, kPrefixValueRole).toString()
                                                    : QStringLiteral("EMP"));
        return;
    }
    // Signals stay on here: textChanged runs code_text_changed, which normalizes the stored code
    // and selects its prefix in the combo.
    m_code->setText(stored_code);
}

void EmployeeCodeSection::apply_draft(const application::EmployeeSubmission& draft)
{
    // Must come before the removed list is rebuilt: the text change can reach forget_removal,
    // which would drop this prefix from a list already restored.
    m_prefix->setEditText(normalize_code_text(from_std(draft.employee_code_prefix)));
    m_removed_prefixes.clear();
    for (const std::string& removed : draft.removed_prefixes) {
        const std::string normalized = normalize_code_text(from_std(removed)).toStdString();
        if (!normalized.empty() &&
            std::find(m_removed_prefixes.begin(), m_removed_prefixes.end(), normalized) == m_removed_prefixes.end()) {
            m_removed_prefixes.push_back(normalized);
        }
    }
    // A draft without a code leaves the field as it was. With one, a changed text also sets the
    // combo from that code, over the draft's prefix set above.
    if (!draft.employee_id.empty()) {
        m_code->setText(from_std(draft.employee_id));
    }
}

void EmployeeCodeSection::fill(application::EmployeeSubmission& payload) const
{
    payload.employee_id = normalize_code_text(m_code->text()).toStdString();
    const QString prefix = selected_prefix();
    // With no prefix typed or chosen, the one contained in the code itself is submitted.
    payload.employee_code_prefix = (prefix.isEmpty() ? code_prefix(m_code->text()) : prefix).toStdString();
    payload.removed_prefixes = m_removed_prefixes;
}

void EmployeeCodeSection::write_code(const QString& code)
{
    // Without the blocker, code_text_changed would run and rewrite the combo from the previewed
    // code while the user is still typing a prefix there.
    const QSignalBlocker blocker(m_code);
    m_code->setText(code);
}

QString EmployeeCodeSection::selected_prefix() const
{
    const QString typed = normalize_code_text(m_prefix->currentText());
    if (!typed.isEmpty()) {
        return typed;
    }
    // Emptying the text alone leaves the current item in force, so code that clears the prefix
    // also moves to index 0. An index of -1 gives an empty string.
    return m_prefix->currentIndex() >= 0
               ? normalize_code_text(m_prefix->itemData(m_prefix->currentIndex(), kPrefixValueRole).toString())
               : QString();
}

void EmployeeCodeSection::resolve_code(const QString& prefix, std::function<void(NextCodeAnswer)> done)
{
    // Answers before returning: "DEV" gives "DEV-001". Callers must therefore be ready for `done`
    // to run inside this call.
    if (!m_resolver) {
        done({(prefix + QStringLiteral("-001")).toStdString(), QString()});
        return;
    }
    // The resolver may answer after the section is destroyed. The QPointer is null by then, so a
    // `done` that captured a raw `this`, as the one in refresh_preview does, is not run.
    QPointer<EmployeeCodeSection> self(this);
    m_resolver(prefix.toStdString(), [self, done = std::move(done)](NextCodeAnswer answer) {
        if (self) {
            done(std::move(answer));
        }
    });
}

void EmployeeCodeSection::refresh_preview()
{
    if (!m_create_mode) {
        return;
    }
    const QString prefix = selected_prefix();
    // Numbered before the empty check, so clearing the prefix also outdates a look-up still under
    // way. If request 4 for "DE" answers after request 5 for "DEV" was made, 4 differs from 5 and
    // the answer is dropped.
    const int request = ++m_preview_request;
    const auto write = [this](const QString& code) {
        write_code(code);
    };
    if (prefix.isEmpty()) {
        write(QString());
        return;
    }
    resolve_code(prefix, [this, prefix, request, write](NextCodeAnswer answer) {
        if (request != m_preview_request) {
            return;
        }
        // A refusal is not reported here; the preview falls back to the "-001" code of the prefix.
        write(answer.code ? normalize_code_text(from_std(*answer.code)) : prefix + QStringLiteral("-001"));
    });
}

void EmployeeCodeSection::forget_removal(const QString& prefix)
{
    const std::string value = prefix.toStdString();
    // Entries are compared exactly, so callers pass normalized text. Using a prefix again takes it
    // out of the removals that fill hands over.
    std::erase(m_removed_prefixes, value);
}

void EmployeeCodeSection::prefix_text_changed()
{
    if (m_syncing) {
        return;
    }
    forget_removal(normalize_code_text(m_prefix->currentText()));
    refresh_preview();
}

void EmployeeCodeSection::ensure_prefix_option(const QString& prefix)
{
    if (!prefix.isEmpty() && m_prefix->count_of(prefix) == 0) {
        const QSignalBlocker blocker(m_prefix);
        // The text is put back after the insertion, so the field still shows what was typed and
        // not the new item.
        const QString text = m_prefix->currentText();
        m_prefix->add_prefix(prefix, 1);
        m_prefix->setEditText(text);
    }
}

void EmployeeCodeSection::prefix_editing_finished()
{
    if (m_syncing) {
        return;
    }
    const QString prefix = normalize_code_text(m_prefix->currentText());
    // A typed prefix joins the list only once editing ends; on the way to "DEV", neither "D" nor
    // "DE" becomes an item.
    ensure_prefix_option(prefix);
    forget_removal(prefix);
    refresh_preview();
}

void EmployeeCodeSection::prefix_activated(int index)
{
    const QString prefix = normalize_code_text(m_prefix->itemData(index, kPrefixValueRole).toString());
    if (prefix.isEmpty()) {
        return;
    }
    // Picking the item whose text is already shown changes no text, so the look-up has to be asked
    // for here.
    if (m_create_mode) {
        refresh_preview();
        return;
    }
    // Only the prefix is exchanged; the suffix of the present code is kept. The signal then runs
    // code_text_changed, which brings the combo to the new prefix.
    m_code->setText(build_code(prefix, code_suffix(m_code->text())));
}

void EmployeeCodeSection::remove_prefix(const QString& prefix)
{
    m_prefix->hidePopup();
    const QString typed = normalize_code_text(m_prefix->currentText());
    bool removed = false;
    {
        // Blocked so that the text changes below don't reach prefix_text_changed. Removing "DEV"
        // while it is typed clears the field; removing "OPS" while "DEV" is typed leaves "DEV" in
        // place.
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
    // Recorded only if an item really went, and once per prefix, which keeps the list in order of
    // first removal.
    if (removed && std::find(m_removed_prefixes.begin(), m_removed_prefixes.end(), value) == m_removed_prefixes.end()) {
        m_removed_prefixes.push_back(value);
    }
    refresh_preview();
    if (m_prefix->count() > 1) {
        QPointer<PrefixComboBox> combo(m_prefix);
        // Reopened from the event loop, after the current event is done. By then the combo may be
        // gone or hidden, hence both checks.
        QTimer::singleShot(0, this, [combo] {
            if (combo && combo->isVisible()) {
                combo->showPopup();
            }
        });
    }
}

void EmployeeCodeSection::code_text_changed()
{
    const QString normalized = normalize_code_text(m_code->text());
    if (normalized != m_code->text()) {
        // setText moves the cursor to the end, so its position is restored, limited to the new
        // length: position 5 in a text cut to 4 characters becomes 4.
        const int cursor = m_code->cursorPosition();
        const QSignalBlocker blocker(m_code);
        m_code->setText(normalized);
        m_code->setCursorPosition(std::min<int>(cursor, static_cast<int>(normalized.size())));
    }
    sync_prefix_from_code();
}

void EmployeeCodeSection::sync_prefix_from_code()
{
    const QString prefix = code_prefix(m_code->text());
    // The blocker below silences the combo but not its line edit, whose editingFinished is
    // connected on its own; the flag makes that handler return too.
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
            for (int i = 1; i < m_prefix->count(); ++i) {
                if (m_prefix->itemData(i, kPrefixValueRole).toString() == prefix) {
                    m_prefix->setCurrentIndex(i);
                    break;
                }
            }
            // Set after the index, so the field shows the bare prefix whatever text the item
            // displays.
            m_prefix->setEditText(prefix);
        }
    }
    m_syncing = false;
}

} // namespace velmora::ui
