/*
 * Applies a signed support grant to set a new password, optionally together with a new recovery
 * address. apply() checks the form and parses the grant on the UI thread, then hands the service
 * call to m_calls as one step. The handlers given to m_calls in the constructor lock the form
 * through set_busy() and show a refusal, which leaves the dialog open; success stores the account
 * and accepts. m_busy holds the busy state that apply() and reject() consult.
 */
#include "velmora/ui/session/support_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/domain/errors.h"
#include "velmora/ui/common/placeholder_width.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/session/recovery_calls.h"
#include "velmora/ui/session/startup_support.h"

namespace velmora::ui {
namespace {

const QString kCaption = QStringLiteral("Recuperación");

QLineEdit* password_edit(const char* object_name, const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(object_name));
    edit->setPlaceholderText(placeholder);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

/// An "@" and, after the first one, a dot somewhere.
bool plausible_email(const QString& email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at >= 0 && email.indexOf(QLatin1Char('.'), at + 1) >= 0;
}

} // namespace

// The handlers passed to m_calls capture this and reach m_busy, which is created only near the end
// of the body. No step may therefore start during construction.
SupportPasswordRecoveryDialog::SupportPasswordRecoveryDialog(application::CentralRecoveryService& service,
                                                             UiPrompts& prompts,
                                                             QWidget* parent,
                                                             bool require_recovery_email,
                                                             ManagedTaskRunner* runner)
    : QDialog(parent)
    , m_service(service)
    , m_prompts(prompts)
    , m_require_recovery_email(require_recovery_email)
    , m_calls(std::make_unique<RecoveryCalls>(
          runner,
          this,
          [this](bool busy) { set_busy(busy); },
          [this](const QString& refusal) { m_prompts.critical(this, kCaption, refusal); }))
{
    setObjectName(QStringLiteral("supportRecoveryDialog"));
    setWindowTitle(QStringLiteral("Restablecimiento autorizado por soporte"));
    setModal(true);
    resize(640, 470);

    auto* root = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("Pegue el permiso JSON temporal emitido por el control central. Debe "
                                           "corresponder a esta instalación y no puede reutilizarse."),
                            this);
    note->setWordWrap(true);
    root->addWidget(note);

    auto* form = new QFormLayout();
    m_grant = new QPlainTextEdit(this);
    m_grant->setObjectName(QStringLiteral("supportRecoveryGrantEdit"));
    m_grant->setPlaceholderText(QStringLiteral("{\"algorithm\":\"Ed25519\", ...}"));
    m_grant->setMinimumHeight(170);
    form->addRow(QStringLiteral("Permiso firmado:"), m_grant);
    // Without this requirement the field is not created, so other code must test m_recovery_email
    // before using it.
    if (require_recovery_email) {
        m_recovery_email = new QLineEdit(this);
        m_recovery_email->setObjectName(QStringLiteral("supportRecoveryEmailEdit"));
        m_recovery_email->setPlaceholderText(QStringLiteral("nombre@empresa.com"));
        keep_placeholder_whole(m_recovery_email);
        form->addRow(QStringLiteral("Nuevo correo de recuperación:"), m_recovery_email);
    }
    m_password = password_edit("supportPasswordEdit", QStringLiteral("Nueva contraseña segura"), this);
    m_confirmation = password_edit("supportConfirmationEdit", QStringLiteral("Repita la nueva contraseña"), this);
    keep_placeholder_whole(m_password);
    keep_placeholder_whole(m_confirmation);
    form->addRow(QStringLiteral("Nueva contraseña:"), m_password);
    form->addRow(QStringLiteral("Confirmar:"), m_confirmation);
    root->addLayout(form);

    m_busy_label = new QLabel(QStringLiteral("Aplicando el permiso…"), this);
    m_busy_label->setObjectName(QStringLiteral("supportBusyLabel"));
    m_busy_label->hide();
    root->addWidget(m_busy_label);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel_button = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel_button->setObjectName(QStringLiteral("supportCancelButton"));
    m_apply_button = new QPushButton(QStringLiteral("Cambiar contraseña"), this);
    m_apply_button->setObjectName(QStringLiteral("supportApplyButton"));
    buttons->addWidget(m_cancel_button);
    buttons->addWidget(m_apply_button);
    root->addLayout(buttons);

    // reject() is virtual, so naming QDialog::reject still calls the override below and the busy
    // lock applies.
    connect(m_cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply_button, &QPushButton::clicked, this, &SupportPasswordRecoveryDialog::apply);
    m_apply_button->setDefault(true);
    // Built after the widgets it controls, since it takes their pointers. The list holds a null
    // entry when no recovery address is asked for, so BusyInputs has to accept one.
    m_busy = std::make_unique<BusyInputs>(
        *this,
        *m_busy_label,
        std::vector<QWidget*>{m_grant, m_recovery_email, m_password, m_confirmation, m_cancel_button, m_apply_button});
    enable_dialog_responsive_layout(this, root);
}

// Defined here because destroying the unique_ptr members needs their complete types, which the
// header can leave as forward declarations.
SupportPasswordRecoveryDialog::~SupportPasswordRecoveryDialog() = default;

void SupportPasswordRecoveryDialog::apply()
{
    if (is_busy()) {
        return;
    }
    // Compared exactly, without trimming, so a trailing space in just one field counts as a
    // difference.
    if (m_password->text() != m_confirmation->text()) {
        m_prompts.warning(this, kCaption, QStringLiteral("Las contraseñas no coinciden."));
        return;
    }
    const QString email = m_recovery_email != nullptr ? m_recovery_email->text().trimmed().toLower() : QString();
    if (m_require_recovery_email && !plausible_email(email)) {
        m_prompts.warning(this, kCaption, QStringLiteral("Ingrese un nuevo correo de recuperación válido."));
        return;
    }
    // Parsed before the step starts, so malformed text is reported at once without a job or a busy
    // state. The optional lets the grant be declared outside the try block and filled inside it.
    std::optional<application::SupportGrant> grant;
    try {
        grant = application::SupportGrant::from_pasted_text(m_grant->toPlainText().trimmed().toStdString());
    } catch (...) {
        m_prompts.critical(this, kCaption, current_error_text());
        return;
    }
    // The call may run on a pool thread, where widgets must not be touched. It therefore owns
    // copies of the password and address and the moved grant, and holds only the service by
    // reference; the service must outlive the step.
    m_calls->step(
        QStringLiteral("recovery-support-grant"),
        [&service = m_service,
         grant = std::move(*grant),
         password = m_password->text().toStdString(),
         address = m_require_recovery_email ? std::optional<std::string>(email.toStdString()) : std::nullopt] {
            return service.recover_windows_password_with_support(grant, password, address);
        },
        [this](const application::RecoveredAccount& account) {
            // Stored before accept(), so the account is in place when the code waiting for the
            // dialog resumes.
            m_recovered = account;
            accept();
        });
}

bool SupportPasswordRecoveryDialog::is_busy() const
{
    return m_busy->busy();
}

void SupportPasswordRecoveryDialog::reject()
{
    // Closing during the step would drop the dialog before its result is known. Success closes it
    // through accept(), which this guard does not affect.
    if (!is_busy()) {
        QDialog::reject();
    }
}

void SupportPasswordRecoveryDialog::set_busy(bool busy)
{
    // The signal depends on the answer of m_busy->set(), so a call answered with false emits
    // nothing. It goes out after the inputs have been updated.
    if (m_busy->set(busy)) {
        Q_EMIT busy_changed(busy);
    }
}

} // namespace velmora::ui
