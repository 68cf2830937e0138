/*
 * Creates the name, document type, document and position editors, fills them from a stored
 * employee or a draft, and reads them back into a submission. Edits of the document or its type
 * lead to refresh_document_state, which updates the hint and the frame. The owner calls validate
 * before fill, because fill copies the values without checking them. The same matching rule serves
 * the live frame and validate, so the two agree on what is invalid.
 */
#include "velmora/ui/employees/employee_identity_fields.h"

#include <algorithm>

#include <QFormLayout>
#include <QLineEdit>

#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/employees/employee_form_values.h"

namespace velmora::ui {

namespace {

const QString kInvalidDocumentStyle = QStringLiteral("border: 1px solid #d9534f;");

QString from_std(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

EmployeeIdentityFields::EmployeeIdentityFields(QWidget* host)
    : QObject(host)
{
    m_name = new QLineEdit(host);
    m_name->setObjectName(QStringLiteral("employeeNameEdit"));

    m_document_type = new FocusComboBox(host);
    m_document_type->setObjectName(QStringLiteral("employeeDocumentTypeCombo"));
    for (const auto& type : kDocumentTypeLabels) {
        // The label is only shown; the code is stored as item data, and the lookups and fill work
        // with that code.
        m_document_type->addItem(QString::fromLatin1(type.label), QString::fromLatin1(type.code));
    }

    m_document = new QLineEdit(host);
    m_document->setObjectName(QStringLiteral("employeeDocumentEdit"));

    m_position = new QLineEdit(host);
    m_position->setObjectName(QStringLiteral("employeePositionEdit"));

    // Connected once the combo is filled and the document editor exists. Adding the first item
    // changes the current index, which would otherwise run the refresh during construction.
    connect(m_document, &QLineEdit::textChanged, this, [this] { document_text_changed(); });
    connect(m_document_type, &QComboBox::currentIndexChanged, this, [this] { refresh_document_state(); });
}

void EmployeeIdentityFields::add_rows(QFormLayout* form)
{
    form->addRow(QStringLiteral("Nombre completo:"), m_name);
    form->addRow(QStringLiteral("Tipo documento:"), m_document_type);
    form->addRow(QStringLiteral("Documento:"), m_document);
    form->addRow(QStringLiteral("Cargo:"), m_position);
}

void EmployeeIdentityFields::apply_initial(const std::optional<application::EmployeeRecord>& employee)
{
    // A creation sets just the type and leaves the text fields as they are.
    if (!employee) {
        m_document_type->setCurrentIndex(m_document_type->findData(QStringLiteral("CC")));
        return;
    }
    m_name->setText(from_std(employee->full_name));
    // The stored type is normalised before the lookup, so " cc" finds CC at index 1. A type that
    // is not in the list falls back to index 0, GEN.
    const int type = m_document_type->findData(normalize_code_text(from_std(employee->document_type)));
    m_document_type->setCurrentIndex(type >= 0 ? type : 0);
    m_document->setText(from_std(employee->document_id));
    m_position->setText(from_std(employee->position));
}

void EmployeeIdentityFields::apply_draft(const application::EmployeeSubmission& draft)
{
    m_name->setText(from_std(draft.full_name));
    // A draft's type is looked up as it stands, since fill takes it from the combo's own data. An
    // unknown one keeps the current selection and does not fall back to the first item.
    const int type = m_document_type->findData(from_std(draft.document_type));
    if (type >= 0) {
        m_document_type->setCurrentIndex(type);
    }
    m_document->setText(from_std(draft.document_id));
    m_position->setText(from_std(draft.position));
}

// setText emits textChanged and enters this method again. The inner call finds the text already
// normalised and only refreshes, so the recursion ends there.
void EmployeeIdentityFields::document_text_changed()
{
    const QString normalized = normalize_code_text(m_document->text());
    if (normalized != m_document->text()) {
        // Read before setText, which moves the cursor to the end. With "12 34" and the cursor at
        // 5, the text becomes "1234" and the cursor is limited to 4.
        const int cursor = m_document->cursorPosition();
        m_document->setText(normalized);
        m_document->setCursorPosition(std::min<int>(cursor, static_cast<int>(normalized.size())));
    }
    refresh_document_state();
}

void EmployeeIdentityFields::refresh_document_state()
{
    const QString type = m_document_type->currentData().toString();
    const QString hint = document_hint(type);
    m_document->setPlaceholderText(hint);
    m_document->setToolTip(hint);
    const QString number = normalize_code_text(m_document->text());
    // An empty document gets no frame, so a new form does not start in red; validate still refuses
    // it.
    const bool broken =
        !number.isEmpty() && !application::document_number_matches(type.toStdString(), number.toStdString());
    m_document->setStyleSheet(broken ? kInvalidDocumentStyle : QString());
}

// Checks run in the order name, empty document, document rule, and the first failure is the one
// returned. A name made only of spaces counts as empty.
std::optional<QString> EmployeeIdentityFields::validate()
{
    if (m_name->text().trimmed().isEmpty()) {
        return QStringLiteral("El nombre completo es obligatorio");
    }
    const QString document = normalize_code_text(m_document->text());
    if (document.isEmpty()) {
        return QStringLiteral("El documento es obligatorio");
    }
    const QString type = m_document_type->currentData().toString();
    if (!application::document_number_matches(type.toStdString(), document.toStdString())) {
        // Both markers are replaced in one call, so a percent marker inside the hint would not be
        // substituted in turn.
        return QStringLiteral("Documento invalido para %1. %2").arg(type, document_hint(type));
    }
    m_document->setText(document);
    return std::nullopt;
}

// Writes only the four identity fields and leaves the rest of the payload to the caller. Name and
// position lose their outer spaces but keep inner ones, while the document loses every space.
void EmployeeIdentityFields::fill(application::EmployeeSubmission& payload) const
{
    payload.full_name = m_name->text().trimmed().toStdString();
    payload.document_type = m_document_type->currentData().toString().toStdString();
    payload.document_id = normalize_code_text(m_document->text()).toStdString();
    payload.position = m_position->text().trimmed().toStdString();
}

} // namespace velmora::ui
