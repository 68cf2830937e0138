#pragma once

#include <string>

#include <QDialog>

#include "velmora/domain/date_time.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velmora::support {
class Clock;
}

namespace velmora::ui {

class FocusComboBox;
class FocusDateEdit;
class UiPrompts;

/// One leave period as the leave dialog shows and hands it back.
struct LeavePayload
{
    /// "INCAPACITY" or "PERMISSION"; any other value leaves the dialog's type alone.
    std::string leave_type = "INCAPACITY";
    domain::LocalDate starts_on;
    domain::LocalDate ends_on;
    /// Trimmed; empty when none is given.
    std::string reason;

    bool operator==(const LeavePayload&) const = default;
};

struct LeaveDialogOptions
{
    QString dialog_title = QStringLiteral("Registrar incapacidad o permiso");
    QString save_label = QStringLiteral("Guardar");
    bool show_delete = false;
    /// Today of the date fields; the application clock when null.
    const support::Clock* clock = nullptr;
};

/// The modal form of one incapacity or permission. It stores nothing: the caller stores the payload after an
/// accepted run, or deletes the period after a run that ended with `DELETE_RESULT`. It can be run more than once.
class EmployeeLeaveDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int DELETE_RESULT = 2;

    EmployeeLeaveDialog(const QString& employee_label,
                        UiPrompts& prompts,
                        LeaveDialogOptions options = {},
                        QWidget* parent = nullptr);

    void set_payload(const LeavePayload& payload);
    LeavePayload get_payload() const;

    FocusComboBox* type_combo() const
    {
        return m_type;
    }
    FocusDateEdit* start_edit() const
    {
        return m_start;
    }
    FocusDateEdit* end_edit() const
    {
        return m_end;
    }
    QPlainTextEdit* reason_edit() const
    {
        return m_reason;
    }
    QPushButton* save_button() const
    {
        return m_save;
    }
    /// Null without `show_delete`.
    QPushButton* delete_button() const
    {
        return m_delete;
    }

private:
    void save();
    void confirm_delete();

    UiPrompts& m_prompts;
    FocusComboBox* m_type = nullptr;
    FocusDateEdit* m_start = nullptr;
    FocusDateEdit* m_end = nullptr;
    QPlainTextEdit* m_reason = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace velmora::ui
