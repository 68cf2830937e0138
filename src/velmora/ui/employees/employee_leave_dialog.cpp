/*
 * Builds a modal form for one leave period and hands its values to the caller; it stores and
 * deletes nothing itself. A caller may fill it with set_payload, then runs it and reads
 * get_payload after an accepted result. Saving closes it only when the dates are in order.
 * Cancelling rejects it, and a confirmed deletion ends it with DELETE_RESULT, so callers that show
 * the delete button have three results to tell apart.
 */
#include "velmora/ui/employees/employee_leave_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/application/app_clock.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/employees/employee_form_values.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

// The prompts are kept by reference and must outlive the dialog. The options are used only during
// construction.
EmployeeLeaveDialog::EmployeeLeaveDialog(const QString& employee_label,
                                         UiPrompts& prompts,
                                         LeaveDialogOptions options,
                                         QWidget* parent)
    : QDialog(parent)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("employeeLeaveDialog"));
    setModal(true);
    setWindowTitle(options.dialog_title);
    resize(520, 320);

    auto* root = new QVBoxLayout(this);
    auto* title = new QLabel(employee_label, this);
    title->setObjectName(QStringLiteral("employeeLeaveDialogTitle"));
    // Plain text keeps characters such as "<" in an employee's name from being read as markup.
    title->setTextFormat(Qt::PlainText);
    root->addWidget(title);
    auto* help = new QLabel(QStringLiteral("Registra un permiso o incapacidad por rango de fechas. Solo se marcara en "
                                           "dias laborables esperados; dominicales y descansos no se cuentan. Si el "
                                           "empleado vuelve antes y registra asistencia, el periodo se corta "
                                           "automaticamente."),
                            this);
    help->setObjectName(QStringLiteral("employeeLeaveDialogHelp"));
    help->setWordWrap(true);
    root->addWidget(help);

    auto* form = new QFormLayout();
    m_type = new FocusComboBox(this);
    m_type->setObjectName(QStringLiteral("leaveTypeCombo"));
    // The item data, not the Spanish label, is what set_payload searches for and get_payload
    // returns, so a label can change without touching stored values.
    m_type->addItem(QStringLiteral("Incapacidad"), QStringLiteral("INCAPACITY"));
    m_type->addItem(QStringLiteral("Permiso"), QStringLiteral("PERMISSION"));
    form->addRow(QStringLiteral("Tipo:"), m_type);

    // A clock in the options takes the place of the application's date. Both editors start on this
    // one value, so an untouched form is a valid one-day period.
    const domain::LocalDate today =
        options.clock != nullptr ? options.clock->local_now().date : application::app_today();
    m_start = new FocusDateEdit(this);
    m_start->setObjectName(QStringLiteral("leaveStartEdit"));
    m_start->setCalendarPopup(true);
    m_start->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_start->setDate(to_qdate(today));
    form->addRow(QStringLiteral("Inicio:"), m_start);
    m_end = new FocusDateEdit(this);
    m_end->setObjectName(QStringLiteral("leaveEndEdit"));
    m_end->setCalendarPopup(true);
    m_end->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_end->setDate(to_qdate(today));
    form->addRow(QStringLiteral("Fin:"), m_end);

    m_reason = new QPlainTextEdit(this);
    m_reason->setObjectName(QStringLiteral("leaveReasonEdit"));
    m_reason->setPlaceholderText(QStringLiteral("Motivo u observacion (opcional)"));
    m_reason->setFixedHeight(96);
    // Tab moves on to the next widget; by default the editor would insert a tab character.
    m_reason->setTabChangesFocus(true);
    form->addRow(QStringLiteral("Motivo:"), m_reason);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout();
    if (options.show_delete) {
        m_delete = new QPushButton(QStringLiteral("Eliminar"), this);
        m_delete->setObjectName(QStringLiteral("dialogDeleteButton"));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would press
        // this one while it has the focus. Cancel is set the same way, which leaves Enter to the
        // save button.
        m_delete->setAutoDefault(false);
        buttons->addWidget(m_delete);
        connect(m_delete, &QPushButton::clicked, this, [this] { confirm_delete(); });
    }
    // The stretch keeps the delete button at the left edge, apart from cancel and save at the
    // right.
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("dialogCancelButton"));
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    m_save = new QPushButton(options.save_label, this);
    m_save->setObjectName(QStringLiteral("dialogSaveButton"));
    m_save->setDefault(true);
    buttons->addWidget(m_save);
    root->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });

    enable_dialog_responsive_layout(this, root, {1, QSize(420, 280)});
}

// An unknown type keeps the current selection. The order of the dates is not checked here, only
// when the user saves.
void EmployeeLeaveDialog::set_payload(const LeavePayload& payload)
{
    const int type = m_type->findData(QString::fromStdString(payload.leave_type));
    if (type >= 0) {
        m_type->setCurrentIndex(type);
    }
    m_start->setDate(to_qdate(payload.starts_on));
    m_end->setDate(to_qdate(payload.ends_on));
    m_reason->setPlainText(QString::fromStdString(payload.reason));
}

LeavePayload EmployeeLeaveDialog::get_payload() const
{
    LeavePayload payload;
    // With nothing selected the type keeps the payload's default value.
    if (m_type->currentIndex() >= 0) {
        payload.leave_type = m_type->currentData().toString().toStdString();
    }
    payload.starts_on = to_local_date(m_start->date());
    payload.ends_on = to_local_date(m_end->date());
    // A reason made only of spaces or line breaks comes out empty.
    payload.reason = m_reason->toPlainText().trimmed().toStdString();
    return payload;
}

// The same day in both editors passes as a one-day period. An end one day before the start gives
// the warning, and the dialog stays open with the input intact.
void EmployeeLeaveDialog::save()
{
    if (m_end->date() < m_start->date()) {
        m_prompts.warning(
            this, QStringLiteral("Validacion"), QStringLiteral("La fecha fin no puede ser menor a la fecha inicio"));
        return;
    }
    accept();
}

// "No" is the default button, so pressing Enter at once deletes nothing.
void EmployeeLeaveDialog::confirm_delete()
{
    const QMessageBox::StandardButton answer =
        m_prompts.question(this,
                           QStringLiteral("Eliminar novedad"),
                           QStringLiteral("Se eliminara esta incapacidad o permiso. Esta accion no se puede deshacer."),
                           QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No);
    // Any answer but Yes returns to the open form with its values unchanged. Yes closes the dialog
    // with its own result code, and acting on it is left to the caller.
    if (answer == QMessageBox::Yes) {
        done(DELETE_RESULT);
    }
}

} // namespace velmora::ui
