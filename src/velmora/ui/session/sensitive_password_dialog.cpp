/*
 * Asks for a password in a modal dialog and reports the outcome through the dialog result and two
 * stored answers, m_verified and m_password_recovered. submit() rejects on blank text, accepts at
 * once when there is no check, and otherwise locks the form through set_checking() until the check
 * answers. open_password_recovery() runs a second dialog on top and, once that one is accepted,
 * ends this one rejected. m_checking ties these paths together: while it is true, submit(),
 * reject() and the recovery return without doing anything.
 */
#include "velmora/ui/session/sensitive_password_dialog.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/session/recovery_dialog.h"

namespace velmora::ui {

// The user name is stored trimmed and in lower case, so " ADMIN " reaches the recovery dialog as
// "admin". An empty run_dialog is replaced here, which lets open_password_recovery() call
// m_run_dialog without testing it.
SensitivePasswordDialog::SensitivePasswordDialog(const QString& username,
                                                 application::CentralRecoveryService* recovery_service,
                                                 UiPrompts& prompts,
                                                 PasswordCheck check,
                                                 QWidget* parent,
                                                 DialogRunner run_dialog,
                                                 ManagedTaskRunner* runner)
    : QDialog(parent)
    , m_username(username.trimmed().toLower())
    , m_recovery_service(recovery_service)
    , m_prompts(prompts)
    , m_check(std::move(check))
    , m_run_dialog(run_dialog ? std::move(run_dialog) : DialogRunner(&exec_dialog))
    , m_runner(runner)
{
    setObjectName(QStringLiteral("sensitivePasswordDialog"));
    setWindowTitle(QStringLiteral("Acceso protegido"));
    setModal(true);
    resize(420, 180);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 12, 14, 12);
    root->setSpacing(10);
    auto* note = new QLabel(QStringLiteral("Ingrese su contraseña para abrir esta zona delicada."), this);
    note->setObjectName(QStringLiteral("dialogHelperText"));
    // One line: with the layout's minimum size the dialog widens at large zooms instead of cutting a wrapped note.
    root->addWidget(note);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("sensitivePasswordField"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("Contraseña"));
    root->addWidget(m_password);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("dialogHelperText"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->hide();
    root->addWidget(m_status);

    m_recovery_button = new QPushButton(QStringLiteral("¿Olvidó la contraseña?"), this);
    m_recovery_button->setObjectName(QStringLiteral("sensitiveRecoveryButton"));
    m_recovery_button->setFlat(true);
    // Qt makes a focused auto-default button the one Enter presses. With that off here and on the
    // cancel button, Enter keeps meaning "Continuar" wherever the focus is.
    m_recovery_button->setAutoDefault(false);
    m_cancel_button = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel_button->setObjectName(QStringLiteral("dialogCancelButton"));
    m_cancel_button->setAutoDefault(false);
    m_continue_button = new QPushButton(QStringLiteral("Continuar"), this);
    m_continue_button->setObjectName(QStringLiteral("dialogSaveButton"));
    m_continue_button->setDefault(true);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(m_recovery_button);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel_button);
    buttons->addWidget(m_continue_button);
    root->addLayout(buttons);
    // Never smaller than its wrapped note and buttons need, whatever the zoom.
    root->setSizeConstraint(QLayout::SetMinimumSize);

    connect(m_recovery_button, &QPushButton::clicked, this, &SensitivePasswordDialog::open_password_recovery);
    // Connected to the override, so the button obeys the same lock as Escape and the window's
    // close button, which QDialog also routes through reject().
    connect(m_cancel_button, &QPushButton::clicked, this, &SensitivePasswordDialog::reject);
    connect(m_continue_button, &QPushButton::clicked, this, &SensitivePasswordDialog::submit);
    m_password->setFocus();
}

QString SensitivePasswordDialog::password() const
{
    return m_password->text();
}

void SensitivePasswordDialog::submit()
{
    if (m_checking) {
        return;
    }
    const QString typed = m_password->text();
    // Trimming only decides whether the text counts as blank. The check receives the text as
    // typed, because spaces around a password may belong to it.
    if (typed.trimmed().isEmpty()) {
        QDialog::reject();
        return;
    }
    if (!m_check) {
        accept();
        return;
    }
    set_checking(true);
    // The answer can arrive after the dialog has been destroyed. The guarded pointer turns null in
    // that case, where a captured this would dangle.
    QPointer<SensitivePasswordDialog> self(this);
    m_check(typed, [self](bool verified) {
        if (self.isNull()) {
            return;
        }
        // Stored before accept(), so whoever waits for the dialog finds it set. A false answer
        // also ends the dialog as accepted, so callers must read verified() and not rely on the
        // result code alone.
        self->m_verified = verified;
        self->set_checking(false);
        self->accept();
    });
}

void SensitivePasswordDialog::reject()
{
    // The check is already under way: its answer closes the dialog.
    if (m_checking) {
        return;
    }
    QDialog::reject();
}

void SensitivePasswordDialog::open_password_recovery()
{
    if (m_checking) {
        return;
    }
    if (m_recovery_service == nullptr) {
        m_prompts.warning(this,
                          QStringLiteral("Recuperación"),
                          QStringLiteral("La recuperación firmada no está disponible en esta instalación."));
        return;
    }
    FirebasePasswordRecoveryDialog dialog(*m_recovery_service, m_prompts, this, m_username, m_run_dialog, m_runner);
    // The recovery dialog lives on this stack frame, so the runner must return only after the
    // dialog has ended. Anything but acceptance leaves this dialog open for another try.
    if (!m_run_dialog(dialog)) {
        return;
    }
    // Set before closing, since the rejected result by itself looks the same as a cancellation.
    m_password_recovered = true;
    m_prompts.information(
        this,
        QStringLiteral("Contraseña actualizada"),
        QStringLiteral("La sesión recordada fue cerrada. Vuelva a iniciar sesión con la nueva contraseña."));
    QDialog::reject();
}

// Moves the flag and the widgets together, so the form cannot look usable while the guards refuse
// its actions. Each true needs a later false, which the answer in submit() supplies.
void SensitivePasswordDialog::set_checking(bool checking)
{
    m_checking = checking;
    m_password->setEnabled(!checking);
    m_recovery_button->setEnabled(!checking);
    m_cancel_button->setEnabled(!checking);
    m_continue_button->setEnabled(!checking);
    m_status->setText(checking ? QStringLiteral("Verificando contraseña…") : QString());
    m_status->setVisible(checking);
}

} // namespace velmora::ui
