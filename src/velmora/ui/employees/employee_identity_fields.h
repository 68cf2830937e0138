#pragma once

#include <optional>

#include <QObject>
#include <QString>

#include "velmora/application/services/people/employee_editing.h"
#include "velmora/application/services/people/employee_service.h"

class QFormLayout;
class QLineEdit;
class QWidget;

namespace velmora::ui {

class FocusComboBox;

/// The identity rows of the employee form: full name, document type, document and position. The document is
/// normalised as it is typed and framed in red while it breaks its type's rule; the type's hint is its placeholder
/// and tooltip. Its widgets belong to the host.
class EmployeeIdentityFields : public QObject
{
    Q_OBJECT

public:
    explicit EmployeeIdentityFields(QWidget* host);

    void add_rows(QFormLayout* form);
    /// Creation: the CC type; edition: the stored employee's identity.
    void apply_initial(const std::optional<application::EmployeeRecord>& employee);
    void apply_draft(const application::EmployeeSubmission& draft);
    /// The hint and the red frame of the current type and text.
    void refresh_document_state();
    /// The first refusal of the name and the document; when there is none the normalised document is written back.
    std::optional<QString> validate();
    void fill(application::EmployeeSubmission& payload) const;

    QLineEdit* name_edit() const
    {
        return m_name;
    }
    FocusComboBox* document_type_combo() const
    {
        return m_document_type;
    }
    QLineEdit* document_edit() const
    {
        return m_document;
    }
    QLineEdit* position_edit() const
    {
        return m_position;
    }

private:
    void document_text_changed();

    QLineEdit* m_name = nullptr;
    FocusComboBox* m_document_type = nullptr;
    QLineEdit* m_document = nullptr;
    QLineEdit* m_position = nullptr;
};

} // namespace velmora::ui
